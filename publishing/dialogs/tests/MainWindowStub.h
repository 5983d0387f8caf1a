#pragma once
// The main window of the publishing dialog tests: a window of the test's thread that records
// the help topics and the clip notices that reach it.

#include <vector>

#include "common/SuiteMessages.h"
#include "platform/ui/Wnd.h"
#include "publishing/dialogs/ClipRecordDlg.h"

class MainWindowStub : public platform::Wnd {
 public:
  MainWindowStub() {
    Map(this).Message(WM_TAMREL_HELP, &MainWindowStub::OnHelp).Message(WM_CLIP_RECORDED, &MainWindowStub::OnRecorded);
    CreateEx("TamrelTestMain", "Tamrel");
  }
  platform::LRESULT OnHelp(platform::WPARAM topic, platform::LPARAM) {
    topics.push_back(static_cast<int>(topic));
    return 0;
  }
  platform::LRESULT OnRecorded(platform::WPARAM, platform::LPARAM) {
    ++recorded;
    return 0;
  }

  std::vector<int> topics;
  int recorded = 0;
};
