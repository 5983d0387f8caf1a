// The multipart scanner fed chunks by hand, and the stream reader over a scripted response.
#include "capture/netcam/MultipartScanner.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "capture/netcam/MultipartStreamReader.h"
#include "platform/imaging/tests/JpegTestSupport.h"

namespace {

using State = MultipartScanner::State;
constexpr char kSep[] = "--myboundary\nContent-type: image/jpeg\n\n";

std::string FrameText(const MultipartScanner& s) {
  const auto f = s.Frame();
  return std::string(reinterpret_cast<const char*>(f.data()), f.size());
}

// Feeds the chunks and collects every frame.
std::vector<std::string> Frames(MultipartScanner& s, const std::vector<std::string>& chunks) {
  std::vector<std::string> frames;
  for (const std::string& chunk : chunks) {
    s.Feed(chunk);
    while (s.GetState() == State::FrameReady) {
      frames.push_back(FrameText(s));
      s.DropFrame();
    }
  }
  return frames;
}

TEST(MultipartScanner, FindsEveryFrameWhereverTheChunksAreCut) {
  const std::string sep = kSep;
  const std::string stream = "preamble" + sep + "AAAA" + sep + "B" + sep + sep + "CC\xff" + sep + "tail";
  const std::vector<std::string> expected{"AAAA", "B", "", "CC\xff"};
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    for (std::size_t second = cut; second < std::min(stream.size(), cut + 45); second += 11) {
      SCOPED_TRACE(std::to_string(cut) + "," + std::to_string(second));
      MultipartScanner s;
      s.SetSeparator(sep);
      EXPECT_EQ(Frames(s, {stream.substr(0, cut), stream.substr(cut, second - cut), stream.substr(second)}), expected);
    }
  }
}

TEST(MultipartScanner, LongStreamsGiveTheFramesASimpleSearchFinds) {
  // Streams of a few symbols, the separator's own among them, so that partial matches, bytes
  // that match the separator's first and last, and separators at every alignment abound; fed in
  // chunks of random sizes. "-x-" over "-y" makes every other byte such a near match.
  const struct {
    std::string separator;
    std::string symbols;
  } cases[] = {
      {kSep, "-\nmyb"},
      {"--myboundary", "-myboundar\xff\xd8"},
      {"\r\n\r\n", "\r\na"},
      {"--", "-a"},
      {"-", "-ab"},
      {"-x-", "-y"},
      {std::string(200, '-') + "x", "-x"},
  };
  std::mt19937 random(42);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.separator);
    std::string stream;
    while (stream.size() < 300000) {
      if (random() % 5000 == 0) {
        stream += c.separator;
      } else {
        stream += c.symbols[random() % c.symbols.size()];
      }
    }
    std::vector<std::string> expected;
    for (std::size_t at = stream.find(c.separator); at != std::string::npos;) {
      const std::size_t start = at + c.separator.size();
      at = stream.find(c.separator, start);
      if (at != std::string::npos) expected.push_back(stream.substr(start, at - start));
    }
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t n = 1 + random() % 70000;
      chunks.push_back(stream.substr(at, n));
      at += n;
    }
    MultipartScanner s;
    s.SetSeparator(c.separator);
    const std::vector<std::string> frames = Frames(s, chunks);
    ASSERT_EQ(frames.size(), expected.size());
    EXPECT_TRUE(frames == expected);
  }
}

TEST(MultipartScanner, ABoundaryRightAfterAPartialMatchIsFound) {
  // "---myboundary": the first "--" is a partial match that the third '-' breaks.
  const std::string sep = kSep;
  for (const std::string& before : {std::string("-"), std::string("--myboundary\n"), sep.substr(0, sep.size() - 1)}) {
    SCOPED_TRACE(before);
    MultipartScanner s;
    s.SetSeparator(sep);
    EXPECT_EQ(Frames(s, {sep + "one" + before, sep + "two" + before + sep}),
              (std::vector<std::string>{"one" + before, "two" + before}));
  }
}

