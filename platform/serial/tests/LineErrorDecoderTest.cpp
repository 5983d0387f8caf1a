/*
 * Feeds raw line bytes, in which 0xFF starts a mark, through the decoder and checks the data, the
 * error count and whether a mark is still open. A table runs complete inputs, each on a new
 * decoder. The second test keeps one decoder over several feeds, where order matters because a
 * feed starts in the state the last one left.
 */
#include "platform/serial/LineErrorDecoder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

std::string Decode(LineErrorDecoder& decoder, const std::string& raw, bool replace,
                   std::size_t* errors = nullptr) {
  // The extra byte gives Feed a real buffer even when raw is empty.
  std::vector<std::uint8_t> out(raw.size() + 1);
  const auto result = decoder.Feed(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size(),
                                   out.data(), replace, 0x80);
  if (errors) *errors = result.errors;
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(result.produced));
}

TEST(LineErrorDecoder, TurnsMarksBackIntoData) {
  struct Case { std::string raw; bool replace; std::string data; std::size_t errors; };
  // Inputs holding a NUL need an explicit length, or the string would end there. With replace on,
  // A FF 00 Q becomes A 80: the three bytes of the mark give one byte.
  const Case cases[] = {
      {"AB0", true, "AB0", 0},
      {std::string("\xFF\xFF", 2), true, "\xFF", 0},                         // a data byte 0xFF
      {std::string("A\xFF\x00Q", 4), true, "A\x80", 1},                     // parity error on 'Q'
      {std::string("A\xFF\x00Q", 4), false, "AQ", 1},                       // kept as received
      {std::string("\xFF\x00\x00", 3), true, "\x80", 1},                    // a break
      {std::string("\xFF\x00Q\xFF\x00R", 6), true, "\x80\x80", 2},
      {std::string("\xFF" "A", 2), true, "A", 0},                           // stray escape dropped
  };
  for (const Case& c : cases) {
    LineErrorDecoder decoder;
    std::size_t errors = 0;
    EXPECT_EQ(Decode(decoder, c.raw, c.replace, &errors), c.data);
    EXPECT_EQ(errors, c.errors);
    EXPECT_FALSE(decoder.InMark());
  }
}

TEST(LineErrorDecoder, CarriesAMarkAcrossFeedsUntilReset) {
  LineErrorDecoder decoder;
  EXPECT_EQ(Decode(decoder, "A\xFF", true), "A");
  EXPECT_TRUE(decoder.InMark());
  EXPECT_EQ(Decode(decoder, std::string("\x00", 1), true), "");
  std::size_t errors = 0;
  // The literal is split because \x80B would be read as a single hex escape. The error is counted
  // in the feed that completes the mark.
  EXPECT_EQ(Decode(decoder, "QB", true, &errors), "\x80" "B");
  EXPECT_EQ(errors, 1u);

  EXPECT_EQ(Decode(decoder, "\xFF", true), "");
  decoder.Reset();  // a purge drops the half mark; the next byte is plain data again
  EXPECT_EQ(Decode(decoder, "0", true), "0");
}

}  // namespace
}  // namespace platform
