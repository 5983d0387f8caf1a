/*
 * Writes the camera index page into a test installation and reads the resulting files back. A test
 * sets cameras and settings in the fixture, calls Write(), then compares the page with a golden
 * file, runs it through an HTML check or searches it for the strings that matter. Write() also
 * collects the messages meant for the user, which tell of a page that was backed up or could not
 * be. Several tests look for "index.htm_", which must not remain after a success or a failure. The
 * last tests cover picture sizes, the order of video sources and the audio-only page.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PageTestSupport.h"
#include "publishing/DynamicIndex.h"

namespace {

using namespace pagetest;

// Counts matches that do not overlap, as the search goes on behind each one. The part must not be
// empty, or the search would stay in place for ever.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class DynamicIndexTest : public PageTest {
 protected:
  DynamicIndexResult Write() {
    // Emptied first, so that the messages belong to this run alone even when a test writes several
    // times.
    m_messages.clear();
    return WriteDynamicIndex(IndexInput(), [this](const std::string& text) { m_messages.push_back(text); });
  }
  std::vector<std::string> m_messages;
};

TEST_F(DynamicIndexTest, TwoWebcastCamerasMakeOneRowOfCells) {
  AddCamera("Front door", true);
  AddCamera("Garage (not webcast)", false);
  AddCamera("Back yard", true);
  // One size per camera in list order, including the one that is not webcast: the back yard at
  // position 2 has 352 by 240.
  m_sizes = {{320, 240}, {640, 480}, {352, 240}};
  ASSERT_EQ(Write(), DynamicIndexResult::Written);
  EXPECT_TRUE(m_messages.empty());
  EXPECT_FALSE(fs::exists(Web("index.htm_")));
  const std::string page = Page("index.html");
  ExpectGolden(page, "index-two-cameras.html");
  EXPECT_EQ(CheckHtml(Web("index.html")).complaints, "");
  // The cells name the camera list positions 0 and 2, with the device and the input from 0.
  EXPECT_NE(page.find("nph-still.exe?-device+21+-video+0\" width=\"192\" height=\"144\""), std::string::npos);
  // The width 352 shrinks to 192, so the height is 240 * 192 / 352 = 130.9, cut to 130.
  EXPECT_NE(page.find("nph-still.exe?-device+21+-video+2\" width=\"192\" height=\"130\""), std::string::npos);
  EXPECT_NE(page.find("href=\"dynamicindex/cam2vo.html\""), std::string::npos);
  EXPECT_EQ(Count(page, "<tr>"), 1u);
  EXPECT_EQ(Count(page, "<td class=\"cam\">"), 2u);
  // The applet's archive and class are the page generator's.
  EXPECT_NE(page.find("archive=\"Quorvex.jar\" codebase=\"/quorvex\" code=\"QuorCAM.class\""), std::string::npos);
  // The mobile index pages are written with it.
  EXPECT_TRUE(fs::exists(Web("index.wml")));
  EXPECT_TRUE(fs::exists(Web("index_imode.html")));
}

// With audio on, the links lead to "av" pages and the applet comes from another archive than in
// the test above. The script index opens its windows through tmOpen.
TEST_F(DynamicIndexTest, AudioAndScriptWindows) {
  for (int i = 0; i < 3; ++i) AddCamera("Cam " + std::to_string(i), true);
  m_audio = true;
  m_site.settings.useJsIndex = true;
  m_site.settings.motionLogs = true;
  m_site.settings.privacy = true;
  ASSERT_EQ(Write(), DynamicIndexResult::Written);
  const std::string page = Page("index.html");
  ExpectGolden(page, "index-audio-script.html");
  EXPECT_EQ(CheckHtml(Web("index.html")).complaints, "");
  // Three cameras: a row of two, then a row of one.
  EXPECT_EQ(Count(page, "<tr>"), 2u);
  EXPECT_EQ(Count(page, "<td class=\"cam\">"), 3u);
  EXPECT_NE(page.find("onclick=\"return tmOpen(this.href, 'tm__42421', 0, 0, 224, 44)\""), std::string::npos);
  EXPECT_NE(page.find("href=\"dynamicindex/cam1av.html\""), std::string::npos);
  EXPECT_NE(page.find("archive=\"Quorvex_av.jar\" codebase=\"/quorvex\" code=\"QuorvexAVideo.class\""), std::string::npos);
  EXPECT_NE(page.find("<param name=\"PRIVACY\" value=\"1\">"), std::string::npos);
  EXPECT_NE(page.find("dynamicindex/aonly.html"), std::string::npos);
  EXPECT_NE(page.find("/motdet/latest.html"), std::string::npos);
}

// The notice depends on both: no webcast camera and no audio. The second run replaces the page of
// the first, so the notice must be gone from it.
TEST_F(DynamicIndexTest, NothingWebcastSaysSoUnlessAudioRuns) {
  AddCamera("Off", false);
  ASSERT_EQ(Write(), DynamicIndexResult::Written);
  EXPECT_NE(Page("index.html").find("No camera is being webcast"), std::string::npos);
  EXPECT_EQ(Count(Page("index.html"), "<td"), 0u);
  EXPECT_EQ(CheckHtml(Web("index.html")).complaints, "");
  m_audio = true;
  ASSERT_EQ(Write(), DynamicIndexResult::Written);
  EXPECT_EQ(Page("index.html").find("No camera is being webcast"), std::string::npos);
}

TEST_F(DynamicIndexTest, OffTouchesNothing) {
  AddCamera("Cam", true);
  m_site.settings.useDynIndex = false;
  EXPECT_EQ(Write(), DynamicIndexResult::Off);
  // The images folder must still have its content: when the index is off, nothing is cleaned up
  // either.
  EXPECT_TRUE(fs::is_empty(m_install / "webcast" / "dynamicindex" / "images") == false);
  EXPECT_FALSE(fs::exists(Web("index.html")));
  EXPECT_FALSE(fs::exists(Web("index.wml")));
}

TEST_F(DynamicIndexTest, NamesThatAreNoPlainFileNamesWriteNothing) {
  AddCamera("Cam", true);
  // Empty names, the two dot directories and both kinds of path separator are refused before a
  // file is made.
  for (const char* name : {"", ".", "..", "../outside", "a/b", "a\\b"}) {
    m_site.settings.indexName = name;
    EXPECT_EQ(Write(), DynamicIndexResult::BadName) << name;
  }
  // This is where "../outside" would land, one level above the webcast folder.
  EXPECT_FALSE(fs::exists(m_install / "outside.html"));
  EXPECT_FALSE(fs::exists(m_install / "outside.htm_"));
}

// What happens to a page already standing under the index name.
TEST_F(DynamicIndexTest, OldPagesAreReplacedOrBackedUp) {
  AddCamera("Cam", true);
  ASSERT_EQ(Write(), DynamicIndexResult::Written);
  // Serves as the expected page for the cases below, which works because the same cameras and
  // settings give the same text.
  const std::string generated = Page("index.html");
  // Lines 2 to 9 of the new page: a page written before the marker line was added.
  std::string shifted;
  std::size_t at = generated.find('\n') + 1;
  for (int line = 0; line < 8; ++line) {
    const std::size_t lf = generated.find('\n', at);
    shifted += generated.substr(at, lf - at + 1);
    at = lf + 1;
  }
  // Cuts off the last of the eight lines. The search starts before the final line feed, so it
  // finds the one that ends line seven, and the + 1 keeps that one.
  std::string shiftedShort = shifted.substr(0, shifted.rfind('\n', shifted.size() - 2) + 1);

  struct Case {
    const char* what;
    std::string old;
    std::vector<std::string> existing;  // backup names already taken
    std::string backup;                 // expected backup, empty for none
  };
  // A page is replaced without a backup if it is empty, carries a known marker or matches the new
  // page in eight lines; seven are too few. Another page counts as the user's and moves to the
  // first free name: .bak, then .bk0, .bk1 and so on.
  const std::vector<Case> cases = {
      {"own dynamic index", generated, {}, ""},
      {"own generated page", "<!-- Tamrel Generated File : Do not delete this line -->\nmine\n", {}, ""},
      {"older generated page", "<!-- TM-826 old -->\nmine\n", {}, ""},
      {"earlier copy without the marker", shifted, {}, ""},
      {"earlier copy of only seven lines", shiftedShort, {}, "index.bak"},
      {"user's page", "<html>my own page</html>\n", {}, "index.bak"},
      {"user's page, .bak taken", "<html>my own page</html>\n", {"index.bak"}, "index.bk0"},
      {"user's page, .bak and .bk0 taken", "<html>my own page</html>\n", {"index.bak", "index.bk0"}, "index.bk1"},
      {"empty page", "", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the pages and backups of the case before, which would otherwise change the name
    // chosen now. Subfolders stay.
    for (const fs::directory_entry& e : fs::directory_iterator(m_install / "webcast")) {
      if (e.is_regular_file()) fs::remove(e.path());
    }
    WriteFile(Web("index.html"), c.old);
    for (const std::string& name : c.existing) WriteFile(Web(name), "taken " + name);
    ASSERT_EQ(Write(), DynamicIndexResult::Written);
    EXPECT_EQ(Page("index.html"), generated);
    if (c.backup.empty()) {
      EXPECT_TRUE(m_messages.empty());
      EXPECT_FALSE(fs::exists(Web("index.bak")) && c.existing.empty());
    } else {
      EXPECT_EQ(Page(c.backup), c.old);
      ASSERT_EQ(m_messages.size(), 1u);
      EXPECT_EQ(m_messages[0], "Tamrel has found a file named " + Web("index.html").string() +
                                   " which it did not create.\r\nThe original file has been backed up as " +
                                   Web(c.backup).string() + ".");
      // Backups already there must keep their text, or an older page of the user would be lost.
      for (const std::string& name : c.existing) EXPECT_EQ(Page(name), "taken " + name);
    }
  }
}

TEST_F(DynamicIndexTest, UsersPageStaysWhenNoBackupNameIsFree) {
  AddCamera("Cam", true);
  WriteFile(Web("index.html"), "my page\n");
  WriteFile(Web("index.bak"), "b");
  // Takes .bk0 to .bk999, which together with .bak uses up the names the writer tries.
  for (int n = 0; n <= 999; ++n) WriteFile(Web("index.bk" + std::to_string(n)), "b");
  EXPECT_EQ(Write(), DynamicIndexResult::OldPageKept);
  EXPECT_EQ(Page("index.html"), "my page\n");
  // The half-finished new page must be cleared away too when the old one stays.
  EXPECT_FALSE(fs::exists(Web("index.htm_")));
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_NE(m_messages[0].find("No backup name is free"), std::string::npos);
}

// Templates that fail leave the old index standing and nothing beside it.
TEST_F(DynamicIndexTest, FailedTemplatesKeepTheOldPage) {
  AddCamera("Cam", true);
  struct Case {
    const char* what;
    const char* file;
    std::string text;  // empty: the template is removed
  };
  const std::vector<Case> cases = {
      {"frame missing", "main.tpl", ""},
      {"body missing", "tableindex.tpl", ""},
      {"cell missing", "tableframe.tpl", ""},
      // A loop on a flag the writer never takes back would run for ever.
      {"endless loop", "tableindex.tpl", "%!wh_Audio!%\n<tr>\n%!hw_Audio!%\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path tpl = m_install / "programs/templates" / c.file;
    // Kept to restore the template at the end of the round, so that a case fails through its own
    // template and not through the one before.
    const std::string saved = ReadFile(tpl);
    if (c.text.empty()) {
      fs::remove(tpl);
    } else {
      WriteFile(tpl, c.text);
      // The loop repeats while the audio flag is set, so without audio it would not run at all.
      m_audio = true;
    }
    // The marker makes this a page the writer may replace without a backup. That it survives is
    // therefore due to the failed template and not to the protection of user pages.
    WriteFile(Web("index.html"), "<!-- TM-826 -->\nold index\n");
    EXPECT_EQ(Write(), DynamicIndexResult::NotWritten);
    EXPECT_EQ(Page("index.html"), "<!-- TM-826 -->\nold index\n");
    EXPECT_FALSE(fs::exists(Web("index.htm_")));
    WriteFile(tpl, saved);
    m_audio = false;
  }
}

TEST_F(DynamicIndexTest, VideoSourceStopsBeyondTheCamerasWriteNothing) {
  AddCamera("Only one", true);
  // Asks for three video sources with one camera present. The two stops too many add no cell, and
  // the page is still written.
  WriteFile(m_install / "programs/templates/tableindex.tpl",
            "<table>\n<tr>\n%!sub_VideoSource!%\n%!sub_VideoSource!%\n%!sub_VideoSource!%\n</tr>\n</table>\n");
  ASSERT_EQ(Write(), DynamicIndexResult::Written);
  EXPECT_EQ(Count(Page("index.html"), "<td class=\"cam\">"), 1u);
}

TEST(IndexPictureSize, FitsTheFrameIntoTheCell) {
  struct Case {
    FrameSize frame;
    FrameSize picture;
  };
  // The cell is 192 by 144, and the tighter side sets the scale. For 240 by 320 that is the
  // height: 240 * 144 / 320 = 108. For 1920 by 1080 it is the width: 1080 * 192 / 1920 = 108. A
  // frame with a zero side gets the full cell, which avoids a division by zero.
  const Case cases[] = {
      {{320, 240}, {192, 144}}, {{352, 240}, {192, 130}}, {{240, 320}, {108, 144}},
      {{0, 0}, {192, 144}},     {{320, 0}, {192, 144}},   {{1920, 1080}, {192, 108}},
  };
  for (const Case& c : cases) {
    const FrameSize got = IndexPictureSize(c.frame);
    EXPECT_EQ(got.width, c.picture.width) << c.frame.width << "x" << c.frame.height;
    EXPECT_EQ(got.height, c.picture.height) << c.frame.width << "x" << c.frame.height;
  }
}

TEST_F(PageTest, CollectVideoNodesTakesVideoSourcesInTreeOrder) {
  AddCamera("v1", false);
  CSourceNode* sw = m_source->AddChild(std::make_unique<CSwitchNode>("switch", 4, kNodeSwitch, 1, nullptr));
  // The cast is valid because the node was created as a CSwitchNode just above. "v2" lies one
  // level deeper, so finding it before "screen" shows that a branch is finished before its next
  // sibling.
  static_cast<CSwitchNode*>(sw)->AddSource(std::make_unique<CSwitchNode>("v2", 4, kNodeVideoInput, 1, nullptr));
  m_source->AddChild(std::make_unique<CSwitchNode>("screen", 5, kNodeScreenCapture, 3, nullptr));
  m_source->AddChild(std::make_unique<CSwitchNode>("audio", 8, kNodeAudioInput, 4, nullptr));
  m_source->AddChild(std::make_unique<CSwitchNode>("net", 12, kNodeNetworkCamera, 5, nullptr));
  std::vector<const CSourceNode*> list;
  CollectVideoNodes(m_source.get(), list);
  std::vector<std::string> names;
  for (const CSourceNode* node : list) names.push_back(node->m_name);
  // The switch itself and the audio input are passed over; camera, screen capture and network
  // camera count as video.
  EXPECT_EQ(names, (std::vector<std::string>{"v1", "v2", "screen", "net"}));
}

TEST_F(PageTest, AudioOnlyPage) {
  m_site.settings.audioRate = 8;
  ASSERT_TRUE(WriteAudioOnlyPage(m_site));
  ExpectGolden(Page("dynamicindex/aonly.html"), "aonly.html");
  EXPECT_EQ(CheckHtml(Web("dynamicindex/aonly.html")).complaints, "");
  // The audio rate of 8 from the settings ends up in the sound link as "-encode8".
  EXPECT_NE(Page("dynamicindex/aonly.html").find("href=\"/cgi/nph-sound.exe?-encode8\""), std::string::npos);
  // Comes last, since the page cannot be written any more without its template.
  fs::remove(m_install / "programs/templates/aonlybase.tpl");
  EXPECT_FALSE(WriteAudioOnlyPage(m_site));
}

}  // namespace