TEST(MultipartScanner, OneReadWithTheEndOfAFrameAWholeFrameAndTheNextSeparatorGivesThemInTurn) {
  const std::string sep = kSep;
  MultipartScanner s;
  s.SetSeparator(sep);
  EXPECT_EQ(s.Feed(sep + "first-"), State::InFrame);
  EXPECT_EQ(s.Feed("end" + sep + "second" + sep + "thi"), State::FrameReady);
  EXPECT_EQ(FrameText(s), "first-end");
  EXPECT_EQ(s.DropFrame(), State::FrameReady);  // the second frame was in the buffer already
  EXPECT_EQ(FrameText(s), "second");
  EXPECT_EQ(s.DropFrame(), State::InFrame);
  EXPECT_EQ(s.Buffered(), sep.size() + 3);  // the buffer begins with the separator
}

TEST(MultipartScanner, GarbageIsDroppedAndAFrameWithoutEndIsCappedAndResynchronised) {
  const std::string sep = kSep;
  MultipartScanner s(64 * 1024);
  s.SetSeparator(sep);
  const std::string garbage(1 << 20, 'g');
  EXPECT_EQ(s.Feed(garbage), State::SeekingStart);
  EXPECT_LT(s.Buffered(), sep.size());  // bytes before the first separator are not kept
  s.Feed(sep);
  for (int i = 0; i < 40; ++i) s.Feed(std::string(4096, 'x'));  // past the limit without an end
  EXPECT_EQ(s.GetState(), State::SeekingStart);
  EXPECT_EQ(s.Overflows(), 1u);
  EXPECT_LE(s.Capacity(), 256u * 1024u);
  EXPECT_EQ(Frames(s, {sep + "next" + sep}), (std::vector<std::string>{"next"}));
}

TEST(MultipartScanner, AnEmptySeparatorFindsNothingAndHoldsNothing) {
  MultipartScanner s;
  s.SetSeparator("");
  EXPECT_EQ(s.Feed(std::string(100000, 'a')), State::SeekingStart);
  EXPECT_EQ(s.Buffered(), 0u);
}

TEST(MultipartScanner, ALaterWholeFrameIsSeenAheadOfTheReadyOne) {
  MultipartScanner s;
  s.SetSeparator(kSep);
  const std::string sep = kSep;
  // Ready "one", then "two" arriving in pieces: whole only once the separator after it is in.
  ASSERT_EQ(s.Feed(sep + "one" + sep + "tw"), State::FrameReady);
  EXPECT_FALSE(s.LaterFrameBuffered());
  s.Feed("o" + sep.substr(0, 5));
  EXPECT_FALSE(s.LaterFrameBuffered());  // half a separator ends nothing
  s.Feed(sep.substr(5) + "thr");
  EXPECT_TRUE(s.LaterFrameBuffered());
  EXPECT_EQ(FrameText(s), "one");
  EXPECT_EQ(s.DropFrame(), State::FrameReady);
  EXPECT_EQ(FrameText(s), "two");
  EXPECT_FALSE(s.LaterFrameBuffered());  // "thr" still arrives
  EXPECT_EQ(s.DropFrame(), State::InFrame);
  EXPECT_FALSE(s.LaterFrameBuffered());
}

// A response whose reads hand out scripted results in turn, then the end.
class ScriptedSource : public MultipartByteSource {
 public:
  void Data(const std::string& bytes) { m_script.push_back({platform::HttpReadStatus::Data, bytes}); }
  void Silence() { m_script.push_back({platform::HttpReadStatus::Timeout, ""}); }
  platform::HttpReadResult Read(char* buffer, std::size_t capacity, int timeoutMs) override {
    ++reads;
    if (m_script.empty()) {
      if (endWithSilence) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return {platform::HttpReadStatus::Timeout, 0};
      }
      return {platform::HttpReadStatus::End, 0};
    }
    auto& [status, bytes] = m_script.front();
    if (status != platform::HttpReadStatus::Data) {
      m_script.pop_front();
      return {status, 0};
    }
    const std::size_t n = std::min(capacity, bytes.size());
    std::memcpy(buffer, bytes.data(), n);
    bytes.erase(0, n);
    if (bytes.empty()) m_script.pop_front();
    return {platform::HttpReadStatus::Data, n};
  }
  bool endWithSilence = false;
  int reads = 0;

 private:
  std::deque<std::pair<platform::HttpReadStatus, std::string>> m_script;
};

