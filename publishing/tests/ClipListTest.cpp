// The clip list's facts: clips with their titles, lengths, sizes and streams, unreadable and
// hostile clip files, the served clip folders, the local addresses and deleting a clip.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClipWriter.h"
#include "TestSupport.h"
#include "publishing/ClipList.h"

namespace {

namespace fs = std::filesystem;
using namespace cliptest;
using tamrel::testing::ReadFile;
using tamrel::testing::WriteFile;

// Each test gets its own temporary installation, since GoogleTest builds a new fixture object per
// test. The functions under test take the installation folder and find webcast/clips below it
// themselves, so files are written to Clips() but m_install is what gets passed.
class ClipListTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(Clips()); }
  fs::path Clips() const { return m_install / "webcast/clips"; }
  fs::path m_install = tamrel::testing::MakeTempDir("inst");
};

// A clip of the given title and duration, padded to `size` bytes with its audio chunk.
Bytes Clip(const std::string& title, std::uint32_t durationMs, std::size_t size, bool audio = true) {
  Info info;
  info.title = title;
  // An empty title is written as no title at all, which is what makes the list fall back to the
  // file name.
  info.hasTitle = !title.empty();
  info.durationMs = durationMs;
  std::vector<Chunk> chunks = {{1, 0, InfoChunk(info)}, {2, 0, VideoStream({EndBlock()})}};
  if (audio) chunks.push_back({3, 0, Bytes()});
  Bytes clip = BuildClip(chunks);
  // The size is met in two builds: the first, with an empty audio chunk, measures everything else,
  // and the second fills that chunk with the difference. The chunk's directory entry already
  // exists in the first build, so each added byte lengthens the file by exactly one. A size below
  // the measured one, such as 0, leaves the clip at its natural length.
  if (audio && clip.size() < size) {
    chunks.back().bytes = Bytes(size - clip.size(), '\0');
    clip = BuildClip(chunks);
  }
  return clip;
}

TEST(ClipInfoText, LengthAndSize) {
  // 3725000 ms are 3725 s, or 1 h 2 min 5 s, and 1234567 bytes give 1234 because a kb is 1000
  // bytes here and the rest is cut off. Below one second the length is left out, brackets
  // included. Hours do not wrap at a day: the largest 32-bit duration reads 1193:02:47.
  EXPECT_EQ(ClipInfoText(3725000, 1234567), "1:02:05 (1234 kb)");
  EXPECT_EQ(ClipInfoText(999, 1234567), "1234 kb");
  EXPECT_EQ(ClipInfoText(0, 999), "0 kb");
  EXPECT_EQ(ClipInfoText(4294967295u, 0), "1193:02:47 (0 kb)");
}

TEST(ThumbnailSize, FitsThePictureIntoTheBox) {
  struct Case {
    int w, h, bw, bh;
    bool fits;
    int tw, th;
  };
  // The tighter side decides. For 352 x 288 the full width would need a height of 65, so the
  // height is held at 60 and the width becomes 60 * 352 / 288 = 73. Extreme shapes keep at least
  // one pixel, small pictures are enlarged, and a zero side in the picture or the box is refused.
  const Case cases[] = {
      {320, 240, 80, 60, true, 80, 60},   {352, 288, 80, 60, true, 73, 60}, {1, 1000, 80, 60, true, 1, 60},
      {1000, 1, 80, 60, true, 80, 1},     {64, 48, 160, 120, true, 160, 120}, {0, 240, 80, 60, false, 0, 0},
      {320, 0, 80, 60, false, 0, 0},      {320, 240, 0, 60, false, 0, 0},   {65535, 65535, 80, 60, true, 60, 60},
  };
  for (const Case& c : cases) {
    int tw = 0;
    int th = 0;
    EXPECT_EQ(ThumbnailSize(c.w, c.h, c.bw, c.bh, &tw, &th), c.fits) << c.w << "x" << c.h;
    if (c.fits) {
      EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h;
      EXPECT_EQ(th, c.th) << c.w << "x" << c.h;
    }
  }
}

TEST_F(ClipListTest, ListsEveryClipWithItsFacts) {
  WriteFile(Clips() / "porch.tmc", Clip("Porch at night", 3725000, 1234567));
  WriteFile(Clips() / "untitled.tmc", Clip("", 500, 0, false));
  WriteFile(Clips() / "recording.tmc.tmp", Clip("Still recording", 1000, 0));
  WriteFile(Clips() / "readme.txt", "not a clip");
  // A folder with the clip extension must not be listed, nor the unfinished .tmp file or the text
  // file above.
  fs::create_directories(Clips() / "folder.tmc");

  std::vector<ClipItem> items = ListClips(m_install.string());
  // Directory order is unspecified, so the items are sorted before they are checked by index.
  std::sort(items.begin(), items.end(), [](const ClipItem& a, const ClipItem& b) { return a.file < b.file; });
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].file, "porch.tmc");
  EXPECT_EQ(items[0].title, "Porch at night");
  EXPECT_EQ(items[0].info, "1:02:05 (1234 kb)");
  EXPECT_EQ(items[0].size, 1234567u);
  EXPECT_TRUE(items[0].hasVideo);
  EXPECT_TRUE(items[0].hasAudio);
  EXPECT_EQ(items[1].file, "untitled.tmc");
  EXPECT_EQ(items[1].title, "untitled");
  EXPECT_EQ(items[1].info, "0 kb");
  EXPECT_TRUE(items[1].hasVideo);
  EXPECT_FALSE(items[1].hasAudio);
}

