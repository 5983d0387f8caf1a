#pragma once
// CModuleProcess: the object behind one module tile of the main window. It knows the module's
// program and kind, starts the program with the suite's command line (an argument vector,
// never a shell), watches a resident child on a thread of its own, forwards profile commands
// to the child's window and asks it to quit. Subclasses: the capture modules (one program per
// media source, watched by the owner), motion detection, the recording and the schedule
// pseudo-modules.
//
// Threads: every operation on the main window's thread; one watcher thread per watched child
// waits for the child's end or a change (a stop request, another child, closing) and reads the
// stop countdown. The lock guards child window, child process and countdown and is never held
// across a message to the child or a wait.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/SuiteMessages.h"
#include "platform/base/Win32.h"
#include "platform/kernel/Event.h"
#include "platform/process/Process.h"
#include "sourcetree/SourceNode.h"

class CConsoleModel;

// The position of a module in the main window's module set.
enum ModuleIndex : int {
  kModuleVideo = 0,
  kModuleAudio = 1,
  kModuleScreen = 2,
  kModuleMotion = 3,
  kModuleMirror = 4,
  kModuleVideoMail = 5,
  kModuleScheduler = 6,
  kModuleWireless = 7,
  kModuleWebAddress = 8,
  kModuleRecording = 9,
  kModuleCount = 10,
  kModuleNone = -1,
};

// How SendToChild hands a message over.
enum class ChildSend : int { Post = 0, Send = 1, Notify = 2 };

// The child window of a module without a resident program that counts as running.
inline constexpr platform::HWND kPseudoChildWindow = static_cast<platform::HWND>(-1);

class CModuleProcess {
 public:
  // Bounds of the waits (ms): a quit or wake sent to a child; a start that finds a stop pending
  // waits this long for the old child to end.
  static constexpr platform::UINT kChildSendTimeoutMs = 200;
  static constexpr platform::DWORD kPendingStopWaitMs = 10000;
  // A stop request lets go of a child that has not ended after (kStopCountdown - countdown)
  // steps of kWatchPollMs (about 10 s after a quit sent to its window). The watcher sleeps until
  // the child ends or something changes; it wakes at that step only while a stop is pending.
  static constexpr platform::DWORD kWatchPollMs = 100;
  static constexpr int kStopCountdown = 100;

  // programName: a bare file name of the programs folder, reduced by the caller (may be empty
  // for modules without a program); parameters null is "".
  CModuleProcess(std::string caption, std::string programName, int icon, int kind, const char* parameters);
  virtual ~CModuleProcess();  // stops watching (the child runs on)
  CModuleProcess(const CModuleProcess&) = delete;
  CModuleProcess& operator=(const CModuleProcess&) = delete;

  // A watched child is alive (from its process handle).
  virtual bool IsRunning() const;
  // No watched child.
  bool IsStopped() const { return !IsRunning(); }
  // Hands the message to the child's window: false when no window is known.
  virtual bool SendToChild(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam, ChildSend mode);
  virtual bool EditProfile(CSourceNode* item);
  // Sets the item's by-hand flag to flag != 0, then START_PROFILE(flag, id).
  virtual bool StartProfile(CSourceNode* item, int flag);
  virtual bool StopProfile(CSourceNode* item, int flag);
  virtual bool DeleteProfile(CSourceNode* item);
  virtual bool EnableProfile(CSourceNode* item, int flag);
  virtual bool UpdateProfile(CSourceNode* item);
  // Starts the module's program for a media source and capture device (a, b are not read).
  virtual bool Start(platform::HWND mainWindow, int mediaSource, int a, int b, int device);
  // Asks the child to quit; false when nothing runs.
  virtual bool Stop();
  virtual void ShowRunning(int flag) { m_shownRunning = flag; }
  virtual void SetCaption(const std::string& text) { m_caption = text; }
  virtual void SetIcon(int icon) { m_icon = icon; }
  // The program file: <install>/programs/<name>; empty name: no program.
  virtual void SetProgram(const std::string& name);

  // The program of a start (the media source's own "Capture Program" for video capture).
  std::string ProgramFor(int mediaSource, int device) const;
  // SendToChild(message, wParam, item's GetId(), post); true for a null item.
  bool SendProfileMessage(CSourceNode* item, platform::UINT message, platform::WPARAM wParam);
  void Disappear(int flag);
  bool PostToChild(platform::UINT m, platform::WPARAM w, platform::LPARAM l) { return SendToChild(m, w, l, ChildSend::Post); }
  bool SendNotifyToChild(platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
    return SendToChild(m, w, l, ChildSend::Notify);
  }

