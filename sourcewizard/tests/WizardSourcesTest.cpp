// How the wizard's choices become media sources: the MX-8's ports in advanced form, titles
// and letters at saving, the numbering of a run, and the "already utilized" rule.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WizardTestSupport.h"
#include "mediasource/CaptureDeviceText.h"
#include "sourcewizard/MgrPropSheet.h"
#include "sourcewizard/PageFit.h"
#include "sourcewizard/PreviewGeometry.h"
#include "sourcewizard/WizardSources.h"

namespace {

using namespace wizardtest;
// These tests skip the wizard's pages and feed choices straight to CWizardSources, which builds a
// current source in a CMediaSourceTree and then saves it under this key. Create and save come in
// pairs, and what a save wrote is read back as text or by loading the tree again. The numbering of
// a run and the video letters live on between pairs, so the order of the calls decides the
// expected names. The last tests check pure rectangle and size arithmetic and need no store.
constexpr char kWork[] = "Software\\Quorvex, Inc.\\tmConfig Work";

// The port names are set before the tree is made; /dev/null lets both exist with no switcher
// behind them. The base key must be set before Load so that the tree works on the test's key.
std::unique_ptr<CMediaSourceTree> WorkTree() {
  ::setenv("TAMREL_SERIAL_PORTS", "COM1=/dev/null;COM2=/dev/null", 1);
  auto tree = std::make_unique<CMediaSourceTree>();
  tree->Settings().SetBaseKey(kWork);
  tree->Load();
  return tree;
}

// Members are initialised in the order they are declared, and the sources are built from the tree
// and the catalogue, so they must stay last.
struct Fixture {
  std::unique_ptr<CMediaSourceTree> tree = WorkTree();
  CCaptureDeviceList catalogue;
  CWizardSources sources{*tree, catalogue};
};

WizardChoice Single(const std::string& entry) {
  WizardChoice c;
  c.connectionType = kConnectionSingle;
  c.deviceEntry = entry;
  return c;
}

TEST(WizardSources, AnAdvancedMx8GivesTheInputsOfItsPorts) {
  Fixture f;
  WizardChoice choice;
  choice.connectionType = kConnectionMx8;
  choice.mx8Advanced = true;
  // Element 0 is port 1. Port 2 is none and adds no input, yet ports 3 and 4 keep their own
  // numbers in the titles.
  choice.mx8Kinds = {kPortDualLensCamera, kPortNone, kPortRcaBoth, kPortColorCamera};
  choice.deviceEntry = "DirectShow 8.0+: USB Camera";
  choice.comPort = "COM2";
  ASSERT_TRUE(f.sources.CreateWizardSource(choice, {}, false));
  std::vector<std::pair<platform::WORD, std::string>> inputs;
  for (const SourceRecord* input : f.tree->WorkingInputs()) inputs.emplace_back(input->vidType, input->Title.Str());
  // Inputs come in port order, near before far and (a) before (b). In each of these types the last
  // hexadecimal digit equals the port number.
  const std::vector<std::pair<platform::WORD, std::string>> expected = {
      {0x1121, "Video1 (near)"}, {0x1221, "Video1 (far)"}, {0x0823, "Video3(a)"}, {0x0843, "Video3(b)"}, {0x0824, "Video4"}};
  EXPECT_EQ(inputs, expected);
  ASSERT_EQ(f.tree->WorkingSwitchers().size(), 1u);
  EXPECT_EQ(f.tree->WorkingSwitchers()[0]->Title.Str(), "MX-8");
  EXPECT_EQ(f.tree->WorkingSwitchers()[0]->model, kSwitcherModelMx8);
  ASSERT_TRUE(f.sources.SaveWizardSources());
  EXPECT_EQ(f.sources.SavedSwitcherSources(), 1);
  // Saving appended the port to the title, which is still bare in the working tree above.
  EXPECT_EQ(Text(std::string(kWork) + "\\MediaSource1\\Switch1\\Source1", "Title"), "Video1 (near) [COM2]");
  EXPECT_EQ(Mx8PortInputs(2, kPortRcaLeft)[0].title, "Video2(a)");
  EXPECT_EQ(Mx8PortInputs(2, kPortRcaRight)[0].vidType, 0x0842);
  EXPECT_TRUE(Mx8PortInputs(1, kPortNone).empty());
}

TEST(WizardSources, SingleSourcesTakeLettersThatStopAtZ) {
  Fixture f;
  WizardChoice screen;
  screen.connectionType = kConnectionScreen;
  // The screen is saved first and becomes MediaSource1 without using up a letter.
  ASSERT_TRUE(f.sources.CreateWizardSource(screen, {}, false));
  ASSERT_TRUE(f.sources.SaveWizardSources());
  std::vector<std::string> titles;
  // 28 rounds go two past the alphabet. Round i is stored as MediaSource i + 2, so round 0 is
  // number 2 with letter A, round 25 is number 27 with letter Z, and rounds 26 and 27 repeat Z.
  for (int i = 0; i < 28; ++i) {
    ASSERT_TRUE(f.sources.CreateWizardSource(Single("VideoForWindows: Driver " + std::to_string(i)), {}, false));
    ASSERT_TRUE(f.sources.SaveWizardSources());
    titles.push_back(Text(std::string(kWork) + "\\MediaSource" + std::to_string(i + 2) + "\\Source0", "Title"));
  }
  EXPECT_EQ(Text(std::string(kWork) + "\\MediaSource1\\Source0", "Title"), "Desktop");
  EXPECT_EQ(Text(std::string(kWork) + "\\MediaSource1", "CaptureDevice"), "12. Screen Capture Device");
  EXPECT_EQ(titles[0], "Video A");
  EXPECT_EQ(titles[1], "Video B");
  EXPECT_EQ(titles[25], "Video Z");
  EXPECT_EQ(titles[26], "Video Z");
  EXPECT_EQ(titles[27], "Video Z");
  EXPECT_EQ(Text(std::string(kWork) + "\\MediaSource2", "GroupTitle"), "Untitled MediaSource2");
  // The text before the driver's name is dropped on saving, and unlike the screen's entry this one
  // gets no number in front.
  EXPECT_EQ(Text(std::string(kWork) + "\\MediaSource2", "CaptureDevice"), "Driver 0");
}

TEST(WizardSources, ASourceTheUserWentBackFromKeepsItsNumberUsed) {
  Fixture f;
  ASSERT_TRUE(f.sources.CreateWizardSource(Single("DirectShow 8.0+: A"), {}, false));
  ASSERT_TRUE(f.sources.SaveWizardSources());
  ASSERT_TRUE(f.sources.CreateWizardSource(Single("DirectShow 8.0+: B"), {}, false));
  EXPECT_EQ(f.tree->Current()->GroupTitle.Str(), "Untitled MediaSource2");
  // The source being deleted was never saved, but it had already taken number 2. The next one is
  // therefore 3, so numbers cannot be derived from the count of stored sources.
  f.sources.DeleteCurrent();
  ASSERT_TRUE(f.sources.CreateWizardSource(Single("DirectShow 8.0+: C"), {}, false));
  EXPECT_EQ(f.tree->Current()->GroupTitle.Str(), "Untitled MediaSource3");
}

TEST(WizardSources, TheChainKeepsItsPortsAndTheTakenEntry) {
  Fixture f;
  EXPECT_TRUE(f.sources.ReturnPorts().empty());
  f.sources.BeginOrExtendChain("COM1", "Tamrel Single Video Source");
  // Extending a running chain adds the port only; the entry given at its start is the one EndChain
  // hands back.
  f.sources.BeginOrExtendChain("COM2", "ignored");
  EXPECT_EQ(f.sources.ChainCount(), 2);
  EXPECT_EQ(f.sources.ReturnPorts(), (std::vector<std::string>{"COM1", "COM2"}));
  EXPECT_EQ(f.sources.EndChain(), "Tamrel Single Video Source");
  EXPECT_FALSE(f.sources.ChainActive());
  EXPECT_EQ(f.sources.EndChain(), "");
}

// A device is in use when a media source has the same stored form: a DirectShow device by its
// name whatever number saving gave it, others by their whole text.
TEST(WizardSources, AlreadyUtilizedComparesTheStoredForms) {
  Fixture f;
  for (const std::string entry : {"DirectShow 8.0+: USB Camera", "VideoForWindows: Driver X"}) {
    ASSERT_TRUE(f.sources.CreateWizardSource(Single(entry), {}, false));
    ASSERT_TRUE(f.sources.SaveWizardSources());
  }
  // Loading again makes the comparison run against what was stored, not against the objects left
  // from creating it.
  f.tree->Load();
  // Positions count from 1: this is the first source saved.
  EXPECT_EQ(f.tree->MediaSourceAt(1)->CaptureDevice.Str(), "21. DirectShow Device:USB Camera");
  struct Case {
    const char* entry;
    bool used;
  };
  // The near misses matter. A "(2)" suffix makes another device, and "Driver" must not match as
  // the beginning of "Driver X".
  for (const Case c : {Case{"DirectShow 8.0+: USB Camera", true}, Case{"DirectShow 8.0+: USB Camera(2)", false},
                       Case{"DirectShow 8.0+: TV Card", false}, Case{"VideoForWindows: Driver X", true},
                       Case{"VideoForWindows: Driver", false}, Case{"Screen Capture Device", false}, Case{"junk", false}}) {
    EXPECT_EQ(IsDeviceEntryUsed(*f.tree, c.entry), c.used) << c.entry;
  }
}

TEST(PreviewGeometry, PicturesFitTheirFrames) {
  // A width of 300 allows a height of 225; the 75 rows left over are halved to 37, rounded down.
  // In the next case the height limits: 240 gives a width of 320, with 40 on each side.
  EXPECT_EQ(Largest43Rect(QRect(0, 0, 300, 300)), QRect(0, 37, 300, 225));
  EXPECT_EQ(Largest43Rect(QRect(0, 0, 400, 240)), QRect(40, 0, 320, 240));
  // 201 pixels take 603 bytes, padded to 604; 320 pixels take 960, already a multiple of four.
  EXPECT_EQ(PaddedRowBytes24(201), 604);
  EXPECT_EQ(PaddedRowBytes24(320), 960);
  // Smaller both ways: its own size, centred.
  EXPECT_EQ(FitPicture(QRect(0, 0, 240, 180), QSize(160, 120)), QRect(40, 30, 160, 120));
  // A tall picture fits the frame's height as well as its width.
  EXPECT_EQ(FitPicture(QRect(0, 0, 240, 180), QSize(200, 400)), QRect(75, 0, 90, 180));
  // A larger picture is scaled down, here by 240 / 640 = 180 / 480, and fills the frame exactly.
  EXPECT_EQ(FitPicture(QRect(0, 0, 240, 180), QSize(640, 480)), QRect(0, 0, 240, 180));
  EXPECT_TRUE(FitPicture(QRect(0, 0, 240, 180), QSize()).isEmpty());
}

}  // namespace

namespace {

TEST(PageFit, APageWithRoomShrinksToFourPixelsAndOneWithoutKeepsItsSize) {
  const QSize full(460, 300);
  // The used area ends at 8 + 300 = 308 and 8 + 200 = 208, and four pixels are added to each: 312
  // x 212.
  EXPECT_EQ(FitPageSize(full, QRect(8, 8, 300, 200)), QSize(312, 212));
  EXPECT_EQ(FitPageSize(full, QRect(0, 0, 452, 292)), full);  // 8 pixels free: kept
  // Nine pixels are free across, one more than in the case above, so the page shrinks to 451 + 4
  // by 100 + 4.
  EXPECT_EQ(FitPageSize(full, QRect(0, 0, 451, 100)), QSize(455, 104));
  EXPECT_EQ(FitPageSize(full, QRect()), full);
}

}  // namespace
