// The settings dialog offscreen: the first state from the stored choices, the enable rules, OK
// through Configure into the store, and a camera the catalogue does not describe.
#include "capture/netcam/NetCamSettingsDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "NetCamTestSupport.h"
#include "TestSupport.h"
#include "capture/netcam/MjpegCamDevice.h"
#include "capture/netcam/NetCamSettingsStore.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace {

using namespace netcamtest;
using D = CNetCamSettingsDlg;

// Subtype 257 has every list, each ending in a custom entry. Subtype 300 has a lone custom size
// and neither Quality nor Gray, which leaves the dialog with nothing to choose.
constexpr char kCatalogue[] =
    "[Camera Types]\n"
    "generic=Generic MJPEG\n"
    "single=Only Custom\n"
    "[Generic MJPEG]\nType=1\nSubType=257\n"
    "URIFormat=/video.cgi?%S%&%Q%&%G%\n"
    "Size=320x240(resolution=320x240):640x480(resolution=640x480):Custom(%CUSTOM%)\n"
    "Quality=Low(compression=60):Typed(%CUSTOM%)\n"
    "Gray=color=gray:color=rgb\n"
    "SizeFormat=resolution=%CW%x%CH%\n"
    "QualityFormat=compression=%CQ%\n"
    "[Only Custom]\nType=1\nSubType=300\nURIFormat=/v?%S%\nSize=Custom(%CUSTOM%)\nSizeFormat=%CW%x%CH%\n";

// Each test runs the real path from the store through the device and the dialog back to the store.
// SetUp prepares the product key, the catalogue file and one camera; a test then adds its stored
// values, calls Device and passes the result to Configure.
class NetCamSettingsDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::uitest::Qt();
    platform::SetResourceProgram("tmvidcap");
    // The hook answers message boxes in place of the user. A real modal box would wait for a click
    // that never comes; its text is kept for the test to check.
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return platform::IDOK;
    });
    UseProductKey();
    // The catalogue is looked up through this value, so it must point at the folder where the file
    // is written just below.
    SetText(kProduct, "Installed Dir", tamrel::testing::InstallDir().string());
    std::filesystem::create_directories(tamrel::testing::InstallDir() / "programs");
    tamrel::testing::WriteFile(tamrel::testing::InstallDir() / "programs/netcams.ini", kCatalogue);
    MakeCamera(key, "cam", 0);
  }
  // The hook holds a pointer to this fixture and must be gone before the fixture is destroyed.
  void TearDown() override { platform::SetMessageBoxHook(nullptr); }

  // Runs `check` on the dialog once it shows, then presses `button`; the Configure result.
  int Configure(CMjpegCamDevice& device, std::function<void(D&)> check, int button) {
    // The checks are queued first because Configure blocks in the dialog's modal loop, and only
    // that loop can run them.
    platform::uitest::Later(0, [check, button] {
      auto* dlg = dynamic_cast<D*>(platform::Wnd::FromWidget(QApplication::activeModalWidget()));
      // A failed ASSERT leaves only this lambda, not the test that called Configure.
      ASSERT_NE(dlg, nullptr);
      check(*dlg);
      // When the wanted button is missing or disabled, Cancel is pressed instead; otherwise the
      // dialog would stay open and the test would hang. A test that asks for a disabled OK
      // therefore gets the cancel result 2.
      if (auto* b = qobject_cast<QAbstractButton*>(dlg->GetDlgItem(button)); b && b->isEnabled()) {
        b->click();
      } else {
        dlg->GetDlgItemAs<QAbstractButton>(platform::IDCANCEL)->click();
      }
    });
    return device.Configure(0);
  }

  // Only the subtype of the record changes, which selects the catalogue section. The device reads
  // the key as it stands now, so tests set their stored values before this call.
  std::unique_ptr<CMjpegCamDevice> Device(platform::DWORD subtype = 257) {
    NetCamSourcePrivate record = ReadRecordOf(key);
    record.cameraSubtype = subtype;
    SetRecord(key, record);
    auto device = std::make_unique<CMjpegCamDevice>(kNetCamDevice, 0, key, &clients);
    platform::HKEY open = CreateKey(key);
    device->ReadSettings(open);
    platform::RegCloseKey(open);
    return device;
  }

  static bool Enabled(D& d, int id) { return d.GetDlgItem(id)->isEnabled(); }
  static int Selected(D& d, int id) { return d.GetDlgItemAs<QComboBox>(id)->currentIndex(); }

  const std::string key = MediaKey() + "\\Source0";
  CaptureClientList clients;
  // Texts of the message boxes shown, in order; an empty list means the user was told nothing.
  std::vector<std::string> boxes;
};