std::string AsText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(MultipartStreamReader, DecodesFramesAndEndsOnTheStreamsEndOrItsSilence) {
  const std::string sep = kSep;
  const std::string a = AsText(platform::testing::ColourJpeg(40, 30));
  const std::string b = AsText(platform::testing::ColourJpeg(20, 10));
  ScriptedSource source;
  source.Data("garbage" + sep + a.substr(0, 100));
  source.Silence();
  source.Data(a.substr(100) + "\r\n" + sep + "not a jpeg" + sep + a.substr(0, 200) + sep + b + sep);
  MultipartStreamReader reader;
  EXPECT_EQ(reader.ReadNextFrame(false), FrameReadResult::NoResponse);
  reader.Attach(&source, sep);
  ASSERT_EQ(reader.ReadNextFrame(false), FrameReadResult::Frame);
  EXPECT_EQ(reader.DecodedFormat().width, 40);
  EXPECT_EQ(reader.DecodedFormat().imageSize, 120u * 30u);
  // The part without a picture is passed over; the picture cut short is taken and fails.
  EXPECT_EQ(reader.ReadNextFrame(false), FrameReadResult::Undecodable);
  EXPECT_EQ(reader.Found().partsWithoutPicture, 1u);
  ASSERT_EQ(reader.ReadNextFrame(false), FrameReadResult::Frame);
  EXPECT_EQ(reader.DecodedFormat().width, 20);
  EXPECT_EQ(reader.ReadNextFrame(false), FrameReadResult::Ended);

  ScriptedSource silent;
  silent.endWithSilence = true;
  silent.Data(sep + b + sep);
  reader.Attach(&silent, sep, 300);
  EXPECT_EQ(reader.ReadNextFrame(true), FrameReadResult::Frame);
  EXPECT_EQ(reader.ReadNextFrame(true), FrameReadResult::Timeout);

  // Bytes that keep coming without a picture end the wait as well, and say what they were.
  class Chatty : public MultipartByteSource {
   public:
    platform::HttpReadResult Read(char* buffer, std::size_t capacity, int) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const std::string part = std::string(kSep) + "Content-type: text/plain\n\nno picture\n";
      const std::size_t n = std::min(capacity, part.size());
      std::memcpy(buffer, part.data(), n);
      return {platform::HttpReadStatus::Data, n};
    }
  } chatty;
  reader.Attach(&chatty, sep, 300);
  EXPECT_EQ(reader.ReadNextFrame(false), FrameReadResult::NoPicture);
  EXPECT_GT(reader.Found().partsWithoutPicture, 0u);
  EXPECT_EQ(reader.Found().sample,
            std::string("\nContent-type: image/jpeg\n\nContent-type: text/plain\n\nno picture\n")
                .substr(0, MultipartStreamFound::kSampleBytes));

  bool stop = false;
  reader.SetCancelCheck([&] { return stop; });
  reader.Attach(&silent, sep, 60000);
  stop = true;
  EXPECT_EQ(reader.ReadNextFrame(true), FrameReadResult::Cancelled);
}

