// The camera catalogue: profile-file rules, choice lists, the camera section of a type, the
// dialog's first choices from stored values, its enable rules and the request path OK builds.
#include "capture/netcam/NetCamCameraType.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "capture/netcam/ProfileFile.h"

namespace {

// One text exercises every parsing rule, so the expectations depend on each other's lines; a key
// added above must also appear in the KeyNames list.
TEST(ProfileFile, ReadsByTheWindowsProfileRules) {
  ProfileFile ini;
  // The text opens with a UTF-8 byte order mark and mixes CRLF with bare LF. Both must end a line,
  // and no carriage return may stay at the end of a value.
  ini.Parse(
      "\xEF\xBB\xBF"
      "orphan=before any section\r\n"
      "; a comment\r\n"
      "  [ Camera Types ]  trailing text\r\n"
      "  First Camera =  Generic MJPEG  \r\n"
      "# another comment\r\n"
      "second=\"  quoted value  \"\r\n"
      "single='x'\r\n"
      "bare line\r\n"
      "first camera=shadowed by the first key\r\n"
      "empty=\r\n"
      "\r\n"
      "[camera types]\r\n"
      "late=the first section of a name wins\r\n"
      "[Numbers]\n"
      "plain=42\nsigned= -7 cameras\nnone=abc\nhuge=99999999999\n");
  EXPECT_TRUE(ini.HasSection("CAMERA TYPES"));
  // Names match without regard to case, blanks around name and value are dropped, and the first of
  // two equal keys wins, so the later "first camera" line is never returned.
  EXPECT_EQ(ini.GetString("camera types", "FIRST CAMERA", "d"), "Generic MJPEG");
  // Quotes keep the blanks inside them; only the pair of quotes itself is removed.
  EXPECT_EQ(ini.GetString("Camera Types", "second", "d"), "  quoted value  ");
  EXPECT_EQ(ini.GetString("Camera Types", "single", "d"), "x");
  // A line without "=" counts as a key with an empty value. It yields "" and not the default "d",
  // which is kept for keys that do not exist.
  EXPECT_EQ(ini.GetString("Camera Types", "bare line", "d"), "");
  EXPECT_EQ(ini.GetString("Camera Types", "empty", "d"), "");
  // The second "[camera types]" is the same name in another case. Its keys are not merged into the
  // first section, so "late" falls back to the default.
  EXPECT_EQ(ini.GetString("Camera Types", "late", "d"), "d");
  EXPECT_EQ(ini.GetString("Camera Types", "orphan", "d"), "d");
  EXPECT_EQ(ini.GetString("Camera Types", "a comment", "d"), "d");
  // The last argument limits the result: "Generic MJPEG" cut to 7 characters is "Generic", with no
  // place taken off for a terminating zero.
  EXPECT_EQ(ini.GetString("Camera Types", "First Camera", "", 7), "Generic");
  // Names come in file order and in the file's spelling, with a repeated key listed once and
  // comments left out.
  EXPECT_EQ(ini.KeyNames("Camera Types"),
            (std::vector<std::string>{"First Camera", "second", "single", "bare line", "empty"}));
  EXPECT_TRUE(ini.KeyNames("missing").empty());
  EXPECT_EQ(ini.GetInt("Numbers", "plain", -1), 42);
  EXPECT_EQ(ini.GetInt("Numbers", "signed", -1), -7);
  // Text that does not start with a number reads as 0. The default -1 is returned only when the
  // key is missing, as the last GetInt here shows.
  EXPECT_EQ(ini.GetInt("Numbers", "none", -1), 0);
  // 99999999999 does not fit in 32 bits and is held at the largest int instead of wrapping.
  EXPECT_EQ(ini.GetInt("Numbers", "huge", -1), 2147483647);
  EXPECT_EQ(ini.GetInt("Numbers", "missing", -1), -1);
  // A failed Load also drops what was parsed before, so a caller that ignores the result finds no
  // sections rather than stale ones.
  EXPECT_FALSE(ini.Load("/nonexistent/netcams.ini"));
  EXPECT_FALSE(ini.HasSection("Numbers"));
}

// An entry without "(" is skipped and parsing goes on, but an empty entry ends the list:
// "a(1)::b(2)" yields only a, and a leading colon yields nothing. The name stops at the first "(",
// so "x(res=1(2)" has the value "res=1(2", while the surplus ")" of "b(2))" is dropped.
TEST(ChoiceList, EntriesEndAtAnEmptyOneAndNeedAParenthesis) {
  struct Case {
    const char* text;
    std::vector<NetCamChoice> list;
  };
  const Case cases[] = {
      {"Small 320x240(320x240):Large 640x480(640x480)",
       {{"Small 320x240", "320x240"}, {"Large 640x480", "640x480"}}},
      {"a(1):no parenthesis:b(2))", {{"a", "1"}, {"b", "2"}}},
      {"a(1)::b(2)", {{"a", "1"}}},
      {":a(1)", {}},
      {"a(1):", {{"a", "1"}}},
      {"Custom(%CUSTOM%)", {{"Custom", "%CUSTOM%"}}},
      {"x(res=1(2)", {{"x", "res=1(2"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseChoiceList(c.text), c.list);
  }
}

// Two sections share type 1 and subtype 257, so the tests can tell which one is chosen. Key d
// names a section that does not exist and e one without URIFormat; neither may stop the search or
// load.
constexpr char kCatalogue[] =
    "[Camera Types]\n"
    "a=Generic\n"
    "b=Other\n"
    "c=Generic Again\n"
    "d=Missing Section\n"
    "e=No Template\n"
    "[Generic]\nType=1\nSubType=257\nURIFormat=/old\n"
    "[Other]\nType=2\nSubType=257\nURIFormat=/other\n"
    "[Generic Again]\nType=1\nSubType=257\n"
    "URIFormat=/video.cgi?%S%&%Q%&%G%\n"
    "Size=320x240(resolution=320x240):640x480(resolution=640x480):Custom(%CUSTOM%)\n"
    "Quality=Low(compression=60):Typed(%CUSTOM%)\n"
    "Gray=color=gray:color=rgb\n"
    "SizeFormat=resolution=%CW%x%CH%\n"
    "QualityFormat=compression=%CQ%\n"
    "[No Template]\nType=5\nSubType=5\n";

// Both custom entries stand last in their lists, so the tests below mean the typed size by index 2
// and the typed quality by index 1.
NetCamCameraType Generic() {
  ProfileFile ini;
  ini.Parse(kCatalogue);
  return LoadCameraType(ini, 1, 257);
}

TEST(CameraType, TheLastMatchingSectionWithATemplateIsChosen) {
  const NetCamCameraType type = Generic();
  ASSERT_TRUE(type.loaded);
  EXPECT_EQ(type.section, "Generic Again");
  EXPECT_EQ(type.sizes.size(), 3u);
  EXPECT_EQ(type.qualities.size(), 2u);
  // The Gray line is split at its colon: the part before it is sent with the gray box checked, the
  // part after it with the box unchecked.
  EXPECT_TRUE(type.hasGray);
  EXPECT_EQ(type.grayOn, "color=gray");
  EXPECT_EQ(type.grayOff, "color=rgb");

  ProfileFile ini;
  ini.Parse(kCatalogue);
  EXPECT_EQ(LoadCameraType(ini, 2, 257).uriFormat, "/other");
  EXPECT_FALSE(LoadCameraType(ini, 5, 5).loaded);    // no URIFormat
  EXPECT_FALSE(LoadCameraType(ini, 9, 9).loaded);    // no section of that type
  EXPECT_FALSE(LoadCameraType(ini, 0xFFFFFFFF, 0xFFFFFFFF).loaded);  // -1 of a missing Type never matches an unread camera
  // Parsing again replaces the earlier catalogue. If its sections stayed, type 1 with subtype 257
  // would still load here.
  ini.Parse("[Other]\nType=1\nSubType=257\nURIFormat=/x\n");
  EXPECT_FALSE(LoadCameraType(ini, 1, 257).loaded);  // no "Camera Types"
}

// A stored choice is either the value text of a preset or a "|" followed by what was typed. This
// test covers the way back from that text to a list index and the contents of the edits.
TEST(CameraType, StoredChoicesSelectTheirEntries) {
  const NetCamCameraType type = Generic();
  struct Case {
    NetCamStoredChoices stored;
    int size;
    std::string width, height;
    int quality;
    std::string qualityText;
    bool gray;
  };
  // "|352|288" picks the custom size, index 2, and splits into 352 and 288; "|352" picks it too
  // and leaves the height empty. Unknown text falls back to entry 0 with empty edits. The gray
  // text is compared with its case, so "COLOR=GRAY" leaves the box unchecked.
  const Case cases[] = {
      {{"|352|288", "|75", "color=gray"}, 2, "352", "288", 1, "75", true},
      {{"resolution=640x480", "compression=60", "color=rgb"}, 1, "", "", 0, "", false},
      {{"unknown", "unknown", ""}, 0, "", "", 0, "", false},
      {{"|352", "|", "COLOR=GRAY"}, 2, "352", "", 1, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.uriSize);
    const NetCamChoices choices = InitialChoices(type, c.stored);
    EXPECT_EQ(choices.size, c.size);
    EXPECT_EQ(choices.width, c.width);
    EXPECT_EQ(choices.height, c.height);
    EXPECT_EQ(choices.quality, c.quality);
    EXPECT_EQ(choices.qualityText, c.qualityText);
    EXPECT_EQ(choices.gray, c.gray);
  }
}

TEST(CameraType, CustomEntriesEnableTheirEditsAndOkNeedsDigits) {
  NetCamCameraType type = Generic();
  // The fields are size index, width, height, quality index, quality text and gray, in that order;
  // the braced choices in later tests rely on it.
  NetCamChoices choices{2, "352", "288", 1, "75", false};
  NetCamControlState state = ControlState(type, choices);
  EXPECT_TRUE(state.sizeEdits);
  EXPECT_TRUE(state.qualityEdit);
  EXPECT_TRUE(state.ok);
  // Each row spoils one field and leaves the others valid, so every typed field must be able to
  // switch OK off by itself, whether it is empty or holds a letter or a blank.
  for (const auto& [w, h, q] : {std::tuple{"", "288", "75"}, {"352", "28x", "75"}, {"352", "288", ""}, {"3 52", "288", "75"}}) {
    SCOPED_TRACE(std::string(w) + "/" + h + "/" + q);
    EXPECT_FALSE(ControlState(type, {2, w, h, 1, q, false}).ok);
  }
  // With presets chosen the empty edits do not count, so OK stays on.
  state = ControlState(type, {0, "", "", 0, "", false});
  EXPECT_FALSE(state.sizeEdits);
  EXPECT_FALSE(state.qualityEdit);
  EXPECT_TRUE(state.ok);
  // A size list whose only entry is the custom one keeps the edits off.
  type.sizes = {{"Custom", kCustomChoice}};
  // Index 0 is the custom entry here, yet OK is allowed with nothing typed: numbers are asked for
  // only when the edits can be used.
  state = ControlState(type, {0, "", "", 0, "", false});
  EXPECT_FALSE(state.sizeEdits);
  EXPECT_TRUE(state.ok);
  EXPECT_FALSE(ControlState(NetCamCameraType{}, {}).ok);
}

// BuildSettings yields both the finished path and the texts that InitialChoices reads back when
// the dialog opens again, so the two formats must change together.
TEST(CameraType, OkBuildsTheRequestPathAndTheStoredChoices) {
  const NetCamCameraType type = Generic();
  struct Case {
    NetCamChoices choices;
    std::string uri, uriSize, uriQuality, uriGray;
    int width, height;
  };
  // In the first row 352 and 288 fill "resolution=%CW%x%CH%", and the result replaces %S% in the
  // URIFormat; 75 reaches %Q% through "compression=%CQ%" in the same way. In the last row the
  // typed 9 and 9 are ignored because a preset is selected.
  const Case cases[] = {
      {{2, "352", "288", 1, "75", true},
       "/video.cgi?resolution=352x288&compression=75&color=gray", "|352|288", "|75", "color=gray", 352, 288},
      {{1, "", "", 0, "", false},
       "/video.cgi?resolution=640x480&compression=60&color=rgb", "resolution=640x480", "compression=60", "color=rgb", 640, 480},
      {{0, "9", "9", 0, "", false},
       "/video.cgi?resolution=320x240&compression=60&color=rgb", "resolution=320x240", "compression=60", "color=rgb", 320, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const std::optional<NetCamSettings> s = BuildSettings(type, c.choices);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->uri, c.uri);
    EXPECT_EQ(s->stored.uriSize, c.uriSize);
    EXPECT_EQ(s->stored.uriQuality, c.uriQuality);
    EXPECT_EQ(s->stored.uriGray, c.uriGray);
    EXPECT_EQ(s->width, c.width);
    EXPECT_EQ(s->height, c.height);
  }
  // Typed text that could end the request line or add a parameter is refused.
  EXPECT_FALSE(BuildSettings(type, {2, "352\r\nX: y", "288", 0, "", false}));
  EXPECT_FALSE(BuildSettings(type, {2, "352", "288", 1, "7&admin=1", false}));
  // Index 7 lies past the three sizes and gives no settings.
  EXPECT_FALSE(BuildSettings(type, {7, "", "", 0, "", false}));
  EXPECT_FALSE(BuildSettings(NetCamCameraType{}, {}));
  // A substituted value is never searched for placeholders again.
  NetCamCameraType odd = type;
  odd.sizes = {{"640x480", "%Q%"}};
  // The chosen value "%Q%" lands in the place of %S% and stays as it is, while the template's own
  // %Q% becomes compression=60. A second pass over the result would replace both.
  EXPECT_EQ(BuildSettings(odd, {0, "", "", 0, "", false})->uri, "/video.cgi?%Q%&compression=60&color=rgb");
}

// The size must start the name, with "x" or "X" between two positive numbers; text after it is
// allowed, text before it is not. When any part fails, both results are -1, never just one of
// them.
TEST(CameraType, PresetNamesGiveThePictureSize) {
  struct Case {
    const char* name;
    int width, height;
  };
  // 8192 is still accepted while 99999 is refused, so there is an upper bound as well as the lower
  // one that stops 0.
  const Case cases[] = {{"640x480", 640, 480},   {"1280X720 HD", 1280, 720}, {"Large 640x480", -1, -1},
                        {"640", -1, -1},         {"640x", -1, -1},           {"0x480", -1, -1},
                        {"99999x480", -1, -1},   {"8192x8192", 8192, 8192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at 0 shows that the failing cases really write -1 and do not just leave the
    // variables alone.
    int w = 0, h = 0;
    PresetPictureSize(c.name, &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
}

// The catalogue the installation ships: every camera type it names loads, and its first
// choices make a request path with nothing left to fill in.
TEST(CameraType, TheShippedCatalogueDescribesEveryTypeItNames) {
  ProfileFile ini;
  ASSERT_TRUE(ini.Load((tamrel::testing::SourceDir() / "install/programs/netcams.ini").string()));
  const std::vector<std::string> keys = ini.KeyNames(kCameraTypesSection);
  // Without this check an empty or unread key list would skip the loop and let the test pass.
  ASSERT_GE(keys.size(), 2u);
  for (const std::string& key : keys) {
    const std::string section = ini.GetString(kCameraTypesSection, key, "");
    SCOPED_TRACE(section);
    EXPECT_FALSE(ini.GetString(section, "Name", "").empty());
    const int typeNumber = ini.GetInt(section, "Type", -1);
    const int subtype = ini.GetInt(section, "SubType", -1);
    const NetCamCameraType type =
        LoadCameraType(ini, static_cast<std::uint32_t>(typeNumber), static_cast<std::uint32_t>(subtype));
    ASSERT_TRUE(type.loaded);
    // The last match wins, so this also fails when two listed sections share a type and subtype
    // and the earlier one could never be reached.
    EXPECT_EQ(type.section, section);
    // Empty stored choices stand for a camera that was never configured.
    NetCamChoices choices = InitialChoices(type, {});
    const std::optional<NetCamSettings> settings = BuildSettings(type, choices);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->uri.find('%'), std::string::npos) << settings->uri;
    for (const NetCamChoice& size : type.sizes) {
      // The size of a custom entry is typed by the user, so its name need not hold one.
      if (size.IsCustom()) continue;
      int w = 0, h = 0;
      PresetPictureSize(size.name, &w, &h);
      EXPECT_GT(w, 0) << size.name;
      EXPECT_GT(h, 0) << size.name;
    }
  }
}

}  // namespace
