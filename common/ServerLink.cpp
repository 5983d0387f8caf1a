#include "common/ServerLink.h"

#include <atomic>
#include <bit>
#include <chrono>

#include <pthread.h>
#include <unistd.h>

#include "common/ProductRegistry.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/Tick.h"
#include "platform/kernel/Waitable.h"
#include "platform/process/Process.h"

using platform::DWORD;
using platform::HWND;

namespace {

constexpr DWORD ToLittle(DWORD v) {
  if constexpr (std::endian::native == std::endian::little) {
    return v;
  } else {
    return __builtin_bswap32(v);
  }
}

// The block's words are read and written whole: the creator writes them while clients read.
DWORD LoadWord(const platform::MappedView& view, std::size_t offset) {
  return ToLittle(__atomic_load_n(reinterpret_cast<const DWORD*>(view.Data() + offset), __ATOMIC_ACQUIRE));
}

void StoreWord(const platform::MappedView& view, std::size_t offset, DWORD value) {
  __atomic_store_n(reinterpret_cast<DWORD*>(view.WritableData() + offset), ToLittle(value), __ATOMIC_RELEASE);
}

}  // namespace

void EncodeServerLinkBlock(const ServerLinkBlock& block, std::uint8_t* out) {
  for (int i = 0; i < 4; ++i) {
    out[kServerLinkMainWindowOffset + i] = static_cast<std::uint8_t>(block.mainWindow >> (8 * i));
    out[kServerLinkHeartbeatOffset + i] = static_cast<std::uint8_t>(block.heartbeat >> (8 * i));
  }
}

ServerLinkBlock DecodeServerLinkBlock(const std::uint8_t* in) {
  ServerLinkBlock block;
  for (int i = 0; i < 4; ++i) {
    block.mainWindow |= static_cast<DWORD>(in[kServerLinkMainWindowOffset + i]) << (8 * i);
    block.heartbeat |= static_cast<DWORD>(in[kServerLinkHeartbeatOffset + i]) << (8 * i);
  }
  return block;
}

std::string ServerLinkMutexName(const std::string& instance) { return std::string(kServerLinkName) + "M_" + instance; }
std::string ServerLinkMappingName(const std::string& instance) { return std::string(kServerLinkName) + "_" + instance; }
std::string ServerLinkQuitEventName(const std::string& instance) { return std::string(kServerLinkName) + "Q_" + instance; }

struct CServerLink::Shared {
  int role = 0;
  bool creator = false;
  platform::UINT announce = 0;  // WM_TAMREL_IDENTIFY or WM_TAMREL_IDENTIFY_RECORDING; 0 for none
  platform::WPARAM identifyWord = 0;
  DWORD own = 0;  // the own window, or in role 3 the own thread
  platform::FileMapping mapping;
  platform::MappedView view;
  platform::Event stop;
  platform::Event done;
  platform::Event wake;
  platform::Event quit;
  std::atomic<HWND> mainSeen{0};
  DWORD lastHeartbeat = 0;  // watch thread only: the block's heartbeat at the last step (0: none yet)
  DWORD writtenTick = 0;    // creator: the tick last written
  std::atomic<unsigned> steps{0};
  std::atomic<unsigned> begun{0};
};

