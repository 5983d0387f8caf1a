// The per-source pages of a capture device: their names by camera position, their contents
// (golden files), the frame-size query that gives up after its bound.
#include <atomic>
#include <thread>

#include "ModelTestSupport.h"
#include "common/CaptureWindowMessages.h"
#include "common/SuiteMessages.h"

namespace {

using namespace modeltest;
using platform::HWND;

// A capture window that answers the frame-size query with 320 x 240 for input 0 and 176 x 144
// for the others.
platform::LRESULT AnswerSize(HWND, platform::UINT m, platform::WPARAM, platform::LPARAM l) {
  if (m == WM_CAPTURE_FRAME_SIZE) return static_cast<platform::LRESULT>(l == 0 ? (240 << 16) | 320 : (144 << 16) | 176);
  return 0;
}

class SourcePagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetInstallation();
    LayOutPageTemplates(tamrel::testing::InstallDir());
    MakeMediaSource(1, "21. DirectShow Device:A", {"Front"});
    MakeMediaSource(2, "22. DirectShow Device:B", {"Side <\"Door\"> & yard; C:\\", "Back"});
    SetDword("MediaSource2\\Source0", "Period", 200);
    SetDword("Manager", "Use JSIndex", 1);
  }
  void Build() {
    model.LoadManagerSettings();
    model.BuildTrees();
  }
  std::filesystem::path Page(const std::string& name) {
    return tamrel::testing::InstallDir() / "webcast" / "dynamicindex" / (name + ".html");
  }
  std::string Golden(const std::string& name) {
    return tamrel::testing::ReadFile(tamrel::testing::SourceDir() / "console" / "model" / "tests" / "data" / (name + ".html"));
  }

  RecordingView view;
  CConsoleModel model{&view};
  MainWindow main{model};
};

TEST_F(SourcePagesTest, AnAnnouncedDeviceGetsTwoPagesPerCameraNamedByItsPlaceInTheList) {
  Build();
  ThreadWindow capture(AnswerSize);
  // Not yet announced: no pages.
  model.WriteSourcePages(22, false);
  EXPECT_FALSE(std::filesystem::exists(Page("cam1av")));
  platform::SendMessage(main.Hwnd(), WM_TAMREL_IDENTIFY, MakeIdentifyWord(ModuleKind::VideoCapture, 22), capture.Window());
  for (const char* name : {"cam1av", "cam1vo", "cam2av", "cam2vo"}) EXPECT_TRUE(std::filesystem::exists(Page(name))) << name;
  EXPECT_FALSE(std::filesystem::exists(Page("cam0av")));  // camera 0 is device 21's
  EXPECT_EQ(tamrel::testing::ReadFile(Page("cam1av")), Golden("cam1av"));
  EXPECT_EQ(tamrel::testing::ReadFile(Page("cam2vo")), Golden("cam2vo"));
  // The applet's page information doubles the title's backslashes before it marks its quotation
  // marks and semicolons, so the title decodes back unchanged.
  EXPECT_NE(tamrel::testing::ReadFile(Page("cam1av")).find("NM:Side &lt;\\.Door\\.&gt; &amp; yard\\, C:\\\\;WD:"),
            std::string::npos);
  EXPECT_EQ(view.dynamicIndexWrites, 1);  // the JavaScript index is on
  ASSERT_EQ(model.CameraSizes().size(), 3u);
  EXPECT_EQ(model.CameraSizes()[1].width, 320);
  EXPECT_EQ(model.CameraSizes()[2].height, 144);
  // The mobile pages of each camera.
  EXPECT_TRUE(std::filesystem::exists(tamrel::testing::InstallDir() / "webcast" / "dynamicindex" / "cam1.wml"));
}

TEST_F(SourcePagesTest, ACaptureWindowThatDoesNotAnswerGivesNoSize) {
  Build();
  ThreadWindow hung(AnswerSize, 6000);
  platform::SendMessage(main.Hwnd(), WM_TAMREL_IDENTIFY, MakeIdentifyWord(ModuleKind::VideoCapture, 22), hung.Window());
  ASSERT_TRUE(std::filesystem::exists(Page("cam1av")));
  EXPECT_EQ(model.CameraSizes()[1].width, 0);
  EXPECT_EQ(model.CameraSizes()[1].height, 0);
  // The page takes the generator's default size meanwhile.
  EXPECT_NE(tamrel::testing::ReadFile(Page("cam1av")).find("width=320 height=240"), std::string::npos);
}

}  // namespace