  // The main window's model (set by the owner after creation).
  void SetOwner(CConsoleModel* owner) { m_owner = owner; }
  CConsoleModel* Owner() const { return m_owner; }
  // The child window from IDENTIFY; 0 when none. Set returns the window it replaced.
  platform::HWND ChildWindow() const;
  platform::HWND SetChildWindow(platform::HWND window);
  // The pid of the running watched child, 0 when none.
  platform::DWORD ChildPid() const;
  // A stop was asked and the child has not ended yet.
  bool StopPending() const;
  // The watched child lives on though the window it announced is gone: it has left its message
  // loop (a detector ends itself once its last profile stops) and takes nothing more.
  bool IsLeaving() const;

  const std::string& Caption() const { return m_caption; }
  const std::string& ProgramPath() const { return m_programPath; }
  const std::string& Parameters() const { return m_parameters; }
  int Kind() const { return m_kind; }
  int Icon() const { return m_icon; }
  int ShownRunning() const { return m_shownRunning; }

  // The argument vector of the last start, for tests and the log.
  std::vector<std::string> LastArgv() const;

 protected:
  // Starts argv; records the pid with the owner (its IDENTIFY is then accepted). keep: the
  // process is watched and held. False when it does not start.
  bool Launch(const std::string& commandLine, bool keep);
  // A capture program: started as Launch does and handed to the owner's watch.
  bool LaunchCapture(const std::string& commandLine);
  // Posts to the main window (the owner's window); false without one.
  bool PostToMain(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) const;
  void ClearChild();

  mutable std::mutex m_lock;
  platform::HWND m_childWindow = 0;

 private:
  // Waits for the child's end; an end (not a let-go) is posted to `mainWindow`
  // (WM_TAMREL_PROGRAM_ENDED with the module's kind).
  void Watch(std::shared_ptr<platform::Process> child, platform::HWND mainWindow);
  void JoinWatcher();
  bool LeavingLocked() const;  // IsLeaving, with m_lock held
  // Tells the watcher to look again (child, countdown or closing changed).
  void WakeWatcher() { m_watchWake.Set(); }

  CConsoleModel* m_owner = nullptr;
  std::string m_caption;
  std::string m_programName;
  std::string m_programPath;
  std::string m_parameters;
  int m_icon;
  int m_kind;
  int m_shownRunning = 0;
  std::shared_ptr<platform::Process> m_child;  // the watched child
  int m_stopCountdown = 0;
  std::condition_variable m_changed;  // the watcher let go of a child
  std::thread m_watcher;
  platform::Event m_watchWake;  // auto-reset
  std::atomic<bool> m_closing{false};
  std::vector<std::string> m_lastArgv;
};

// A capture module (video 0, screen 2): one program per media source, each watched by the owner.
class CSourceModule : public CModuleProcess {
 public:
  using CModuleProcess::CModuleProcess;
  bool StartProfile(CSourceNode* item, int flag) override;
};

// Motion detection: deleting a profile deletes its keys, its responses and (on Yes) its logs.
class CMotDetModule : public CModuleProcess {
 public:
  using CModuleProcess::CModuleProcess;
  bool DeleteProfile(CSourceNode* item) override;
  // The detector says that profile `id` stopped: a log folder its delete left for that moment
  // goes now.
  void OnProfileStopped(int id);

 private:
  // Deletes the folder; says so when some of it stays.
  void DeleteLogs(const std::string& folder);

  // Log folders of deleted profiles that were running: the detector writes a profile's log as it
  // stops it, so each folder is deleted once its profile's stop is confirmed.
  std::map<int, std::string> m_logsAfterStop;
};

// A module without a resident program: "running" from Start (child window -1) until Stop;
// messages to its child go nowhere and succeed.
class CPseudoModule : public CModuleProcess {
 public:
  using CModuleProcess::CModuleProcess;
  bool IsRunning() const override { return m_pseudoRunning; }
  bool SendToChild(platform::UINT, platform::WPARAM, platform::LPARAM, ChildSend) override { return true; }
  bool Start(platform::HWND mainWindow, int mediaSource, int a, int b, int device) override;
  bool Stop() override;

 private:
  bool m_pseudoRunning = false;
};

// Recordings: each job runs the recording program of its own.
class CRecordingModule : public CPseudoModule {
 public:
  using CPseudoModule::CPseudoModule;
  bool EditProfile(CSourceNode* item) override;
  bool StartProfile(CSourceNode* item, int flag) override;
  bool StopProfile(CSourceNode* item, int flag) override;
  bool DeleteProfile(CSourceNode* item) override;
};

// The scheduler: its items are the schedules. Each change is saved to the schedule's record.
class CScheduleModule : public CPseudoModule {
 public:
  using CPseudoModule::CPseudoModule;
  bool EditProfile(CSourceNode* item) override;
  bool EnableProfile(CSourceNode* item, int flag) override;
  bool DeleteProfile(CSourceNode* item) override;
  bool UpdateProfile(CSourceNode* item) override;
};

// Deletes the folder's files and folders and then the folder, never following a symbolic link
// (a link is removed as a file). True when every deletion succeeded; the walk goes on past
// failures.
bool DeleteDirectoryTree(const std::string& folder);
