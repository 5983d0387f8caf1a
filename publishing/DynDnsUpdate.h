#pragma once
// The user side of the dynamic host name without windows: the one update worker of the program
// (a foreground update the busy dialog waits for, or the daily background check), the texts of
// its results, the host-name rule and the daily refresh schedule.
//
// Threads: Start* and Cancel are called on the user-interface thread; one worker runs at a time,
// admitted by the idle flag, which only Start* clears and only the worker sets. The worker
// stores its result (and the service message) before it sets the flag (release); readers test
// the flag first (acquire).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class CDynDnsClient;

// Codes of the busy dialog beside the client's DynDnsResult.
inline constexpr int kBusyCancelled = -1;    // the user cancelled
inline constexpr int kBusyWrongMode = -2;    // a mode other than the dynamic DNS update
inline constexpr int kBusyOtherUpdate = -3;  // another update runs
inline constexpr int kBusyModeDynDns = 1;
// The longest host name handed to an update (the request buffer holds 55 characters).
inline constexpr std::size_t kHostNameRequestMax = 55;

// The text shown for a result code; "Internal server error #<code>" for a code in no row.
std::string DynDnsResultText(int code);

// The host name as the user typed it, lower-cased (ASCII only).
std::string LowerHostName(std::string_view typed);
// A host name the service can register: 1 to 55 ASCII letters, digits and "-", no "-" at either
// end, and no "-" in a name that begins with "tm" (those are the service's own).
bool IsValidHostName(std::string_view name);
// What the user sees after a successful update: "<name>.<domain> = <address>" ("<name> =
// <address>" while no domain is set).
std::string HostNameAssignedText(std::string_view name, std::string_view domain, std::string_view address);

// One foreground update: shared by the worker and the dialog that waits for it, so whichever
// lets go last frees it (a cancelled dialog may end long before its worker).
class CDynDnsUpdateJob {
 public:
  bool Done() const { return m_done.load(std::memory_order_acquire); }
  // The client's result; valid once Done().
  int Result() const { return m_result.load(std::memory_order_acquire); }
  // Waits at most timeoutMs for the end; true when it has ended.
  bool WaitDone(int timeoutMs) const;

 private:
  friend class CDynDnsUpdater;
  void Finish(int result);

  std::atomic<int> m_result{0};
  std::atomic<bool> m_done{false};
  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
};

class CDynDnsUpdater {
 public:
  // `readHostName` gives the stored "Host Name" for the background check (the settings store
  // when empty).
  explicit CDynDnsUpdater(CDynDnsClient& client, std::function<std::string()> readHostName = {});
  ~CDynDnsUpdater();  // aborts a running exchange and waits for its worker
  CDynDnsUpdater(const CDynDnsUpdater&) = delete;
  CDynDnsUpdater& operator=(const CDynDnsUpdater&) = delete;

  // Starts CDynDnsClient::Update(hostName, no address) on the worker; kBusyOtherUpdate while
  // another update runs (then *job stays empty). A name longer than kHostNameRequestMax is cut.
  int StartForeground(std::string_view hostName, std::shared_ptr<CDynDnsUpdateJob>* job);
  // Cancels a running foreground exchange (the worker ends on its own and frees the flag).
  void Cancel();
  // The daily check of the stored host name, which is sent as it was registered (a placeholder
  // beginning with "_" too, which the client checks without the name). kBusyOtherUpdate while
  // another update runs.
  int StartBackground();
  // Aborts a running exchange and waits for the worker to end (the destructor's work, for a
  // program that ends without its exit-time destructors).
  void EndWorker();

  bool IsIdle() const { return m_idle.load(std::memory_order_acquire); }
  // The last worker's result and the service message of the last background check; read them
  // after IsIdle().
  int LastWorkerResult() const { return m_lastResult.load(std::memory_order_acquire); }
  std::string LastServiceMessage() const;
  // Waits at most timeoutMs until no worker runs (tests and program end).
  bool WaitIdle(int timeoutMs) const;

  CDynDnsClient& Client() { return m_client; }

 private:
  bool Admit();
  void Launch(std::function<void()> work);
  void SetIdle(int result);

  CDynDnsClient& m_client;
  std::function<std::string()> m_readHostName;
  std::atomic<bool> m_idle{true};
  std::atomic<int> m_lastResult{0};
  mutable std::mutex m_lock;
  mutable std::condition_variable m_idleChanged;
  std::string m_serviceMessage;
  std::thread m_worker;
};

// The program's updater over GetDynDnsClient(), made on first use.
CDynDnsUpdater& GetDynDnsUpdater();

// The daily background refresh on the main window's minute timer: due at the first tick, then
// once a day. The clock is injected so that tests can move it.
class CDailyRefresh {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::hours kPeriod{24};

  explicit CDailyRefresh(Clock clock = [] { return std::chrono::steady_clock::now(); });

  struct TickResult {
    bool refreshStarted = false;  // `start` ran and accepted the refresh
    bool readNotice = false;      // the tick after a refresh: read its service message now
  };
  // Called by the minute timer. When the refresh is due, `start` runs it (0 when started); a
  // refusal (another update runs) is tried again on the next tick.
  TickResult Tick(const std::function<int()>& start);

 private:
  Clock m_clock;
  bool m_started = false;
  std::chrono::steady_clock::time_point m_last{};
  bool m_noticeNextTick = false;
};