namespace {

using Shared = CServerLink::Shared;

void PostOwn(const Shared& s, platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (s.own == 0) return;  // posting to window 0 would post to this thread
  if (s.role == kServerLinkThreadClient) {
    platform::PostThreadMessage(s.own, message, wParam, lParam);
  } else {
    platform::PostMessage(s.own, message, wParam, lParam);
  }
}

void WatchStep(Shared& s) {
  if (s.creator) {
    s.writtenTick = platform::GetStampTick();
    StoreWord(s.view, kServerLinkHeartbeatOffset, s.writtenTick);
    return;
  }
  const DWORD heartbeat = LoadWord(s.view, kServerLinkHeartbeatOffset);
  const HWND seen = s.mainSeen.load();
  if (s.lastHeartbeat != 0 && platform::TickDiff(platform::GetTickCount(), s.lastHeartbeat) > CServerLink::kStaleMs) {
    platform::DWORD_PTR reply = 0;
    const bool answered = platform::SendMessageTimeout(seen, WM_TAMREL_PING_PONG, 0, static_cast<platform::LPARAM>(s.own),
                                                       platform::SMTO_BLOCK, CServerLink::kPingTimeoutMs, &reply) != 0;
    if (!answered || reply != seen) {
      // The program decides; the loop goes on and asks again at its next step.
      PostOwn(s, WM_TAMREL_QUIT, kQuitNoAnswer, 0);
    } else {
      s.lastHeartbeat = heartbeat;
    }
  } else {
    s.lastHeartbeat = heartbeat;
  }
  const HWND main = LoadWord(s.view, kServerLinkMainWindowOffset);
  if (main != seen) {
    s.mainSeen = main;
    if (s.role == kServerLinkThreadClient) {
      PostOwn(s, WM_TAMREL_IDENTIFY, 0, static_cast<platform::LPARAM>(main));
    } else {
      if (main != 0 && s.announce != 0) platform::PostMessage(main, s.announce, s.identifyWord, static_cast<platform::LPARAM>(s.own));
      PostOwn(s, WM_TAMREL_IDENTIFY, 0, static_cast<platform::LPARAM>(main));
    }
  }
}

// A client follows the process of the main window it knows, so that a main program that ends
// without closing the link (killed, crashed) is noticed at once rather than when its heartbeat
// has gone stale. False when the main window is already gone.
bool FollowMainProcess(HWND main, platform::Process& process, HWND& followed) {
  if (main == followed) return true;
  process.Close();
  followed = main;
  if (main == 0) return true;
  DWORD processId = 0;
  if (platform::GetWindowThreadProcessId(main, &processId) == 0) return platform::IsWindow(main) != 0;
  // The link's own process never ends under it.
  if (processId != static_cast<DWORD>(::getpid())) process.Open(static_cast<pid_t>(processId));
  return true;
}

void WatchLoop(std::shared_ptr<Shared> s) {
  ::pthread_setname_np(::pthread_self(), "serverlink");
  platform::Process mainProcess;
  HWND followed = 0;
  bool step = true;
  for (;;) {
    if (step) {
      s->begun.fetch_add(1);
      WatchStep(*s);
      s->steps.fetch_add(1);
    }
    step = true;
    const DWORD waitMs = s->creator ? CServerLink::CreatorWaitMs(platform::GetTickCount(), s->writtenTick) : CServerLink::kRefreshMs;
    bool mainGone = false;
    if (!s->creator && !FollowMainProcess(s->mainSeen.load(), mainProcess, followed)) mainGone = true;
    DWORD result = platform::WAIT_OBJECT_0 + 3;
    if (!mainGone) {
      result = mainProcess.IsValid() ? platform::WaitForAny({&s->stop, &s->quit, &s->wake, &mainProcess}, waitMs)
                                     : platform::WaitForAny({&s->stop, &s->quit, &s->wake}, waitMs);
    }
    if (result == platform::WAIT_OBJECT_0) break;
    if (result == platform::WAIT_OBJECT_0 + 1) {
      PostOwn(*s, WM_TAMREL_QUIT, kQuitLinkClosed, 0);
      break;
    }
    if (result == platform::WAIT_OBJECT_0 + 3) {
      // The main program ended without closing the link: it will never answer again. A new one
      // that took the link over meanwhile is followed instead. As after a failed ping, the
      // program decides and the loop goes on.
      mainProcess.Close();
      const HWND now = LoadWord(s->view, kServerLinkMainWindowOffset);
      if (now == followed || now == 0 || platform::IsWindow(now) == 0) {
        PostOwn(*s, WM_TAMREL_QUIT, kQuitNoAnswer, 0);
        step = false;  // told once; the next step is the regular one
      } else {
        followed = 0;
      }
      continue;
    }
    // A time-out or a wake runs the next step; a failed wait must not spin.
    if (result == platform::WAIT_FAILED) s->stop.Wait(1000);
  }
  s->done.Set();
}

}  // namespace

CServerLink::CServerLink() = default;

CServerLink::~CServerLink() { Close(); }

DWORD CServerLink::CreatorWaitMs(DWORD nowTick, DWORD writtenTick) {
  const DWORD elapsed = platform::TickDiff(nowTick, writtenTick);
  return elapsed >= kRefreshMs ? 0 : kRefreshMs - elapsed;
}

void CServerLink::SetMutexWait(int rounds, DWORD perRoundMs) {
  m_mutexRounds = rounds < 1 ? 1 : rounds;
  m_mutexRoundMs = perRoundMs;
}

