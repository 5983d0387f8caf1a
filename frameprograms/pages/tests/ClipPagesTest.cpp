/*
 * Builds an install folder on disk, fills its clips folder and checks the HTML made from it.
 * ReadClipEntries turns the folder into sorted entries; ClipIndexPage and ClipViewPage turn
 * entries into pages, which the tests search for exact pieces of text. Each test has an Install of
 * its own, so what one does to the folder does not reach another.
 */
#include "frameprograms/pages/ClipPages.h"

#include <gtest/gtest.h>

#include "PagesFixture.h"

namespace {

using framepages::ClipIndexPage;
using framepages::ReadClipEntries;
using pagestest::Install;
namespace fs = std::filesystem;

TEST(ClipPages, TheIndexListsEveryClipWithTitleLengthAndFirstPicture) {
  const Install install;
  // 3725000 ms is 3725 s, or 3600 + 2 * 60 + 5, which the index must show as 1:02:05.
  install.AddClip("door.tmc", Install::Clip("Front door", 3725000, 2, 320, 240));
  install.AddClip("a b+c.tmc", Install::Clip("<Garage> & \"yard\"", 500, 1, 64, 96));
  // The length is given because the bytes are no clip text: a file that cannot be parsed is still
  // listed, under its file name and with a width of 0.
  install.AddClip("broken.tmc", cliptest::Bytes("\x80not a clip", 11));
  install.AddClip("notes.txt", "not a clip");
  fs::create_directories(install.clips / "folder.tmc");
  const fs::path outside = tamrel::testing::MakeTempDir("outside");
  tamrel::testing::WriteFile(outside / "secret.tmc", Install::Clip("Secret", 1000, 1));
  fs::create_symlink(outside / "secret.tmc", install.clips / "link.tmc");

  const std::vector<framepages::ClipEntry> clips = ReadClipEntries(install.root.string());
  // Six names lie in the folder and three are listed: notes.txt has another ending, folder.tmc is
  // a folder and link.tmc is a link.
  ASSERT_EQ(clips.size(), 3u);
  // By title: '<' sorts before the letters, then "Front door", then the file name of the broken one.
  EXPECT_EQ(clips[0].item.title, "<Garage> & \"yard\"");
  EXPECT_EQ(clips[1].item.title, "Front door");
  EXPECT_EQ(clips[2].item.title, "broken");
  EXPECT_EQ(clips[1].width, 320);
  EXPECT_EQ(clips[1].height, 240);
  EXPECT_EQ(clips[2].width, 0);

  const std::string page = ClipIndexPage(clips);
  EXPECT_NE(page.find("<title>Recorded clips</title>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"nph-reel.exe?-skipjs+-page+-file+/clips/door.tmc\">Front door</a>"), std::string::npos);
  EXPECT_NE(page.find("1:02:05 ("), std::string::npos);
  // 320 x 240 is halved to 160 x 120, while 64 x 96 below grows by 1.25 to 80 x 120.
  EXPECT_NE(page.find("<img src=\"nph-reel.exe?-file+/clips/door.tmc+-vid+0\" width=\"160\" height=\"120\""),
            std::string::npos);
  // A tall picture is fitted by its height; the file name's '+' and space survive the query.
  EXPECT_NE(page.find("<img src=\"nph-reel.exe?-file+/clips/a%20b%2Bc.tmc+-vid+0\" width=\"80\" height=\"120\""),
            std::string::npos);
  EXPECT_NE(page.find("&lt;Garage&gt; &amp; &quot;yard&quot;"), std::string::npos);
  EXPECT_EQ(page.find("<Garage>"), std::string::npos);
  // The 11 bytes of the broken file come out as 0 kb.
  EXPECT_NE(page.find(">broken</a></td><td>0 kb</td>"), std::string::npos);
  EXPECT_NE(page.find("no picture"), std::string::npos);
  EXPECT_EQ(page.find("Secret"), std::string::npos);
  EXPECT_EQ(page.find("link"), std::string::npos);
}

TEST(ClipPages, WithoutClipsTheIndexSaysSo) {
  const Install install;
  EXPECT_NE(ClipIndexPage(ReadClipEntries(install.root.string())).find("No clips have been recorded yet."),
            std::string::npos);
  // A missing clips folder must read like an empty one.
  fs::remove_all(install.clips);
  EXPECT_TRUE(ReadClipEntries(install.root.string()).empty());
}

TEST(ClipPages, AClipsPagePlaysItInItsPicture) {
  const Install install;
  install.AddClip("door.tmc", Install::Clip("Front door", 2000, 4, 320, 240));
  const std::vector<framepages::ClipEntry> clips = ReadClipEntries(install.root.string());
  ASSERT_EQ(clips.size(), 1u);
  const std::string page = framepages::ClipViewPage(clips[0]);
  EXPECT_NE(page.find("<title>Front door</title>"), std::string::npos);
  EXPECT_NE(page.find("<img src=\"nph-reel.exe?-file+/clips/door.tmc+-loop+0\" width=\"320\" height=\"240\""),
            std::string::npos);
  EXPECT_NE(page.find("<a href=\"nph-reel.exe?-index\">"), std::string::npos);
  framepages::ClipEntry empty = clips[0];
  // A size of 0 x 0 stands for a clip without a readable picture, so the page gives a sentence in
  // its place.
  empty.width = empty.height = 0;
  EXPECT_NE(framepages::ClipViewPage(empty).find("This clip has no pictures to show."), std::string::npos);
}

}  // namespace
