/*
 * Tests the scrambling of profile password blocks, from single keystream bytes up to the
 * protection state read from the registry. The first two bytes of a block are seeds that drive the
 * keystream over the rest, so scrambling and unscrambling need nothing but the block.
 * MakeProfilePasswordBlock and DecodeProfilePassword work on such blocks, and CheckProfilePassword
 * judges the stored "Password" value of a profile id.
 */
#include "motiondetect/ProfilePassword.h"

#include <gtest/gtest.h>

#include "ProfileStore.h"

namespace {

using namespace motdet_test;

std::vector<std::uint8_t> Bytes(const ProfilePasswordBlock& block) { return {block.begin(), block.end()}; }

TEST(ProfilePassword, KeystreamIsFixedSoStoredBlocksKeepTheirMeaning) {
  // k = A, s = B; after each byte k += s and s turns right by 3 bits.
  ProfilePasswordBlock block{};
  block[0] = 1;
  block[1] = 2;
  ScrambleProfilePassword(block);
  const std::vector<std::uint8_t> start(block.begin(), block.begin() + 7);
  // The zero bytes after the seeds show the keystream itself. With k = 1 and s = 2 the first byte
  // is 0x01; then k = 3 and s = 0x40, next k = 0x43 and s = 0x08, then k = 0x4B and s = 0x01,
  // which leads to 0x4C.
  EXPECT_EQ(start, (std::vector<std::uint8_t>{1, 2, 0x01, 0x03, 0x43, 0x4B, 0x4C}));
}

TEST(ProfilePassword, ScramblingTwiceRestoresAndZeroSeedsAreReplaced) {
  // One pass sees a single pair of seeds, so many rounds give a rare zero pair the chance to show
  // up.
  for (int round = 0; round < 200; ++round) {
    ProfilePasswordBlock block{};
    ScrambleProfilePassword(block);
    ASSERT_FALSE(block[0] == 0 && block[1] == 0) << "new seeds are never both 0";
    UnscrambleProfilePassword(block);
    EXPECT_EQ(Bytes(block), Bytes(ProfilePasswordBlock{block[0], block[1]})) << "round " << round;
  }

  ProfilePasswordBlock plain{};
  // The cast wraps at 256, so index 7 gives 264 - 256 = 8. Bytes 0 and 1 become 5 and 42, which
  // are nonzero seeds and must survive the round trip too.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 37 + 5);
  ProfilePasswordBlock block = plain;
  ScrambleProfilePassword(block);
  EXPECT_NE(Bytes(block), Bytes(plain));
  UnscrambleProfilePassword(block);
  EXPECT_EQ(Bytes(block), Bytes(plain));

  ProfilePasswordBlock unseeded{};
  unseeded[5] = 'x';
  UnscrambleProfilePassword(unseeded);
  EXPECT_EQ(unseeded[5], 'x') << "a block without seeds is left as it is";
}

TEST(ProfilePassword, BlocksCarryPasswordsOfUpToTwentyFourCharacters) {
  EXPECT_EQ(DecodeProfilePassword(MakeProfilePasswordBlock("secret")), "secret");
  EXPECT_EQ(DecodeProfilePassword(MakeProfilePasswordBlock("")), "");
  // The input has 30 characters; the block keeps the first 24, up to 'x'.
  EXPECT_EQ(DecodeProfilePassword(MakeProfilePasswordBlock("abcdefghijklmnopqrstuvwxyz0123")),
            "abcdefghijklmnopqrstuvwx");

  ProfilePasswordBlock unterminated{};
  unterminated[0] = 9;
  unterminated[1] = 4;
  // With no zero byte after the seeds the text has no end, so decoding must give nullopt and not a
  // string of 'A'.
  for (std::size_t i = 2; i < unterminated.size(); ++i) unterminated[i] = 'A';
  ScrambleProfilePassword(unterminated);
  EXPECT_EQ(DecodeProfilePassword(unterminated), std::nullopt);
}

TEST(ProfilePassword, OnlyABlockHoldingAPasswordProtectsTheProfile) {
  UseProductKey();
  const ProfilePasswordBlock secret = MakeProfilePasswordBlock("secret");
  ProfilePasswordBlock foreign{};
  foreign[0] = 3;
  foreign[1] = 1;
  for (std::size_t i = 2; i < foreign.size(); ++i) foreign[i] = 'Z';
  ScrambleProfilePassword(foreign);
  struct Case {
    const char* what;
    std::optional<std::vector<std::uint8_t>> value;  // none: no "Password" value
    int expected;
  };
  const Case cases[] = {
      {"no value", std::nullopt, kProfileNoPassword},
      {"saved by the setup dialog", Bytes(MakeProfilePasswordBlock("")), kProfileNoPassword},
      {"saved again, other seeds", Bytes(MakeProfilePasswordBlock("")), kProfileNoPassword},
      {"32 zero bytes", std::vector<std::uint8_t>(32, 0), kProfileNoPassword},
      {"a short value", std::vector<std::uint8_t>{0, 0, 0}, kProfileNoPassword},
      {"a longer value", std::vector<std::uint8_t>(40, 'x'), kProfileNoPassword},
      {"no password of this form", Bytes(foreign), kProfileNoPassword},
      {"a password", Bytes(secret), kProfileProtected},
  };
  // Each case gets its own id, 10 to 17, so no value from an earlier case can leak in, and 99
  // below stays unused.
  int id = 10;
  for (const Case& c : cases) {
    MakeKey(ProfileKey(id));
    if (c.value) PutBinary(ProfileKey(id), "Password", *c.value);
    EXPECT_EQ(CheckProfilePassword(id, true), c.expected) << c.what;
    EXPECT_EQ(CheckProfilePassword(id, false), c.expected) << c.what;
    ++id;
  }
  EXPECT_EQ(CheckProfilePassword(99, true), kProfileNoPassword) << "no such profile";
  EXPECT_EQ(CheckProfilePassword(-1, true), kProfileNoPassword);
}

}  // namespace
