/*
 * Checks web page generation from its small parts up to whole pages on disk. Hand-built GIF bytes
 * test the size reader, whose result MeasureFrameImage scales into the frame around the applet.
 * Page tests first set up camera nodes and product settings, then construct a generator, because
 * it takes its address prefix from the settings at that moment. Written pages are compared with
 * golden files and parsed by CheckHtml, where an XPath query picks out a single value in decoded
 * form.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PageTestSupport.h"
#include "publishing/WebPageGenerator.h"

namespace {

using namespace pagetest;

// A GIF of one image: header, screen descriptor (with a colour table of 2^(bits+1) entries when
// bits >= 0), the extensions given, then the image descriptor of width x height.
std::string Gif(int width, int height, int tableBits, const std::string& extensions = {}) {
  // The screen is 16 x 16 while the images asked for have other sizes, so a reader that takes the
  // screen size for the image size fails. The strings with zero bytes need their explicit lengths,
  // or they would end at the first zero.
  std::string gif = "GIF89a";
  gif += std::string("\x10\x00\x10\x00", 4);
  // The top bit says that a colour table follows and the low three bits give its size, so
  // tableBits may run from 0 to 7.
  gif += static_cast<char>(tableBits >= 0 ? 0x80 | tableBits : 0);
  gif += std::string("\x00\x00", 2);
  // Three bytes per entry: 7 gives 256 entries or 768 bytes, 0 gives 2 entries or 6 bytes.
  if (tableBits >= 0) gif += std::string(3u << (tableBits + 1), '\x7f');
  gif += extensions;
  gif += '\x2c';
  gif += std::string("\x00\x00\x00\x00", 4);
  // Low byte first: 368 is 0x170 and is written as 70 01. Widths and heights above 255 show
  // whether the reader uses both bytes.
  gif += static_cast<char>(width & 255);
  gif += static_cast<char>(width >> 8);
  gif += static_cast<char>(height & 255);
  gif += static_cast<char>(height >> 8);
  gif += '\x00';
  // The smallest image data: a code size, one sub-block of two bytes, its zero terminator and the
  // trailer.
  gif += std::string("\x02\x02\x44\x01\x00\x3b", 6);
  return gif;
}

// A comment extension with one sub-block. The length is a single byte, so size must be between 1
// and 255; the final zero ends the chain of sub-blocks.
std::string Comment(std::size_t size) { return std::string("\x21\xfe", 2) + static_cast<char>(size) + std::string(size, 'c') + '\0'; }

TEST(ReadGifImageSize, WalksToTheFirstImage) {
  const fs::path dir = tamrel::testing::MakeTempDir("gif");
  struct Case {
    const char* what;
    std::string bytes;
    bool found;
    int width;
    int height;
  };
  // The table starts at byte 13 and is 768 bytes long, so cutting this file at 100 bytes ends it
  // inside the table.
  const std::string full = Gif(368, 24, 7, Comment(200));
  // The cut at 18 bytes keeps the image separator and position but loses the size. In the
  // unfinished comment, the length byte c8 promises 200 bytes and five follow.
  const Case cases[] = {
      {"colour table of 256 entries", Gif(368, 24, 7), true, 368, 24},
      {"no colour table", Gif(300, 20, -1), true, 300, 20},
      {"comment of 200 bytes", Gif(368, 24, 1, Comment(200)), true, 368, 24},
      {"two extensions", Gif(640, 256, 0, Comment(1) + Comment(255)), true, 640, 256},
      {"trailer before any image", std::string("GIF89a\x10\x00\x10\x00\x00\x00\x00\x3b", 14), false, 0, 0},
      {"unknown block", std::string("GIF89a\x10\x00\x10\x00\x00\x00\x00\x99", 14), false, 0, 0},
      // The file ends inside the comment's sub-block, or before its terminator.
      {"end inside an extension", std::string("GIF89a\x10\x00\x10\x00\x00\x00\x00\x21\xfe\xc8", 16) + "short", false, 0, 0},
      {"end after an extension label", std::string("GIF89a\x10\x00\x10\x00\x00\x00\x00\x21\xfe", 15), false, 0, 0},
      {"end inside the colour table", full.substr(0, 100), false, 0, 0},
      {"end inside the image descriptor", Gif(368, 24, -1).substr(0, 18), false, 0, 0},
      {"empty file", "", false, 0, 0},
  };
  for (const Case& c : cases) {
    const fs::path path = dir / "top.gif";
    WriteFile(path, c.bytes);
    // Starting from -1 keeps an output that was never written from passing as a size. After a
    // failed read the outputs are not checked, so the zeros in those rows stand for nothing.
    int width = -1;
    int height = -1;
    EXPECT_EQ(ReadGifImageSize(path.string(), &width, &height), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(width, c.width) << c.what;
      EXPECT_EQ(height, c.height) << c.what;
    }
  }
  int w = 0;
  int h = 0;
  EXPECT_FALSE(ReadGifImageSize((dir / "missing.gif").string(), &w, &h));
  EXPECT_FALSE(ReadGifImageSize("", &w, &h));
}

// Follows the shipped picture through the scaling, then checks that a failure leaves the last
// measurement in place.
TEST_F(PageTest, FrameImageGivesTheFrameSize) {
  CWebPageGenerator page(m_site.installFolder, nullptr, 80);
  page.m_framePath = "dynamicindex/images";
  const std::string path = Web("x.html").string();
  ASSERT_TRUE(page.MeasureFrameImage(path));  // the shipped top.gif, 368 x 24
  EXPECT_EQ(page.m_frameImageWidth, 368);
  EXPECT_EQ(page.m_frameImageHeight, 24);
  // The picture's height serves as the border thickness, and the frame is the capture width plus a
  // border on either side: 368 is 320 + 2 * 24.
  EXPECT_EQ(page.m_frameSize, 24);
  EXPECT_EQ(page.m_frameWidth, 368);
  // Twice the capture width doubles the border: 24 * 640 / 320 is 48, and 640 + 2 * 48 is 736.
  page.m_captureWidth = 640;
  ASSERT_TRUE(page.MeasureFrameImage(path));
  EXPECT_EQ(page.m_frameSize, 48);
  EXPECT_EQ(page.m_frameWidth, 736);
  page.m_framePath = "nowhere";
  EXPECT_FALSE(page.MeasureFrameImage(path));
  // The size measured before is still there, so callers must go by the return value and not by
  // these fields.
  EXPECT_EQ(page.m_frameSize, 48);
  EXPECT_FALSE(page.MeasureFrameImage(""));
}

// Semicolons separate the fields of the page info, so a title may not contain a bare one. A quote
// becomes backslash and dot, a semicolon backslash and comma. Were backslashes doubled last, those
// new ones would be doubled too, and a quote would look the same as a typed backslash and dot.
TEST(EscapePageInfoTitle, DoublesTheBackslashFirst) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"say \"hi\"", "say \\.hi\\."},
      {"a;b", "a\\,b"},
      {"a\\b", "a\\\\b"},
      {"\";\\", "\\.\\,\\\\"},
      // A title holding what the escape writes decodes back to itself.
      {"\\.", "\\\\."},
      {"\\,", "\\\\,"},
  };
  for (const auto& [title, escaped] : cases) EXPECT_EQ(EscapePageInfoTitle(title), escaped) << title;
}

TEST_F(PageTest, FramePeriodDefaultHoldsTheCeiling) {
  CWebPageGenerator page(m_site.installFolder, nullptr, 80);
  // The period is 77000 divided by the ceiling, kept between 33 and 1000: 1000 gives 77, 10 would
  // give 7700 and is cut to 1000, 5000 would give 15 and is raised to 33. Zero and negative
  // ceilings count as 128, which gives 601.
  const std::pair<int, int> cases[] = {{128, 601}, {0, 601}, {-5, 601}, {1000, 77}, {10, 1000}, {5000, 33}};
  for (const auto& [ceiling, period] : cases) {
    page.m_bandwidthCeiling = ceiling;
    EXPECT_EQ(page.DefaultFramePeriod(), period) << ceiling;
  }
}

// Pins the applet snippet row by row, since it is text for users to paste into pages of their own.
TEST_F(PageTest, AppletSnippetRows) {
  CSourceNode* camera = AddCamera("Cam", false);
  // Both values lie outside the accepted range: the snippet below shows compression 140 cut to 100
  // and period 10 raised to 33.
  SetNodeDword(*camera, "Compression Rate", 140);
  SetNodeDword(*camera, "Period", 10);
  SetProductText("\\Dynamic DNS", "Host Name", "mycam");
  SetProductText("\\Dynamic DNS", "Domain", "example.net");
  CWebPageGenerator page(m_site.installFolder, camera, 8080);
  EXPECT_EQ(page.m_urlPrefix, "http://mycam.example.net:8080");
  // The preview leaves the port out, though the prefix carries it.
  EXPECT_EQ(page.UrlPreview("newwebpage"), "http://mycam.example.net/newwebpage.html");
  {
    // No domain stored: the host name alone, no lone dot.
    SetProductText("\\Dynamic DNS", "Domain", "");
    CWebPageGenerator bare(m_site.installFolder, camera, 8080);
    EXPECT_EQ(bare.m_urlPrefix, "http://mycam:8080");
    EXPECT_EQ(bare.UrlPreview("newwebpage"), "http://mycam/newwebpage.html");
  }
  page.m_deviceNumber = 21;
  page.m_inputIndex = 2;

  // The stored domain is empty by now, yet this generator still writes the full host name: the
  // prefix was fixed when it was constructed.
  const std::string video = page.BuildAppletHtml({"352", "288", false, 8});
  EXPECT_EQ(video,
            "<applet archive=Quorvex.jar codebase=\"http://mycam.example.net:8080/quorvex\" code=QuorCAM.class "
            "name=Quorvex width=352 height=288>\r\n"
            "    <param name=cabbase value=\"Quorvex.cab\">\r\n"
            "    <param name=SERVER_NAME value=\"\">\r\n"
            "    <param name=IMAGE_TYPE value=\"JPEG\">\r\n"
            "    <param name=COMPRESSION value=\"100\">\r\n"
            "    <param name=CGI_BASE value=\"/cgi\">\r\n"
            "    <param name=CGI_NAME value=\"nph-still.exe?-video+2\">\r\n"
            "    <param name=SERVER_PERIOD value=\"33\">\r\n"
            "    <param name=CAPTION_X value=\"0\">\r\n"
            "    <param name=CAPTION_Y value=\"0\">\r\n"
            "    <param name=LTIME_X value=\"0\">\r\n"
            "    <param name=LTIME_Y value=\"0\">\r\n"
            "    <param name=CTIME_X value=\"5\">\r\n"
            "    <param name=CTIME_Y value=\"12\">\r\n"
            "    <param name=DEVICE value=\"21\">\r\n"
            "    <param name=PRIVACY value=\"0\">\r\n"
            "    <param name=SERVER_DESCRIPTION value=\"Web Video\">\r\n"
            "</applet>\r\n");
  const std::string audio = page.BuildAppletHtml({"352", "288", true, 4});
  std::size_t rows = 0;
  for (std::size_t at = audio.find("\r\n"); at != std::string::npos; at = audio.find("\r\n", at + 2)) ++rows;
  // Two rows more than the 18 of the video snippet; the sound address is one of them.
  EXPECT_EQ(rows, 20u);
  // Searching backwards from position 0 can match only at the start, so this is a test of how the
  // snippet begins.
  EXPECT_EQ(audio.rfind("<applet archive=Quorvex_av.jar codebase=\"http://mycam.example.net:8080/quorvex\" "
                        "code=QuorvexAVideo.class", 0),
            0u);
  EXPECT_NE(audio.find("    <param name=cabbase value=\"Quorvex_av.cab\">\r\n"), std::string::npos);
  EXPECT_NE(audio.find("    <param name=AUDIO_CGI_NAME value=\"nph-sound.exe?-encode4\">\r\n"), std::string::npos);

  // Without a host name the codebase is the server's own; without a node the defaults hold.
  SetProductText("\\Dynamic DNS", "Host Name", "_unset");
  // Switching the admin information off turns PRIVACY from 0 to 1.
  SetProductText("", "ShowAdminInfo", "0");
  CWebPageGenerator bare(m_site.installFolder, nullptr, 80);
  EXPECT_EQ(bare.m_urlPrefix, "");
  const std::string plain = bare.BuildAppletHtml({"320", "240", false, 2});
  EXPECT_NE(plain.find("codebase=\"/quorvex\""), std::string::npos);
  EXPECT_NE(plain.find("COMPRESSION value=\"1\""), std::string::npos);
  EXPECT_NE(plain.find("SERVER_PERIOD value=\"33\""), std::string::npos);
  EXPECT_NE(plain.find("PRIVACY value=\"1\""), std::string::npos);
}

// Holds one camera and fills a generator the way the dialog does, so each test changes only what
// it is about.
class GeneratePageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    m_camera = AddCamera("Porch", true);
    SetNodeDword(*m_camera, "Compression Rate", 80);
  }
  // The New Web Page dialog's page for the camera.
  CWebPageGenerator NewPage(const std::string& name, const std::string& title) {
    // PrepareCreatePage has to run before the assignments below, so that the values chosen here
    // are the ones that stand. m_camera is read here and is null until SetUp has run.
    CWebPageGenerator page(m_site.installFolder, m_camera, 80);
    PrepareCreatePage(page, m_site.settings, 21, 1, {352, 288}, m_camera->m_name);
    page.m_pageName = name;
    page.m_title = title;
    page.m_audio = true;
    page.m_audioQuality = 4;
    page.m_framePeriod = 200;
    page.m_cgiParams = "-video+0";
    return page;
  }
  CSourceNode* m_camera = nullptr;
};

TEST_F(GeneratePageTest, NewWebPage) {
  CWebPageGenerator page = NewPage("porch", "Porch & garden");
  ASSERT_TRUE(page.GeneratePage(true));
  // No file under this working name may stay beside the finished page.
  EXPECT_FALSE(fs::exists(Web("porch.htm_")));
  ExpectGolden(Page("porch.html"), "newwebpage-porch.html");
  EXPECT_EQ(CheckHtml(Web("porch.html")).complaints, "");
  // The title is kept as typed, with a bare ampersand; HTML escaping belongs to the page and not
  // to this field. The capture size, the sound switch and the sound quality follow it.
  EXPECT_EQ(page.m_pageInfo, "NM:Porch & garden;WD:352;HT:288;UA:1;AQ:4");
  // The frame is the shipped top.gif scaled to the capture width.
  EXPECT_EQ(page.m_frameSize, 26);
  EXPECT_EQ(page.m_frameWidth, 404);
}

// Takes away one needed file at a time and expects the page that stood there before to survive
// unchanged.
TEST_F(GeneratePageTest, FailuresWriteNoPage) {
  struct Case {
    const char* what;
    std::string remove;
  };
  const Case cases[] = {
      {"frame template missing", "programs/templates/main.tpl"},
      {"body template missing", "programs/templates/framedapplet.tpl"},
      {"frame picture missing", "webcast/dynamicindex/images/top.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = m_install / c.remove;
    const std::string saved = ReadFile(file);
    fs::remove(file);
    WriteFile(Web("porch.html"), "the page as it was\n");
    CWebPageGenerator page = NewPage("porch", "Porch");
    EXPECT_FALSE(page.GeneratePage(true));
    EXPECT_EQ(Page("porch.html"), "the page as it was\n");
    EXPECT_FALSE(fs::exists(Web("porch.htm_")));
    // The file goes back before the next round, so that each case fails for its own missing file
    // alone. The checks above are EXPECT, which lets a failed one still reach this line.
    WriteFile(file, saved);
  }
}

TEST_F(PageTest, SourcePagesForEveryCameraOfTheDevice) {
  CSourceNode* first = AddCamera("First", true);
  AddCamera("Second", false);
  SetNodeDword(*first, "Period", 150);
  CMediaSourceNode other("other", 2, kNodeMediaSource, 2);
  // A third camera on device 22 shares the list with the two on device 21, to show that only the
  // requested device's pages are written.
  other.m_captureDevice = 22;
  const CSourceNode* elsewhere = other.AddChild(std::make_unique<CSwitchNode>("Elsewhere", 4, kNodeVideoInput, 1, nullptr));
  m_cameras.push_back(elsewhere);
  m_site.settings.audioRate = 8;
  // Only one size is given for the list, so it applies to the first camera.
  WriteSourcePages(m_site, 21, m_cameras, {{640, 480}}, 128);
  for (const char* name : {"cam0av", "cam0vo", "cam1av", "cam1vo"}) {
    EXPECT_TRUE(fs::exists(Web(std::string("dynamicindex/") + name + ".html"))) << name;
  }
  // Pages are numbered by position in the whole list, so the camera on the other device would be
  // number 2.
  EXPECT_FALSE(fs::exists(Web("dynamicindex/cam2av.html")));
  ExpectGolden(Page("dynamicindex/cam0av.html"), "cam0av.html");
  ExpectGolden(Page("dynamicindex/cam1vo.html"), "cam1vo.html");
  for (const char* name : {"dynamicindex/cam0av.html", "dynamicindex/cam1vo.html"}) {
    EXPECT_EQ(CheckHtml(Web(name)).complaints, "") << name;
  }
  const std::string av = Page("dynamicindex/cam0av.html");
  EXPECT_NE(av.find("<param name=\"SERVER_PERIOD\" value=\"150\">"), std::string::npos);
  EXPECT_NE(av.find("width=\"640\" height=\"480\""), std::string::npos);
  EXPECT_NE(av.find("<a href=\"../index.html\">Index</a>"), std::string::npos);
  // The second camera's size is unknown: the default, and the default period (77000 / 128).
  const std::string vo = Page("dynamicindex/cam1vo.html");
  EXPECT_NE(vo.find("width=\"320\" height=\"240\""), std::string::npos);
  EXPECT_NE(vo.find("<param name=\"SERVER_PERIOD\" value=\"601\">"), std::string::npos);
  EXPECT_NE(vo.find("code=\"QuorCAM.class\""), std::string::npos);

  // Each camera its own picture: the still a browser loads names the device as well as the
  // input; the applet's parameters keep the input alone (DEVICE names the device).
  WriteSourcePages(m_site, 22, m_cameras, {}, 128);
  struct Picture {
    const char* page;
    const char* still;
    const char* applet;
  };
  // The first and third camera are both input 0, so their stills differ only by the device number.
  const Picture pictures[] = {
      {"dynamicindex/cam0av.html", "/cgi/nph-still.exe?-device+21+-video+0", "nph-still.exe?-video+0"},
      {"dynamicindex/cam1vo.html", "/cgi/nph-still.exe?-device+21+-video+1", "nph-still.exe?-video+1"},
      {"dynamicindex/cam2vo.html", "/cgi/nph-still.exe?-device+22+-video+0", "nph-still.exe?-video+0"},
  };
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.page);
    EXPECT_EQ(CheckHtml(Web(p.page), "string(//img[@class='still']/@src)").value, p.still);
    EXPECT_EQ(CheckHtml(Web(p.page), "string(//param[@name='CGI_NAME']/@value)").value, p.applet);
  }
}

// Texts a user can type or a camera can be named, wherever they stand in the pages.
TEST_F(PageTest, HostileTitlesAreEscapedEverywhere) {
  // Each title is risky for a different layer: quotes and tags for HTML, an entity already written
  // out, shell characters, bytes beyond ASCII, sheer length, the page info's own separators, and
  // references of the template language.
  const std::vector<std::string> titles = {
      "He said \"stop\"",
      "<script>alert('x')</script>",
      "Tom & Jerry &amp; co",
      "$HOME $(id) `id`",
      "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xc3\x9c",
      std::string(256, 'W'),
      "semi;colon\\back\"slash",
      "%!HTMLTitle!% %!CGIParams!%",
  };
  for (const std::string& title : titles) {
    SCOPED_TRACE(title.substr(0, 40));
    // The list holds plain pointers to camera nodes, so it is emptied before the source is
    // replaced. Each title then starts with exactly two cameras, at positions 0 and 1.
    m_cameras.clear();
    m_source = std::make_unique<CMediaSourceNode>("src", 2, kNodeMediaSource, 1);
    m_source->m_captureDevice = 21;
    AddCamera(title, true);
    AddCamera("Second " + title, true);
    ASSERT_EQ(WriteDynamicIndex(IndexInput(), {}), DynamicIndexResult::Written);
    WriteSourcePages(m_site, 21, m_cameras, {}, 128);
    CWebPageGenerator page(m_site.installFolder, m_cameras[0], 80);
    PrepareCreatePage(page, m_site.settings, 21, 1, {320, 240}, title);
    page.m_pageName = "hostile";
    page.m_title = title;
    ASSERT_TRUE(page.GeneratePage(true));

    // The query returns text with its entities decoded, so the right result is the title exactly
    // as typed. The parentheses make [1] pick the first name in the whole document, not the first
    // within each parent.
    const HtmlCheck index = CheckHtml(Web("index.html"), "string((//div[@class='camname'])[1])");
    EXPECT_EQ(index.complaints, "");
    EXPECT_EQ(index.value, title);
    EXPECT_EQ(CheckHtml(Web("index.html"), "string((//div[@class='camname'])[2])").value, "Second " + title);
    for (const char* name : {"dynamicindex/cam0av.html", "dynamicindex/cam0vo.html", "hostile.html"}) {
      SCOPED_TRACE(name);
      const HtmlCheck titled = CheckHtml(Web(name), "string(//title)");
      EXPECT_EQ(titled.complaints, "");
      EXPECT_EQ(titled.value, title);
      EXPECT_EQ(CheckHtml(Web(name), "string(//p[@class='caption'])").value, title);
      // Parsing undoes the HTML escaping but not the page info's own, hence the comparison with
      // the escaped title. The value is cut to that length because further fields follow.
      EXPECT_EQ(CheckHtml(Web(name), "string(//param[@name='PAGE_INFO']/@value)").value.substr(0, 3 + EscapePageInfoTitle(title).size()),
                "NM:" + EscapePageInfoTitle(title));
    }
    // Searches the raw file, since a parsed value would show the tag even when it is properly
    // escaped.
    EXPECT_EQ(Page("index.html").find("<script>alert"), std::string::npos);
  }
}

}  // namespace