int CServerLink::Open(DWORD own, platform::WPARAM identifyWord, int folderLevels, int role, int reserved, bool create) {
  (void)reserved;
  Close();
  auto s = std::make_shared<Shared>();
  m_shared = s;
  m_role = role;
  m_creator = create;
  s->role = role;
  s->creator = create;
  s->own = own;
  s->identifyWord = identifyWord;
  s->announce = role == kServerLinkRecordingClient ? WM_TAMREL_IDENTIFY_RECORDING.Get()
                : role == kServerLinkLookup || role == kServerLinkThreadClient ? 0
                                                                              : WM_TAMREL_IDENTIFY.Get();

  // The default "x" does not begin with a digit: without an instance the names end in "_".
  char found[200] = {};
  const std::string instance = FindInstanceKey(found, sizeof found, folderLevels, "x") ? found : "";

  platform::NamedMutex mutex;
  if (mutex.Create(ServerLinkMutexName(instance)) != platform::ERROR_SUCCESS) return kServerLinkMutexFailed;
  bool acquired = false;
  for (int round = 0; round < m_mutexRounds && !acquired; ++round) {
    const DWORD result = mutex.Wait(m_mutexRoundMs);
    acquired = result == platform::WAIT_OBJECT_0 || result == platform::WAIT_ABANDONED_0;  // abandoned counts
  }
  if (!acquired) return kServerLinkMutexFailed;
  auto release = [&mutex] {
    mutex.Release();
    mutex.Close();
  };

  const std::string mappingName = ServerLinkMappingName(instance);
  const platform::LONG rc = create ? s->mapping.Create(mappingName, kServerLinkBlockSize)
                                   : s->mapping.Open(mappingName, platform::ViewAccess::Read);
  if (rc != platform::ERROR_SUCCESS || s->mapping.Size() < kServerLinkBlockSize) {
    release();
    return kServerLinkMappingFailed;
  }
  s->view = s->mapping.MapView(create ? platform::ViewAccess::ReadWrite : platform::ViewAccess::Read);
  if (!s->view.IsValid()) {
    release();
    return kServerLinkViewFailed;
  }
  if (create) {
    StoreWord(s->view, kServerLinkMainWindowOffset, own);
    s->writtenTick = platform::GetStampTick();
    StoreWord(s->view, kServerLinkHeartbeatOffset, s->writtenTick);
    s->mainSeen = own;
  }
  release();

  if (s->stop.Create("", platform::EventReset::Manual) != platform::ERROR_SUCCESS ||
      s->done.Create("", platform::EventReset::Manual) != platform::ERROR_SUCCESS ||
      s->wake.Create("", platform::EventReset::Auto) != platform::ERROR_SUCCESS) {
    return kServerLinkEventsFailed;
  }
  if (s->quit.Create(ServerLinkQuitEventName(instance), platform::EventReset::Manual) != platform::ERROR_SUCCESS) {
    return kServerLinkQuitEventFailed;
  }
  if (create) s->quit.Reset();  // a quit left set by an earlier run

  if (role == kServerLinkLookup) {
    s->mainSeen = LoadWord(s->view, kServerLinkMainWindowOffset);
    s->done.Close();
    return kServerLinkOpened;
  }
  try {
    m_thread = std::thread(WatchLoop, s);
  } catch (...) {
    return kServerLinkThreadFailed;
  }
  return kServerLinkOpened;
}

void CServerLink::Close() {
  if (m_shared) {
    const std::shared_ptr<Shared> s = m_shared;
    if (m_thread.joinable()) {
      s->stop.Set();
      // Bounded: the thread may be inside its 10 s ping. Past the bound it is left to finish on
      // its own; it keeps what it uses alive through its own reference.
      if (s->done.Wait(kCloseWaitMs) == platform::WAIT_OBJECT_0) {
        m_thread.join();
      } else {
        m_thread.detach();
      }
    }
    if (m_creator && s->quit.IsValid()) s->quit.Set();
    m_shared.reset();
  }
  m_creator = false;
  m_role = 0;
}

bool CServerLink::IsOpen() const { return m_shared && m_shared->view.IsValid(); }

HWND CServerLink::GetMainWindow() const { return m_shared ? m_shared->mainSeen.load() : 0; }

void CServerLink::WakeWatch() {
  if (m_shared && m_shared->wake.IsValid()) m_shared->wake.Set();
}

unsigned CServerLink::WatchStepCount() const { return m_shared ? m_shared->steps.load() : 0; }

unsigned CServerLink::WatchStepsBegun() const { return m_shared ? m_shared->begun.load() : 0; }

HWND CServerLink::BlockMainWindow() const {
  if (!m_shared || !m_shared->view.IsValid()) return 0;
  return LoadWord(m_shared->view, kServerLinkMainWindowOffset);
}

bool CServerLink::IsMainWindow(HWND candidate) const {
  return candidate != 0 && candidate == BlockMainWindow();
}

bool CServerLink::IsFromMainProgram() const {
  const HWND main = BlockMainWindow();
  return main != 0 && IsMessageFromWindowProcess(main);
}

bool IsMessageFromWindowProcess(HWND window) {
  platform::MessageSender sender;
  if (!platform::GetMessageSender(&sender)) return false;
  if (sender.sameProcess) return true;
  DWORD processId = 0;
  if (window == 0 || platform::GetWindowThreadProcessId(window, &processId) == 0) return false;
  return processId == sender.processId;
}