TEST_F(NetCamSettingsDlgTest, AStoredCustomSizeOpensWithItsNumbersAndOkStoresTheNewPath) {
  EXPECT_TRUE(platform::VerifyProgramResources().empty());
  SetText(key, "URISize", "|352|288");
  SetText(key, "URIQuality", "compression=60");
  SetText(key, "URIGray", "color=gray");
  auto device = Device();
  const int result = Configure(*device, [](D& d) {
    EXPECT_EQ(d.GetWindowText(), "Settings");
    EXPECT_EQ(Selected(d, D::kSizeList), 2);
    EXPECT_EQ(d.GetDlgItemText(D::kWidthEdit), "352");
    EXPECT_EQ(d.GetDlgItemText(D::kHeightEdit), "288");
    EXPECT_TRUE(Enabled(d, D::kWidthEdit));
    EXPECT_TRUE(Enabled(d, D::kHeightLabel));
    EXPECT_EQ(Selected(d, D::kQualityList), 0);
    EXPECT_FALSE(Enabled(d, D::kQualityEdit));
    EXPECT_EQ(d.IsDlgButtonChecked(D::kGrayCheck), platform::BST_CHECKED);
    EXPECT_TRUE(Enabled(d, platform::IDOK));
    // OK needs both numbers; the edits take digits only.
    d.SetDlgItemText(D::kHeightEdit, "");
    EXPECT_FALSE(Enabled(d, platform::IDOK));
    auto* width = d.GetDlgItemAs<QLineEdit>(D::kWidthEdit);
    // The edit still holds the stored 352. insert checks the result against the edit's validator
    // and refuses the whole text, so not even the digits of "4x" and "00" remain; QLineEdit's
    // setText would skip that check.
    width->clear();
    width->insert("4x\r\n00");
    EXPECT_EQ(d.GetDlgItemText(D::kWidthEdit), "");
    width->insert("400");
    d.SetDlgItemText(D::kHeightEdit, "300");
    d.CheckDlgButton(D::kGrayCheck, platform::BST_UNCHECKED);
    EXPECT_TRUE(Enabled(d, platform::IDOK));
  }, platform::IDOK);
  // Configure returns 1 after OK and 2 after Cancel.
  EXPECT_EQ(result, 1);
  // The typed 400 and 300 went through SizeFormat into %S%, the quality kept its preset, and the
  // unchecked gray box chose the second half of the Gray line.
  EXPECT_EQ(GetText(key, "URI"), "/video.cgi?resolution=400x300&compression=60&color=rgb");
  EXPECT_EQ(GetText(key, "URISize"), "|400|300");
  EXPECT_EQ(GetText(key, "URIGray"), "color=rgb");
  EXPECT_EQ(ReadRecordOf(key).width, 400u);
  EXPECT_EQ(ReadRecordOf(key).height, 300u);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(NetCamSettingsDlgTest, ChoosingAPresetTurnsTheEditsOffAndCancelChangesNothing) {
  SetText(key, "URI", "/kept");
  auto device = Device();
  const int result = Configure(*device, [](D& d) {
    EXPECT_EQ(Selected(d, D::kSizeList), 0);  // nothing stored: the first entry
    EXPECT_FALSE(Enabled(d, D::kWidthEdit));
    auto* quality = d.GetDlgItemAs<QComboBox>(D::kQualityList);
    // QComboBox sends activated only for a choice made by the user, so a selection from code needs
    // the signal sent by hand for the enable rules to run.
    quality->setCurrentIndex(1);
    emit quality->activated(1);  // as the user picks it
    EXPECT_TRUE(Enabled(d, D::kQualityEdit));
    EXPECT_FALSE(Enabled(d, platform::IDOK));  // the typed quality is still empty
  }, platform::IDCANCEL);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(GetText(key, "URI"), "/kept");
  EXPECT_EQ(GetText(key, "URISize"), "<none>");
}

TEST_F(NetCamSettingsDlgTest, ASizeListOfOnlyTheCustomEntryKeepsItsEditsOff) {
  // Subtype 300 leads to the section "Only Custom".
  auto device = Device(300);
  Configure(*device, [](D& d) {
    EXPECT_EQ(Selected(d, D::kSizeList), 0);
    EXPECT_FALSE(Enabled(d, D::kWidthEdit));
    EXPECT_FALSE(Enabled(d, D::kHeightEdit));
    // This section has no Quality and no Gray line, so these controls have nothing to offer and
    // are off.
    EXPECT_FALSE(Enabled(d, D::kQualityList));
    EXPECT_FALSE(Enabled(d, D::kGrayCheck));
    // No width or height is typed, but OK stays on because the edits cannot be used.
    EXPECT_TRUE(Enabled(d, platform::IDOK));
  }, platform::IDCANCEL);
}

TEST_F(NetCamSettingsDlgTest, ACameraTheCatalogueDoesNotDescribeIsToldAndKeepsItsValues) {
  SetText(key, "URI", "/kept");
  SetText(key, "URISize", "|1|2");
  // No section has subtype 999, so the dialog opens with a type that is not loaded.
  auto device = Device(999);
  const int result = Configure(*device, [](D& d) {
    EXPECT_FALSE(Enabled(d, platform::IDOK));
    EXPECT_FALSE(Enabled(d, D::kSizeList));
  }, platform::IDOK);
  // OK was asked for but is disabled, so the helper pressed Cancel and nothing may be stored.
  EXPECT_EQ(result, 2);
  ASSERT_EQ(boxes.size(), 1u);
  // The message must name the catalogue file, so that the user knows which one lacks the camera.
  EXPECT_NE(boxes[0].find(NetCamCataloguePath()), std::string::npos);
  EXPECT_EQ(GetText(key, "URI"), "/kept");
  EXPECT_EQ(GetText(key, "URISize"), "|1|2");
}

}  // namespace
