/*
 * Checks the colour scheme from its text form up to live controls. The first tests cover the pure
 * steps: parsing a scheme, transforming a colour, and encoding the map and its cache key. The
 * SchemeStore tests then run the whole cycle against an in-memory store and a real map file,
 * counting bitmap loads to tell a rebuilt map from a cached one. The last test uses the default
 * environment with the product's registry values. The map outlives a single call, so tests use
 * ResetColorMap to imitate a new start.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "ControlsFixture.h"
#include "common/ProductRegistry.h"
#include "console/controls/ColorScheme.h"
#include "console/controls/FlatButton.h"
#include "console/controls/SchemeBitmapButton.h"
#include "platform/ui/Resources.h"
#include "tests/support/TestSupport.h"

namespace {

using controls_test::MemoryScheme;
using controls_test::UseMemoryScheme;

// Takes lightness before saturation, in the order of the struct's fields.
HslColour Hsl(double h, double l, double s) { return HslColour{h, l, s}; }

std::string MapFile(const char* name) {
  return (tamrel::testing::InstallDir() / "programs" / name).string();
}

// Binary mode matters: the map file is raw bytes, and text mode could change them on Windows.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The orange of the skin's caption band and a blue of its logo: one in the band, one not.
constexpr COLORREF kOrange = RGB(242, 160, 40);
// The hues are about 35.6 degrees for the orange and 217 for the blue, against a band of 32 to 46.
constexpr COLORREF kBlue = RGB(47, 111, 214);

// Each channel becomes a factor and an addend, listed as hue, lightness, saturation. "=" is a
// factor of 0 with the value as addend, so "H=230" gives 0 and 230. "*" sets the factor and leaves
// the addend 0, and "+" sets the addend and leaves the factor 1. A channel without a usable clause
// stays at 1 and 0.
TEST(SchemeText, ClausesAsTheyAreRead) {
  struct Case {
    const char* text;
    SchemeTransform expected;
  };
  const Case cases[] = {
      {"H=230, S*0.4, L*1.1", {0, 230, 1.1, 0, 0.4, 0}},
      {"L*1.05,S*0,H=135", {0, 135, 1.05, 0, 0, 0}},  // any order, any separator
      {"H+12 S+-0.25", {1, 12, 1, 0, 1, -0.25}},
      {"H*1, S*1, L*1", {1, 0, 1, 0, 1, 0}},
      {"H= 40", {0, 40, 1, 0, 1, 0}},                 // blanks before the number
      {"H=10, H=20", {0, 10, 1, 0, 1, 0}},            // the first clause of a letter counts
      // Malformed texts leave their channels as drawn.
      {"", {}},
      {"h=230", {}},                                  // the letters are capitals
      {"H", {}},
      {"H-30", {}},                                   // no such operator
      {"H=, S*x, L+", {}},                            // no numbers
      {"H=nan", {}},
      {"X=5, Q*2", {}},
  };
  for (const Case& c : cases) {
    const SchemeTransform t = ParseSchemeText(c.text);
    EXPECT_DOUBLE_EQ(t.hMul, c.expected.hMul) << c.text;
    EXPECT_DOUBLE_EQ(t.hAdd, c.expected.hAdd) << c.text;
    EXPECT_DOUBLE_EQ(t.lMul, c.expected.lMul) << c.text;
    EXPECT_DOUBLE_EQ(t.lAdd, c.expected.lAdd) << c.text;
    EXPECT_DOUBLE_EQ(t.sMul, c.expected.sMul) << c.text;
    EXPECT_DOUBLE_EQ(t.sAdd, c.expected.sAdd) << c.text;
  }
}

// For hue 40, lightness 0.5 and saturation 0.8, the first scheme gives 40 * 0 + 230 = 230, 0.5 *
// 1.1 = 0.55 and 0.8 * 0.4 = 0.32. The band is tested on the incoming hue, and a colour outside it
// comes back untouched with a false result. Results are clamped, not wrapped: "H+400" makes 440,
// which becomes 360, and "H+-100" makes -60, which becomes 0.
TEST(SchemeHsl, TransformsOnlyTheOrangeBandAndClamps) {
  struct Case {
    const char* scheme;
    HslColour in;
    bool applies;
    HslColour out;
  };
  const Case cases[] = {
      {"H=230, S*0.4, L*1.1", Hsl(40, 0.5, 0.8), true, Hsl(230, 0.55, 0.32)},
      {"H=230, S*0.4, L*1.1", Hsl(50, 0.5, 0.8), false, Hsl(50, 0.5, 0.8)},
      {"H=230, S*0.4, L*1.1", Hsl(31.9, 0.5, 0.8), false, Hsl(31.9, 0.5, 0.8)},
      {"H*1, L*1, S*1", Hsl(32, 0.5, 0.8), true, Hsl(32, 0.5, 0.8)},  // both ends belong to the band
      {"H*1, L*1, S*1", Hsl(46, 0.5, 0.8), true, Hsl(46, 0.5, 0.8)},
      {"L*3", Hsl(40, 0.6, 0.5), true, Hsl(40, 1, 0.5)},              // lightness clamps to white
      {"H+400", Hsl(40, 0.6, 0.5), true, Hsl(360, 0.6, 0.5)},         // no wrap-around
      {"H+-100, S+-2", Hsl(40, 0.6, 0.5), true, Hsl(0, 0.6, 0)},
  };
  for (const Case& c : cases) {
    HslColour hsl = c.in;
    EXPECT_EQ(TransformHsl(&hsl, ParseSchemeText(c.scheme)), c.applies) << c.scheme << " " << c.in.h;
    EXPECT_NEAR(hsl.h, c.out.h, 1e-9) << c.scheme;
    EXPECT_NEAR(hsl.l, c.out.l, 1e-9) << c.scheme;
    EXPECT_NEAR(hsl.s, c.out.s, 1e-9) << c.scheme;
  }
}

TEST(SchemeHsl, RgbRoundTripsAndKnownColours) {
  const HslColour panel = RgbToHsl(0xB1E5FC);  // RGB(252, 229, 177): the panel colour
  // The largest channel is red and the spread is 252 - 177 = 75, so the hue is 60 * (229 - 177) /
  // 75 = 41.6, inside the band.
  EXPECT_NEAR(panel.h, 41.6, 0.05);
  EXPECT_NEAR(panel.l, (252 + 177) / 510.0, 1e-9);
  const HslColour grey = RgbToHsl(RGB(128, 128, 128));
  EXPECT_EQ(grey.h, 0);
  EXPECT_EQ(grey.s, 0);
  EXPECT_EQ(HslToRgb(Hsl(0, 0.5, 0)), RGB(128, 128, 128));
  EXPECT_EQ(HslToRgb(Hsl(0, 0.5, 1)), RGB(255, 0, 0));
  EXPECT_EQ(HslToRgb(Hsl(240, 0.5, 1)), RGB(0, 0, 255));
  // At lightness 1 the result is white whatever the hue and saturation are.
  EXPECT_EQ(HslToRgb(Hsl(360, 1, 1)), RGB(255, 255, 255));
  // Exact round trips matter because a scheme that changes nothing must give back the very same
  // colours.
  for (COLORREF c : {RGB(252, 229, 177), RGB(101, 92, 71), RGB(242, 160, 40), RGB(1, 2, 3), RGB(255, 0, 128)})
    EXPECT_EQ(HslToRgb(RgbToHsl(c)), c) << std::hex << c;
}

// A pair takes eight bytes, "from" and then "to", so two pairs make 16. The cache key is the
// scheme text followed by ", B=" and the display depth, and it is compared strictly: a missing
// blank or a missing depth already makes the cache invalid.
TEST(ColourMapFile, PairsAndTheCacheKey) {
  const std::vector<ColourPair> pairs = {{0x00112233, 0x00445566}, {0xB1E5FC, 0x10203040}};
  const std::string bytes = EncodeColourMap(pairs);
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x33);  // little-endian "from" first
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 0x66);
  EXPECT_EQ(DecodeColourMap(bytes), pairs);
  EXPECT_EQ(DecodeColourMap(bytes.substr(0, 12)).size(), 1u);  // a trailing partial pair is dropped
  EXPECT_TRUE(DecodeColourMap("").empty());

  EXPECT_EQ(ColourMapCacheKey("H=230, S*0.4, L*1.1", 24), "H=230, S*0.4, L*1.1, B=24");
  struct Case {
    const char* mapped;
    const char* scheme;
    int depth;
    bool valid;
  };
  const Case cases[] = {
      {"H=230, S*0.4, L*1.1, B=24", "H=230, S*0.4, L*1.1", 24, true},
      {"H=230, S*0.4, L*1.1, B=16", "H=230, S*0.4, L*1.1", 24, false},  // another display depth
      {"H=135, S*0, L*1.05, B=24", "H=230, S*0.4, L*1.1", 24, false},   // another scheme
      {"H=230, S*0.4, L*1.1,B=24", "H=230, S*0.4, L*1.1", 24, false},
      {"H=230, S*0.4, L*1.1, B=", "H=230, S*0.4, L*1.1", 24, false},
      {"", "H=230", 24, false},
      {"H=230, B=32", "H=230", 32, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsColourMapCacheValid(c.mapped, c.scheme, c.depth), c.valid) << c.mapped;
}

TEST(ColourMap, BuiltOverTheArtworkInTheOrderMet) {
  controls_test::EnsureApplication();
  QImage image(3, 2, QImage::Format_RGB32);
  image.setPixel(0, 0, RgbFromColorRef(kOrange));
  image.setPixel(1, 0, RgbFromColorRef(kBlue));
  image.setPixel(2, 0, RgbFromColorRef(kOrange));
  image.setPixel(0, 1, RgbFromColorRef(0xB1E5FC));
  image.setPixel(1, 1, RgbFromColorRef(kOrange));
  image.setPixel(2, 1, RgbFromColorRef(kOrange));
  // The null image stands for a bitmap that could not be loaded and must be passed over. The panel
  // colour is both in the image and in the list of extra colours, yet it may appear only once in
  // the map.
  const auto pairs = BuildColourMap(ParseSchemeText("H=230, S*0.4, L*1.1"), {QImage(), image},
                                    {0xB1E5FC, RGB(101, 92, 71)}, 24);
  ASSERT_EQ(pairs.size(), 3u);  // orange, panel, the dark edge; blue is outside the band
  EXPECT_EQ(pairs[0].from, kOrange);
  EXPECT_EQ(pairs[1].from, 0xB1E5FCu);
  EXPECT_EQ(pairs[2].from, RGB(101, 92, 71));
  HslColour expected = RgbToHsl(kOrange);
  TransformHsl(&expected, ParseSchemeText("H=230, S*0.4, L*1.1"));
  EXPECT_EQ(pairs[0].to, HslToRgb(expected));
  // The target colour is rounded to whole bytes per channel, so its hue can only come close to
  // 230.
  EXPECT_NEAR(RgbToHsl(pairs[0].to).h, 230, 1.5);
}

// Starts each test without a map file, so a cache exists only if the test makes one. Tests change
// scheme_ after its address has been handed over and expect the scheme code to see the new values.
class SchemeStore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tamrel::testing::InstallDir() / "programs");
    scheme_.mapFile = MapFile("cmap.dat");
    std::filesystem::remove(scheme_.mapFile);
    UseMemoryScheme(&scheme_);
  }
  void TearDown() override { ResetColorMap(); }
  MemoryScheme scheme_;
};

TEST_F(SchemeStore, AnEmptySchemeTouchesNoFileAndRecoloursNothing) {
  EXPECT_TRUE(EnsureColorMap());
  EXPECT_EQ(scheme_.bitmapLoads, 0);
  EXPECT_FALSE(std::filesystem::exists(scheme_.mapFile));
  COLORREF c = kOrange;
  RecolourColour(&c);
  EXPECT_EQ(c, kOrange);
  // Not even the cache key may be written when there is no scheme.
  EXPECT_EQ(scheme_.values.count("Colors Mapped"), 0u);
}

TEST_F(SchemeStore, BuildWritesTheCacheAndTheNextStartLoadsIt) {
  scheme_.values["Colors"] = "H=230, S*0.4, L*1.1";
  ASSERT_TRUE(EnsureColorMap());
  // A build reads each theme bitmap exactly once.
  EXPECT_EQ(scheme_.bitmapLoads, static_cast<int>(ThemeBitmapIds().size()));
  EXPECT_EQ(scheme_.values["Colors Mapped"], "H=230, S*0.4, L*1.1, B=24");
  const std::vector<ColourPair> built = CurrentColourMap();
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(ReadAll(scheme_.mapFile), EncodeColourMap(built));
  COLORREF panel = 0xB1E5FC;
  RecolourColour(&panel);
  EXPECT_NEAR(RgbToHsl(panel).h, 230, 1.5);

  // A new start: the cache matches, so no bitmap is read.
  ResetColorMap();
  // Cleared so that the next check counts only the loads of the second start.
  scheme_.bitmapLoads = 0;
  ASSERT_TRUE(EnsureColorMap());
  EXPECT_EQ(scheme_.bitmapLoads, 0);
  EXPECT_EQ(CurrentColourMap(), built);
}

TEST_F(SchemeStore, AStaleCacheIsBuiltAgain) {
  struct Case {
    const char* mapped;
    int depth;
    bool dropFile;
  };
  const Case cases[] = {
      {"H=135, S*0, L*1.05, B=24", 24, false},  // written under another scheme
      {"H=230, S*0.4, L*1.1, B=16", 24, false},  // under another display depth
      {"H=230, S*0.4, L*1.1, B=24", 24, true},   // valid key, file gone
  };
  for (const Case& c : cases) {
    ResetColorMap();
    std::filesystem::remove(scheme_.mapFile);
    {
      std::ofstream stale(scheme_.mapFile, std::ios::binary);
      // One pair that no real build would leave alone in the file, so a map of more than one pair
      // shows that this content was not used.
      stale << EncodeColourMap({{1, 2}});
    }
    if (c.dropFile) std::filesystem::remove(scheme_.mapFile);
    scheme_.values["Colors"] = "H=230, S*0.4, L*1.1";
    scheme_.values["Colors Mapped"] = c.mapped;
    scheme_.depth = c.depth;
    scheme_.bitmapLoads = 0;
    ASSERT_TRUE(EnsureColorMap()) << c.mapped;
    EXPECT_GT(scheme_.bitmapLoads, 0) << c.mapped;
    EXPECT_GT(CurrentColourMap().size(), 1u) << c.mapped;
    EXPECT_EQ(ReadAll(scheme_.mapFile), EncodeColourMap(CurrentColourMap())) << c.mapped;
    // The key is rewritten for the current scheme and depth, so the next start can use the new
    // file.
    EXPECT_EQ(scheme_.values["Colors Mapped"], "H=230, S*0.4, L*1.1, B=24");
  }
}

TEST_F(SchemeStore, AValidCacheIsTakenAsItStands) {
  scheme_.values["Colors"] = "H=230, S*0.4, L*1.1";
  scheme_.values["Colors Mapped"] = "H=230, S*0.4, L*1.1, B=24";
  {
    std::ofstream cache(scheme_.mapFile, std::ios::binary);
    // Orange to blue is not what the scheme would compute, so getting blue back below shows that
    // the pair came from the file. The four extra bytes are half a pair and must be dropped.
    cache << EncodeColourMap({{kOrange, kBlue}}) << "\x01\x02\x03\x04";  // 12 bytes: one pair
  }
  ASSERT_TRUE(EnsureColorMap());
  EXPECT_EQ(scheme_.bitmapLoads, 0);
  EXPECT_EQ(CurrentColourMap(), (std::vector<ColourPair>{{kOrange, kBlue}}));
  COLORREF c = kOrange;
  RecolourColour(&c);
  EXPECT_EQ(c, kBlue);

  // An empty or oversized file is no cache: the map is built again.
  for (std::uintmax_t size : {std::uintmax_t{0}, std::uintmax_t{17} << 20}) {
    ResetColorMap();
    std::filesystem::resize_file(scheme_.mapFile, size);
    scheme_.values["Colors Mapped"] = "H=230, S*0.4, L*1.1, B=24";
    scheme_.bitmapLoads = 0;
    ASSERT_TRUE(EnsureColorMap());
    EXPECT_GT(scheme_.bitmapLoads, 0) << size;
    EXPECT_GT(CurrentColourMap().size(), 1u) << size;
  }
}

// The folder does not exist, so the map file cannot be written. The failure has to be remembered,
// because otherwise each recolouring call would read the bitmaps again. Until the reset, colours
// and bitmaps pass through unchanged and no key is stored that would vouch for a missing file.
TEST_F(SchemeStore, AnUnwritableCacheStopsRecolouringUntilTheNextReset) {
  scheme_.values["Colors"] = "H=230, S*0.4, L*1.1";
  scheme_.mapFile = (tamrel::testing::InstallDir() / "no-such-folder" / "cmap.dat").string();
  EXPECT_FALSE(EnsureColorMap());
  const int loads = scheme_.bitmapLoads;
  EXPECT_FALSE(EnsureColorMap());  // tried once only
  EXPECT_EQ(scheme_.bitmapLoads, loads);
  COLORREF c = kOrange;
  RecolourColour(&c);
  EXPECT_EQ(c, kOrange);
  QImage image(2, 1, QImage::Format_RGB32);
  image.fill(RgbFromColorRef(kOrange));
  RecolourBitmap(&image);
  EXPECT_EQ(ColorRefFromRgb(image.pixel(0, 0)), kOrange);
  EXPECT_EQ(scheme_.values.count("Colors Mapped"), 0u);

  scheme_.mapFile = MapFile("cmap.dat");
  // The corrected path alone is not enough; the reset is what allows another attempt.
  ResetColorMap();
  EXPECT_TRUE(EnsureColorMap());
}

TEST_F(SchemeStore, RecolouringChangesTheBandAndNothingElse) {
  scheme_.values["Colors"] = "H=135, S*0, L*1.05";
  const QImage skin = platform::LoadBitmapImage(221).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(skin.isNull());
  QImage recoloured = skin;
  // The test does not call EnsureColorMap, so this call has to get the map ready by itself.
  RecolourBitmap(&recoloured);
  int changed = 0;
  for (int y = 0; y < skin.height(); ++y) {
    for (int x = 0; x < skin.width(); ++x) {
      const COLORREF before = ColorRefFromRgb(skin.pixel(x, y));
      const COLORREF after = ColorRefFromRgb(recoloured.pixel(x, y));
      const double hue = RgbToHsl(before).h;
      const bool inBand = RgbToHsl(before).s > 0 && hue >= 32 && hue <= 46;
      if (!inBand) {
        EXPECT_EQ(after, before) << x << "," << y;
        continue;
      }
      ++changed;
      // "S*0": every orange becomes a grey.
      EXPECT_EQ(GetRValue(after), GetGValue(after)) << x << "," << y;
      EXPECT_EQ(GetGValue(after), GetBValue(after)) << x << "," << y;
    }
  }
  // Guards against an empty pass: if few pixels were in the band, the loop would have proved
  // little.
  EXPECT_GT(changed, skin.width() * skin.height() / 2);
}

TEST_F(SchemeStore, ASchemeChangeReachesLiveControlsAndSkipsDestroyedOnes) {
  const std::size_t colours = RegisteredColourCount();
  auto dialogButton = std::make_unique<CFlatButton>();
  CFlatButton mainButton;
  CSchemeBitmap skin;
  ASSERT_TRUE(skin.Load(221));
  CSchemeBitmapButton close;
  ASSERT_TRUE(close.LoadBitmaps(222, 223));
  // Each flat button registers seven colours. The skin and the bitmap button add none to this
  // count, as they register for bitmaps.
  EXPECT_EQ(RegisteredColourCount(), colours + 14);
  dialogButton.reset();  // a dialog closed
  // Destroying a button must take its seven colours off the list, or the scheme change below would
  // write to freed memory.
  EXPECT_EQ(RegisteredColourCount(), colours + 7);

  const int generation = ColorSchemeGeneration();
  // Taken while no scheme was set, so this is the artwork's own colour.
  const QRgb skinBefore = skin.Image().pixel(10, 5);
  scheme_.values["Colors Mapped"] = "stale";
  ASSERT_TRUE(SetColorScheme(2));
  EXPECT_EQ(scheme_.values["Colors"], "H=230, S*0.4, L*1.1");
  EXPECT_EQ(scheme_.values["Colors Mapped"], "H=230, S*0.4, L*1.1, B=24");  // rebuilt after the delete
  EXPECT_EQ(ColorSchemeGeneration(), generation + 1);
  EXPECT_NE(skin.Image().pixel(10, 5), skinBefore);
  EXPECT_NEAR(RgbToHsl(ColorRefFromRgb(skin.Image().pixel(10, 5))).h, 230, 1.5);

  // Colours are recoloured from their originals, so going back restores them exactly.
  ASSERT_TRUE(SetColorScheme(0));
  EXPECT_EQ(scheme_.values["Colors"], "H*1, S*1, L*1");
  EXPECT_EQ(skin.Image().pixel(10, 5), skinBefore);
}

// A second registration of the same object replaces its original colour without adding an entry,
// and a reload adds none for a bitmap. Both counts must return to their starting values when the
// block ends, since the lists would otherwise keep pointers to destroyed objects.
TEST_F(SchemeStore, ObjectsRegisterOnce) {
  const std::size_t colours = RegisteredColourCount(), bitmaps = RegisteredBitmapCount();
  {
    SchemeColor colour;
    RegisterColour(&colour, kOrange);
    RegisterColour(&colour, kBlue);
    EXPECT_EQ(colour.original, kBlue);
    CSchemeBitmap bitmap;
    EXPECT_TRUE(bitmap.Load(218));
    EXPECT_TRUE(bitmap.Reload());
    EXPECT_FALSE(CSchemeBitmap().Load(9999));  // no such bitmap
    EXPECT_EQ(RegisteredColourCount(), colours + 1);
    EXPECT_EQ(RegisteredBitmapCount(), bitmaps + 1);
    bitmap.Release();
    // Release forgets the id, so there is nothing left to load again.
    EXPECT_FALSE(bitmap.Reload());
  }
  EXPECT_EQ(RegisteredColourCount(), colours);
  EXPECT_EQ(RegisteredBitmapCount(), bitmaps);
}

// Runs the default environment instead of the in-memory one: scheme and key are read from and
// written to the product's registry values, and the map goes to cmap.dat under the installed
// folder's "programs".
TEST(SchemeRegistry, TheProductKeyHoldsTheSchemeAndTheInstallFolderTheCache) {
  controls_test::EnsureApplication();
  const std::string install = tamrel::testing::InstallDir().string();
  std::filesystem::create_directories(tamrel::testing::InstallDir() / "programs");
  ASSERT_TRUE(SetProductKey("Software\\Quorvex, Inc.\\Tamrel\\1"));
  ASSERT_TRUE(WriteProductStringCreate("", "Installed Dir", install.c_str()));
  ASSERT_TRUE(WriteProductStringCreate("", "Colors", "H=135, S*0, L*1.05"));
  ColorSchemeEnvironment env = DefaultColorSchemeEnvironment();
  // Only the depth is replaced, so the expected key ends in "B=24" on a display of any depth.
  env.bitsPerPixel = [] { return 24; };
  SetColorSchemeEnvironment(env);
  ASSERT_TRUE(EnsureColorMap());
  char mapped[kProductStringMax];
  ASSERT_TRUE(ReadProductString("", "Colors Mapped", "", mapped, sizeof mapped));
  EXPECT_STREQ(mapped, "H=135, S*0, L*1.05, B=24");
  EXPECT_GT(std::filesystem::file_size(tamrel::testing::InstallDir() / "programs" / "cmap.dat"), 0u);
  ASSERT_TRUE(SetColorScheme(2));
  ASSERT_TRUE(ReadProductString("", "Colors", "", mapped, sizeof mapped));
  EXPECT_STREQ(mapped, "H=230, S*0.4, L*1.1");
  // Drops the map built here so that a later test does not start with it.
  ResetColorMap();
}

}  // namespace
