#pragma once
// Helpers of the supervisor's window tests: message boxes answered from a script and recorded,
// and a bus window that records what is posted to it (the main program's window).

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QAbstractButton>

#include "platform/bus/Bus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace servertest {

// Records every box; answers with the scripted answers in order, then with `fallback`. A
// handler may run inside the box (as the user's other windows and the timer do).
class ScriptedBoxes {
 public:
  ScriptedBoxes() {
    platform::uitest::Qt();
    platform::SetResourceProgram("QuorvexServer");
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      asked.push_back(r);
      if (whileShown) whileShown(r);
      if (answers.empty()) return fallback;
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    });
  }
  ~ScriptedBoxes() { platform::SetMessageBoxHook(nullptr); }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& r : asked) texts.push_back(r.text);
    return texts;
  }

  std::vector<platform::MessageBoxRequest> asked;
  std::deque<int> answers;
  int fallback = platform::IDOK;
  std::function<void(const platform::MessageBoxRequest&)> whileShown;
};

struct Posted {
  platform::UINT message;
  platform::WPARAM wParam;
  platform::LPARAM lParam;
};

// A bus window of this thread that records the messages sent or posted to it; the Qt loop's bus pump delivers them.
class RecordingWindow {
 public:
  RecordingWindow() {
    m_hwnd = platform::CreateWindow("TamrelTestMain", "Test main", [this](platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
      if (m != platform::WM_CREATE && m != platform::WM_DESTROY && m != platform::WM_NCDESTROY) received.push_back({m, w, l});
      return platform::LRESULT{0};
    });
  }
  ~RecordingWindow() {
    if (m_hwnd) platform::DestroyWindow(m_hwnd);
  }
  platform::HWND Handle() const { return m_hwnd; }
  int Count(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) const {
    int n = 0;
    for (const auto& p : received) n += p.message == message && p.wParam == wParam && p.lParam == lParam;
    return n;
  }

  std::vector<Posted> received;

 private:
  platform::HWND m_hwnd = 0;
};

// The dialog that runs modal now, as a window object of type T, or nullptr.
template <class T>
T* ActiveModal() {
  return dynamic_cast<T*>(platform::Wnd::FromWidget(QApplication::activeModalWidget()));
}

inline void Click(QWidget* button) {
  if (auto* b = qobject_cast<QAbstractButton*>(button)) b->click();
}

}  // namespace servertest
