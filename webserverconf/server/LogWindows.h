#pragma once
// The supervisor's log windows: up to ten entries, of which the first two follow the web
// server's access and error logs. A window (template 110) shows the tail of its file, is
// refreshed every second while open, and comes back where it was last closed.

#include <array>
#include <memory>
#include <string>

#include <QRect>

#include "platform/ui/Dialog.h"
#include "webserverconf/LogTail.h"

class CLogWindows;

// One log window: a read-only text over the whole client area.
class CLogDlg : public platform::Dialog {
 public:
  CLogDlg(CLogWindows& owner, int index);

  // The shown text (for the refresh and for tests).
  std::string Text() const;
  void ShowText(const std::string& text, bool caretAtEnd);
  void ScrollToSelectionEnd();

 protected:
  platform::BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override;

 private:
  platform::LRESULT OnClose(platform::WPARAM, platform::LPARAM);

  CLogWindows& m_owner;
  int m_index;
};

class CLogWindows {
 public:
  static constexpr int kEntries = 10;
  static constexpr platform::UINT kFirstShowCommand = 40023;
  static constexpr platform::UINT kFirstClearCommand = 40034;

  // Entries 0 and 1: strings 23 and 24, relative to `serverRoot`.
  explicit CLogWindows(const std::string& serverRoot);
  ~CLogWindows();
  CLogWindows(const CLogWindows&) = delete;
  CLogWindows& operator=(const CLogWindows&) = delete;

  // The entry of a show or clear command; -1 for any other id.
  static int EntryOfShowCommand(platform::UINT id);
  static int EntryOfClearCommand(platform::UINT id);

  // Brings an open window to the front, else opens it. Entries without a file have no window.
  void Show(int index);
  // Reads the file again when its size changed.
  void Refresh(int index);
  // Refreshes every open window.
  void RefreshOpen();
  // Asks, then empties the file (the server keeps writing it) and refreshes its window.
  void Clear(int index);
  // Closes every open window (as its close button does).
  void CloseAll();

  const std::string& Path(int index) const;
  bool IsOpen(int index) const;
  CLogDlg* Window(int index) const;
  QRect Placement(int index) const;

 private:
  friend class CLogDlg;
  struct Entry {
    std::string path;
    std::unique_ptr<CLogDlg> window;
    QRect rect;  // null until the window was first placed
    long long lastSize = kLogSizeUnknown;
  };
  bool Valid(int index) const { return index >= 0 && index < kEntries; }
  // The window is closing: remembers where it was.
  void Closing(int index, const QRect& rect);

  std::array<Entry, kEntries> m_entries;
};
