// Windows and registered names within one process.
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BusTestSupport.h"
#include "platform/bus/Bus.h"

namespace platform {
namespace {

// Answers 0 to every message, WM_CREATE included, so creation goes ahead. Nothing reaches
// DefWindowProc, so WM_CLOSE would not destroy a window that uses it.
LRESULT Ignore(HWND, UINT, WPARAM, LPARAM) { return 0; }

// A third of the windows are destroyed along the way, so uniqueness is checked against live and
// freed handles alike.
TEST(Window, HandlesArePrintableUniqueAndNeverBroadcast) {
  std::set<HWND> seen;
  for (int i = 0; i < 300; ++i) {
    HWND hwnd = CreateWindow("Many", "w" + std::to_string(i), Ignore);
    ASSERT_NE(hwnd, 0u);
    EXPECT_NE(hwnd, HWND_BROADCAST);
    // The set keeps destroyed handles too; insert reports false for a handle seen in an earlier
    // round, which is how early reuse would show.
    EXPECT_TRUE(seen.insert(hwnd).second);
    char text[16];
    // "0x" and eight digits make ten characters, which fit the 16-byte buffer with their
    // terminator.
    EXPECT_EQ(std::snprintf(text, sizeof text, "0x%08x", hwnd), 10);
    // Freed handles are not handed out again at once.
    if (i % 3 == 0) {
      ASSERT_TRUE(DestroyWindow(hwnd));
    }
  }
}

TEST(Window, FindWindowMatchesClassAndTitleWithoutCase) {
  HWND a = CreateWindow("TamrelMain", "Tamrel", Ignore);
  HWND b = CreateWindow("TamrelModule", "Motion Detector", Ignore);
  // Its parent is a, so it is not a top-level window: the searches and the enumeration below must
  // pass over it.
  HWND child = CreateWindow("TamrelChild", "Inner", Ignore, a);
  ASSERT_TRUE(a && b && child);
  struct Case {
    const char* className;
    const char* title;
    HWND expected;
  };
  // A null class or title matches anything, while two given texts must both match. "Tamrel" as a
  // class finds nothing although it begins two class names, so a prefix is not enough.
  for (const Case& c : {Case{"TamrelMain", "Tamrel", a}, Case{"tamrelmain", nullptr, a}, Case{nullptr, "TAMREL", a},
                        Case{nullptr, "motion detector", b}, Case{"TamrelModule", "Tamrel", 0},
                        Case{"Tamrel", nullptr, 0}, Case{"TamrelChild", nullptr, 0}, Case{nullptr, "Inner", 0}}) {
    EXPECT_EQ(FindWindow(c.className, c.title), c.expected)
        << (c.className ? c.className : "(any)") << " / " << (c.title ? c.title : "(any)");
  }
  // Same class and title as a, so the search has two candidates and must pick the one created
  // last.
  HWND newer = CreateWindow("TamrelMain", "Tamrel", Ignore);
  EXPECT_EQ(FindWindow("TamrelMain", nullptr), newer);
  std::vector<HWND> listed;
  EnumWindows([&](HWND hwnd) {
    listed.push_back(hwnd);
    // TRUE asks for the next window; FALSE would end the enumeration early.
    return TRUE;
  });
  // The whole list is compared, so the order (newest first) and the absence of the child are both
  // checked.
  EXPECT_EQ(listed, (std::vector<HWND>{newer, b, a}));
}

TEST(Window, AttributesFollowTheWindow) {
  // The last argument creates the window hidden, which the visibility checks below start from.
  HWND hwnd = CreateWindow("Attr", "First", Ignore, 0, false);
  ASSERT_NE(hwnd, 0u);
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, static_cast<DWORD>(::getpid()));
  EXPECT_EQ(GetClassName(hwnd), "Attr");
  EXPECT_FALSE(IsWindowVisible(hwnd));
  // The result is the earlier visibility, not success: false here because the window was hidden,
  // true on the SW_HIDE call.
  EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_TRUE(ShowWindow(hwnd, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(hwnd));
  ASSERT_TRUE(SetWindowText(hwnd, "Second"));
  EXPECT_EQ(GetWindowText(hwnd), "Second");
  EXPECT_EQ(FindWindow(nullptr, "Second"), hwnd);
  // Long titles are cut at a character boundary.
  std::string longTitle(510, 'x');
  // Two characters of two bytes each bring the title to 514 bytes. The first would fill bytes 511
  // and 512, so a cut after 511 would leave half a character; the expected 510 bytes drop it
  // whole.
  longTitle += "\xC3\xA9\xC3\xA9";
  ASSERT_TRUE(SetWindowText(hwnd, longTitle));
  EXPECT_EQ(GetWindowText(hwnd), std::string(510, 'x'));
  HWND child = CreateWindow("Attr", "Child", Ignore, hwnd);
  EXPECT_EQ(GetParent(child), hwnd);
  EXPECT_EQ(GetParent(hwnd), 0u);
  int data = 0;
  // The setter hands back the previous pointer, which is null on a new window.
  EXPECT_EQ(SetWindowUserData(hwnd, &data), nullptr);
  EXPECT_EQ(GetWindowUserData(hwnd), &data);

  EXPECT_EQ(CreateWindow("", "x", Ignore), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // No window has this handle, so the parent is refused with a different error than the empty
  // class name above.
  EXPECT_EQ(CreateWindow("Attr", "x", Ignore, 0x12345678), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Window, DestroyWindowNotifiesAndForgetsTheWindowAndItsChildren) {
  std::vector<std::string> log;
  auto logger = [&](const char* name) {
    // The name is captured by value because the procedure outlives the call to logger; the log is
    // captured by reference so that both windows write to one list, in order.
    return [&log, name](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (message == WM_CREATE) log.push_back(std::string(name) + " create");
      if (message == WM_DESTROY) log.push_back(std::string(name) + " destroy");
      if (message == WM_NCDESTROY) log.push_back(std::string(name) + " ncdestroy");
      if (message == WM_USER) log.push_back(std::string(name) + " user");
      return DefWindowProc(hwnd, message, wParam, lParam);
    };
  };
  HWND parent = CreateWindow("Gone", "Parent", logger("parent"));
  HWND child = CreateWindow("Gone", "Child", logger("child"), parent);
  ASSERT_TRUE(parent && child);
  // Stays queued, since nothing here dispatches messages before the window is destroyed; "parent
  // user" must therefore be missing from the log.
  ASSERT_TRUE(PostMessage(parent, WM_USER, 0, 0));
  // Another thread may not destroy it.
  std::thread([&] {
    // The error code is read on the thread whose call failed.
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }).join();
  // WM_CLOSE through DefWindowProc destroys, parent first, as on Windows.
  SendMessage(parent, WM_CLOSE, 0, 0);
  // WM_DESTROY goes from parent to child and WM_NCDESTROY back from child to parent, so the parent
  // is the last to finish.
  EXPECT_EQ(log, (std::vector<std::string>{"parent create", "child create", "parent destroy", "child destroy",
                                           "child ncdestroy", "parent ncdestroy"}));
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(FindWindow("Gone", nullptr), 0u);
  EXPECT_FALSE(PostMessage(parent, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  MSG msg;
  // The zero filters accept any message for any window of this thread, so a leftover of any kind
  // would be found.
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) << "the queued message went with the window";

  // A procedure that refuses WM_CREATE leaves no window behind.
  EXPECT_EQ(CreateWindow("Refused", "", [](HWND, UINT m, WPARAM, LPARAM) -> LRESULT { return m == WM_CREATE ? -1 : 0; }), 0u);
  EXPECT_EQ(FindWindow("Refused", nullptr), 0u);
}

TEST(Window, WindowsOfAThreadEndWithIt) {
  HWND hwnd = 0;
  // The join makes sure that the thread has ended, and that hwnd is written, before the checks
  // run.
  std::thread([&] { hwnd = CreateWindow("Worker", "Worker", Ignore); }).join();
  ASSERT_NE(hwnd, 0u);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(FindWindow("Worker", nullptr), 0u);
  DWORD_PTR result = 1;
  EXPECT_FALSE(SendMessageTimeout(hwnd, WM_USER, 0, 0, SMTO_NORMAL, 1000, &result));
}

// Names are compared without case and across threads, and their numbers lie in 0xC000 to 0xFFFF,
// the Win32 range for registered messages.
TEST(Window, RegisteredMessagesKeepOneNumberPerName) {
  const UINT a = RegisterWindowMessage("WM_TAMREL_QUIT{549E4580-2D71-11d4-BE18-00D0B75DC1D3}");
  const UINT b = RegisterWindowMessage("WM_TAMREL_PING_PONG{549E4580-2D71-11d4-BE18-00D0B75DC1D3}");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_GE(b, 0xC000u);
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterWindowMessage("wm_tamrel_quit{549e4580-2d71-11D4-be18-00d0b75dc1d3}"), a);
  std::thread([&] { EXPECT_EQ(RegisterWindowMessage("WM_TAMREL_QUIT{549E4580-2D71-11d4-BE18-00D0B75DC1D3}"), a); }).join();
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
  // 256 characters are one too many; the 255 tried last are still accepted.
  EXPECT_EQ(RegisterWindowMessage(std::string(256, 'n').c_str()), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_NE(RegisterWindowMessage(std::string(255, 'n').c_str()), 0u);
}

}  // namespace
}  // namespace platform