// Clip files are outside input: every cut of the fuzz corpus, and noise, is listed by its file
// name or its title, and nothing more is believed.
TEST_F(ClipListTest, TruncatedAndHostileClipsAreListedAsUnreadable) {
  std::vector<Bytes> hostile;
  for (const fs::directory_entry& e : fs::directory_iterator(tamrel::testing::SourceDir() / "publishing/corpus/clip_fuzz")) {
    const Bytes whole = ReadFile(e.path());
    // The step gives at most 16 prefixes per corpus file, starting with the empty one and never
    // reaching the whole file. With 160 bytes the step is 11 and the cuts are 0, 11 and so on up
    // to 154.
    for (std::size_t cut = 0; cut < whole.size(); cut += 1 + whole.size() / 16) hostile.push_back(whole.substr(0, cut));
  }
  Info huge;
  huge.titleLengthDelta = 0x7FFFFFF0;  // a title length of about 2 GB
  hostile.push_back(BuildClip({{1, 0, InfoChunk(huge)}}));
  Info outside;
  outside.titleOffset = 0xFFFFFFF0;
  hostile.push_back(BuildClip({{1, 0, InfoChunk(outside)}}));
  hostile.push_back(Header(0x7FFFFFFF, 0xFFFFFFFF));
  hostile.push_back(Bytes(4096, '\x80'));
  for (std::size_t i = 0; i < hostile.size(); ++i) WriteFile(Clips() / ("bad" + std::to_string(i) + ".tmc"), hostile[i]);

  const std::vector<ClipItem> items = ListClips(m_install.string());
  // A damaged clip still gets its row, so the user can see and delete it; the size comes out right
  // whatever the contents claim.
  EXPECT_EQ(items.size(), hostile.size());
  for (const ClipItem& item : items) {
    EXPECT_FALSE(item.title.empty()) << item.file;
    EXPECT_LE(item.title.size(), 4096u) << item.file;
    EXPECT_EQ(item.size, fs::file_size(Clips() / item.file)) << item.file;
  }
}

TEST_F(ClipListTest, ServedFoldersGiveTheWebPath) {
  // Links are resolved up front, so the expected strings hold whether or not the parser resolves
  // them too.
  const std::string install = fs::canonical(m_install).string();
  fs::create_directories(m_install / "webcast/cgi");
  // The main program's default, written with the Windows separators.
  const ClipFolders folders = ClipFolders::Parse(install + "\\webcast;*" + install + "\\webcast\\cgi");
  EXPECT_EQ(folders.served, std::vector<std::string>{install + "/webcast"});
  // The starred entry keeps its star and comes first, although it was given second.
  EXPECT_EQ(folders.all, (std::vector<std::string>{"*" + install + "/webcast/cgi", install + "/webcast"}));
  EXPECT_EQ(folders.WebPath(install + "/webcast/clips/porch.tmc"), "/clips/porch.tmc");
  // The cgi folder lies inside the served webcast folder, yet its files get no web path: a starred
  // entry overrides the served folder around it.
  EXPECT_EQ(folders.WebPath(install + "/webcast/cgi/porch.tmc"), "");
  EXPECT_EQ(folders.WebPath("/elsewhere/porch.tmc"), "");
  EXPECT_EQ(folders.WebPath(""), "");

  // Entries that name no folder are dropped: an empty one would serve every path.
  const ClipFolders sparse = ClipFolders::Parse(";" + install + "/nowhere;*;" + install + "/webcast/clips");
  EXPECT_EQ(sparse.served, std::vector<std::string>{install + "/webcast/clips"});
  EXPECT_EQ(sparse.WebPath("/etc/passwd"), "");
  EXPECT_EQ(ClipFolders::Parse("").served.size(), 0u);
}

TEST(ClipAddresses, LoopbackWithThePortUnless80) {
  EXPECT_EQ(ClipIndexAddress(80), "http://127.0.0.1/cgi/nph-reel.exe?-index");
  EXPECT_EQ(ClipIndexAddress(8080), "http://127.0.0.1:8080/cgi/nph-reel.exe?-index");
  // The colon in the file name is escaped as %3a while the slashes stay as they are.
  EXPECT_EQ(ClipViewAddress(8080, "/clips/a:b.tmc"),
            "http://127.0.0.1:8080/cgi/nph-reel.exe?-skipjs+-page+-file+/clips/a%3ab.tmc");
  EXPECT_EQ(ClipViewAddress(80, ""), "http://127.0.0.1/cgi/nph-reel.exe?-skipjs+-page+-file+");
}

TEST_F(ClipListTest, DeleteTakesOnlyClipsOfTheFolder) {
  WriteFile(Clips() / "porch.tmc", Clip("Porch", 1000, 0));
  // This file really exists one level above the clips, so the refusal of "../keep.tmc" below comes
  // from the name and not from a missing file.
  WriteFile(m_install / "webcast/keep.tmc", "x");
  EXPECT_TRUE(DeleteClip(m_install.string(), "porch.tmc"));
  EXPECT_FALSE(fs::exists(Clips() / "porch.tmc"));
  EXPECT_FALSE(DeleteClip(m_install.string(), "porch.tmc"));
  EXPECT_FALSE(DeleteClip(m_install.string(), "../keep.tmc"));
  EXPECT_TRUE(fs::exists(m_install / "webcast/keep.tmc"));
}

}  // namespace