TEST(MultipartStreamReader, AStreamThatDeclaresNoBoundaryIsCutAtTheLineItsPartsOpenWith) {
  const std::string a = AsText(platform::testing::ColourJpeg(40, 30));
  const std::string b = AsText(platform::testing::ColourJpeg(20, 10));
  const struct {
    const char* name;
    std::string lead;      // before the first part
    std::string boundary;  // the line that opens every part
    std::string eol;
    std::size_t cut;       // the first read ends here
    const char* used;
  } cases[] = {
      {"ffmpeg's", "", "--ffmpeg", "\r\n", 5, "--ffmpeg"},
      {"after a line end", "\r\n", "--frame", "\r\n", 1, "--frame"},
      {"LF lines", "\n", "--video boundary", "\n", 40, "--video boundary"},
      {"the default's", "", "--myboundary", "\r\n", 1000, "--myboundary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream = c.lead;
    for (const std::string* jpeg : {&a, &b, &a}) {
      stream += c.boundary + c.eol + "Content-type: image/jpeg" + c.eol + "Content-length: " +
                std::to_string(jpeg->size()) + c.eol + c.eol + *jpeg + c.eol;
    }
    stream += c.boundary + c.eol;
    ScriptedSource source;
    source.Data(stream.substr(0, c.cut));
    source.Silence();
    source.Data(stream.substr(c.cut));
    MultipartStreamReader reader;
    reader.AttachLearning(&source, kSep);
    EXPECT_EQ(reader.Separator(), "");
    for (const int width : {40, 20, 40}) {
      ASSERT_EQ(reader.ReadNextFrame(false), FrameReadResult::Frame);
      EXPECT_EQ(reader.DecodedFormat().width, width);
    }
    EXPECT_EQ(reader.Separator(), c.used);
    EXPECT_EQ(reader.ReadNextFrame(false), FrameReadResult::Ended);
  }

  // A body without such a line in its first bytes is cut at the fallback.
  ScriptedSource plain;
  plain.Data(std::string(MultipartStreamReader::kMaxLearnBytes, 'x') + kSep + a + kSep);
  MultipartStreamReader reader;
  reader.AttachLearning(&plain, kSep);
  ASSERT_EQ(reader.ReadNextFrame(false), FrameReadResult::Frame);
  EXPECT_EQ(reader.Separator(), kSep);
}

TEST(MultipartStreamReader, DroppingWhatArrivedKeepsTheNewestWholeFrameForTheNextRead) {
  const std::string sep = kSep;
  const std::string a = AsText(platform::testing::ColourJpeg(40, 30));
  const std::string b = AsText(platform::testing::ColourJpeg(20, 10));
  const std::string c = AsText(platform::testing::ColourJpeg(30, 20));
  struct Case {
    const char* name;
    std::string arrived;  // before the drop; after it only `later` comes
    std::string later;
    int width;            // of the next frame read
    FrameReadResult drop;
  };
  const Case cases[] = {
      {"two whole and one arriving", sep + a + sep + b + sep + c.substr(0, 50), "", 20, FrameReadResult::Frame},
      {"one whole", sep + a + sep, "", 40, FrameReadResult::Timeout},
      {"none whole", sep + a.substr(0, 80), a.substr(80) + sep, 40, FrameReadResult::Timeout},
      {"one whole and one arriving", sep + a + sep + c.substr(0, 50), c.substr(50) + sep, 40,
       FrameReadResult::Timeout},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ScriptedSource source;
    source.Data(k.arrived);
    source.Silence();  // what a read that does not wait finds once the arrived bytes are taken
    if (!k.later.empty()) source.Data(k.later);
    MultipartStreamReader reader;
    reader.Attach(&source, sep);
    EXPECT_EQ(reader.DropArrived(), k.drop);
    ASSERT_EQ(reader.ReadNextFrame(false), FrameReadResult::Frame);
    EXPECT_EQ(reader.DecodedFormat().width, k.width);
  }

  // A kept frame followed by bytes that never end a part does not hold them past the limit.
  ScriptedSource endless;
  endless.endWithSilence = true;
  endless.Data(sep + a + sep);
  for (int i = 0; i < 32; ++i) endless.Data(std::string(16 * 1024, 'x'));
  MultipartStreamReader small(64 * 1024);
  small.Attach(&endless, sep, 50);
  small.DropArrived();
  EXPECT_LE(small.Scanner().Buffered(), small.Scanner().MaxBuffer() + MultipartStreamReader::kReadChunk);
}

}  // namespace
