/*
 * Exercises CMobilePages on a temporary install folder, comparing the files it leaves under
 * webcast/ with the expected text. The fixture builds a small camera tree; a test then attaches
 * wireless nodes or sets m_autostart, calls WriteCameraPages or WriteIndexPages, and reads the
 * result back through Page. Camera pages land in webcast/dynamicindex and index pages in webcast
 * itself, which is why the expected links climb with "../" or descend with "dynamicindex/".
 * Googletest constructs the fixture anew for each test, so folders and nodes are not carried over
 * from one test to the next.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "publishing/MarkupText.h"
#include "publishing/MobilePages.h"
#include "publishing/WirelessDeviceKind.h"
#include "publishing/WirelessNode.h"
#include "sourcetree/MediaSourceNode.h"
#include "sourcetree/SwitchNode.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::ReadFile;
using tamrel::testing::WriteFile;

// Three video inputs (cameras 0, 1, 2) of media source 1 with capture device 21.
class MobilePagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to be there beforehand: the page writer does not create it, as the test that
    // removes it shows.
    fs::create_directories(m_install / "webcast" / "dynamicindex");
    m_source->m_captureDevice = 21;
    // Names and node numbers count from 1, list positions from 0, so "Cam 2" is m_cameras[1] and
    // its deck is cam1.wml.
    for (int number = 1; number <= 3; ++number) {
      const std::string name = "Cam " + std::to_string(number);
      m_cameras.push_back(
          m_source->AddChild(std::make_unique<CSwitchNode>(name.c_str(), 4, kNodeVideoInput, number, nullptr)));
    }
  }

  // The camera argument is a position in m_cameras. The downcast holds because SetUp creates each
  // of these nodes as a CSwitchNode. The new node is moved into the camera, so the returned
  // pointer does not own it.
  CWirelessNode* AddWireless(int camera, int kind, int width, int height) {
    auto node = std::make_unique<CWirelessNode>("w", kWirelessNodeImage, kNodeWireless, 2, nullptr);
    node->m_kind = kind;
    node->m_width = width;
    node->m_height = height;
    return static_cast<CWirelessNode*>(static_cast<CSwitchNode*>(m_cameras[camera])->AddItem(std::move(node)));
  }

  std::string Page(const std::string& relative) const { return ReadFile(m_install / "webcast" / relative); }
  bool Exists(const std::string& relative) const { return fs::exists(m_install / "webcast" / relative); }

  // xmllint's verdict on a file's well-formedness (the DTD is not fetched).
  static bool WellFormed(const fs::path& path) {
    const std::string xmllint = tamrel::testing::FindExecutable("xmllint");
    // A missing tool is recorded as a test failure rather than skipped, so a machine without it
    // cannot pass unnoticed.
    if (xmllint.empty()) {
      ADD_FAILURE() << "xmllint (libxml2-utils) is not installed";
      return false;
    }
    auto run = tamrel::testing::SpawnProgram({xmllint, "--noout", "--nonet", path.string()});
    return run.Wait(30000) == 0;
  }

  // Must stay declared before m_pages, whose initializer reads this path; members are initialized
  // in declaration order.
  fs::path m_install = tamrel::testing::MakeTempDir("inst");
  std::unique_ptr<CMediaSourceNode> m_source = std::make_unique<CMediaSourceNode>("src", 2, kNodeMediaSource, 1);
  // Plain pointers to nodes handed over to m_source, valid while it lives.
  std::vector<CSourceNode*> m_cameras;
  CMobilePages m_pages{m_install.string()};
};

// Builds the expected WML of one card. The title is fixed to "Cam 2", so it fits m_cameras[1]
// alone. A null timer leaves out both the ontimer attribute and the timer element.
std::string Card(const char* id, const char* timer, const char* label, const char* target, const char* alt,
                 const std::string& image) {
  std::string card = std::string("  <card id=\"") + id + "\" title=\"Cam 2\"";
  // WML timers count tenths of a second, so 50 moves on to the next card after five seconds.
  card += timer ? std::string(" ontimer=\"") + timer + "\">\n    <timer value=\"50\"/>\n" : std::string(">\n");
  card += std::string("    <do type=\"unknown\" label=\"") + label + "\">\n      <go href=\"" + target +
          "\"/>\n    </do>\n";
  card += "    <do type=\"prev\" label=\"Index\">\n      <go href=\"../index.wml\"/>\n    </do>\n";
  card += "    <p align=\"center\"><img src=\"" + image + "\" alt=\"" + alt + "\"/></p>\n  </card>\n";
  return card;
}

TEST_F(MobilePagesTest, CameraDeckAndPages) {
  // Added first and with another size, so the deck's 120 by 90 shows that the node is picked by
  // its kind, not by its place among the children.
  AddWireless(1, kWirelessImode, 10, 10);
  AddWireless(1, kWirelessWap, 120, 90);
  m_pages.WriteCameraPages(m_cameras[1], 1, "index");

  // The size comes from the WAP node and 21 from the source's capture device; -vid is 1, the index
  // passed in, while the node's own number is 2.
  const std::string image = "/cgi/nph-pict.exe?-gw+120+-gh+90+-dev+21+-vid+1+-wap+11";
  // The first card waits for Play. The second and third name each other as timer target, so the
  // deck alternates between them until Stop leads back to the first.
  const std::string expected =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" \"http://www.wapforum.org/DTD/wml_1.1.xml\">\n"
      "<wml>\n  <head>\n    <meta forua=\"true\" http-equiv=\"Cache-Control\" content=\"max-age=0\"/>\n  </head>\n" +
      Card("card1", nullptr, "Play", "#card2", "Still Image", image) +
      Card("card2", "#card3", "Stop", "#card1", "Live Stream", image) +
      Card("card3", "#card2", "Stop", "#card1", "Live Stream", image) + "\n</wml>\n";
  EXPECT_EQ(Page("dynamicindex/cam1.wml"), expected);
  EXPECT_TRUE(WellFormed(m_install / "webcast/dynamicindex/cam1.wml"));

  for (const char* kind : {"imode", "palm", "ppc", "brew"}) {
    EXPECT_EQ(Page(std::string("dynamicindex/cam1_") + kind + ".html"),
              std::string("<html><head><title>Cam 2</title></head><body>\n"
                          "<img src=\"../cgi/nph-still.exe?-dev+21+-vid+1+-") +
                  kind + "\"><br></body></html>\n");
  }
}

TEST_F(MobilePagesTest, CameraWithoutWapNodeGetsTheSmallSize) {
  // A node of another kind does not lend its size: without a WAP node the deck falls back to 80 by
  // 60.
  AddWireless(0, kWirelessBrew, 200, 150);
  m_pages.WriteCameraPages(m_cameras[0], 0, "index");
  const std::string deck = Page("dynamicindex/cam0.wml");
  EXPECT_NE(deck.find("-gw+80+-gh+60+-dev+21+-vid+0+-wap+11"), std::string::npos);
  EXPECT_EQ(deck.find("-gw+200"), std::string::npos);
  EXPECT_EQ(CMobilePages::FindWirelessChild(m_cameras[0], kWirelessWap), nullptr);
  EXPECT_EQ(CMobilePages::FindWirelessChild(nullptr, kWirelessWap), nullptr);

  m_pages.WriteCameraPages(nullptr, 5, "index");
  EXPECT_FALSE(Exists("dynamicindex/cam5.wml"));
}

TEST_F(MobilePagesTest, IndexLinksWebcastCamerasByListPosition) {
  // Cam 2 stays unmarked and is left out, yet Cam 3 still links to cam2.wml: skipped cameras keep
  // their position, so links match the names used for the camera pages.
  m_cameras[0]->m_autostart = 1;
  m_cameras[2]->m_autostart = 1;
  m_pages.WriteIndexPages("index", m_cameras.data(), 3, false);

  EXPECT_EQ(Page("index.wml"),
            "<?xml version=\"1.0\"?>\n"
            "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" \"http://www.wapforum.org/DTD/wml_1.1.xml\">\n"
            "<wml>\n  <card id=\"card1\" title=\"index\">\n"
            "    <p><a href=\"dynamicindex/cam0.wml\">Cam 1</a></p>\n"
            "    <p><a href=\"dynamicindex/cam2.wml\">Cam 3</a></p>\n"
            "  </card>\n\n</wml>\n");
  EXPECT_TRUE(WellFormed(m_install / "webcast/index.wml"));
  EXPECT_EQ(Page("index_palm.html"),
            "<html><head><title>Palm[TM] handheld</title></head><body>\n"
            "<a href=\"dynamicindex/cam0_palm.html\">Cam 1</a><br>\n"
            "<a href=\"dynamicindex/cam2_palm.html\">Cam 3</a><br>\n"
            "</body></html>\n");
  for (const char* kind : {"imode", "ppc", "brew"}) EXPECT_TRUE(Exists(std::string("index_") + kind + ".html"));
}

TEST_F(MobilePagesTest, MotionLogsAndEmptyIndexes) {
  const struct {
    bool flag;
    bool windexExists;
    bool linked;
  } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const auto& c : cases) {
    // Clears what an earlier row created, so each row starts without the log page.
    fs::remove_all(m_install / "webcast" / "motdet");
    if (c.windexExists) {
      fs::create_directories(m_install / "webcast" / "motdet");
      WriteFile(m_install / "webcast/motdet/windex.html", "logs");
    }
    m_pages.WriteIndexPages("index", m_cameras.data(), 3, c.flag);
    const std::string deck = Page("index.wml");
    const std::string page = Page("index_imode.html");
    // No camera is marked for webcast here, so the logs link by itself is enough to suppress the
    // "no images" text.
    if (c.linked) {
      EXPECT_NE(deck.find("<p><a href=\"motdet/windex.html\">Motion Logs</a></p>\n  </card>"), std::string::npos);
      EXPECT_EQ(page,
                "<html><head><title>i-mode phone</title></head><body>\n"
                "<br><a href=\"motdet/windex.html\">Motion Logs</a><br>\n</body></html>\n");
    } else {
      EXPECT_NE(deck.find("title=\"index\">\n<p>No Images</p>\n  </card>\n\n</wml>\n"), std::string::npos) << deck;
      EXPECT_EQ(deck.find("<a "), std::string::npos);
      EXPECT_EQ(page, "<html><head><title>i-mode phone</title></head><body>\nNo available images\n</body></html>\n");
    }
  }
}

TEST_F(MobilePagesTest, NamesAreEscapedForWmlAndHtml) {
  // In WML a dollar sign starts a variable reference and is doubled, and the control character,
  // illegal in XML 1.0, is dropped. The HTML pages keep both as they are.
  m_cameras[0]->m_name = "A&B <x> \"$1\"\x01";
  m_cameras[0]->m_autostart = 1;
  m_pages.WriteCameraPages(m_cameras[0], 0, "i&x");
  m_pages.WriteIndexPages("i&x", m_cameras.data(), 1, false);

  const std::string deck = Page("dynamicindex/cam0.wml");
  EXPECT_NE(deck.find("title=\"A&amp;B &lt;x&gt; &quot;$$1&quot;\""), std::string::npos) << deck;
  EXPECT_NE(deck.find("<go href=\"../i&amp;x.wml\"/>"), std::string::npos);
  EXPECT_TRUE(WellFormed(m_install / "webcast/dynamicindex/cam0.wml"));
  // The file on disk carries the raw page name; it is escaped only inside the markup.
  EXPECT_NE(Page("i&x.wml").find(">A&amp;B &lt;x&gt; &quot;$$1&quot;</a>"), std::string::npos);
  EXPECT_TRUE(WellFormed(m_install / "webcast/i&x.wml"));
  EXPECT_NE(Page("dynamicindex/cam0_ppc.html").find("<title>A&amp;B &lt;x&gt; &quot;$1&quot;\x01</title>"),
            std::string::npos);
  EXPECT_NE(Page("i&x_ppc.html").find(">A&amp;B &lt;x&gt; &quot;$1&quot;\x01</a>"), std::string::npos);

  EXPECT_EQ(EscapeHtml("'"), "&#39;");
  // Tab and newline are control characters that XML allows, so they survive while 0x1f goes.
  EXPECT_EQ(EscapeWml("a\tb\nc\x1f"), "a\tb\nc");
}

TEST_F(MobilePagesTest, UnwritableFilesArePassedOverAndBadPageNamesRefused) {
  // With the folder gone the camera pages cannot be opened; the call returns quietly and the index
  // pages are still written.
  fs::remove_all(m_install / "webcast" / "dynamicindex");
  m_cameras[0]->m_autostart = 1;
  m_pages.WriteCameraPages(m_cameras[0], 0, "index");
  m_pages.WriteIndexPages("index", m_cameras.data(), 1, false);
  EXPECT_FALSE(Exists("dynamicindex"));
  EXPECT_TRUE(Exists("index.wml"));
  EXPECT_TRUE(Exists("index_brew.html"));

  // Empty names, dot names and names with either kind of slash write nothing; "../escape" would
  // otherwise land beside webcast.
  for (const char* name : {"", ".", "..", "../escape", "a/b", "a\\b"}) {
    m_pages.WriteIndexPages(name, m_cameras.data(), 1, false);
  }
  m_pages.WriteIndexPages(nullptr, m_cameras.data(), 1, false);
  m_pages.WriteIndexPages("nolist", nullptr, 3, false);
  EXPECT_FALSE(fs::exists(m_install / "escape.wml"));
  EXPECT_FALSE(Exists("nolist.wml"));
  // Counting every entry, directories included, also catches stray files under unexpected names:
  // webcast itself, index.wml and four HTML indexes make six.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(m_install)) ++files;
  EXPECT_EQ(files, 1u + 5u);  // webcast/ with the five index files
}

}  // namespace
