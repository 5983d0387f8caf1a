/*
 * Runs dynamic DNS exchanges on a single worker thread and turns their result codes into text for
 * the user. A start call claims the idle flag and launches the worker, which calls the client,
 * stores the result and then gives the flag back through SetIdle. A foreground update also reports
 * through a shared job, so its dialog can wait without holding the updater. The daily schedule
 * knows nothing of threads: it calls the start function it is given and tries again after a
 * refusal.
 */
#include "publishing/DynDnsUpdate.h"

#include <cstdio>

#include "publishing/DynDnsClient.h"
#include "publishing/DynDnsResult.h"
#include "common/ProductRegistry.h"

namespace {

struct ResultText {
  int code;
  const char* text;
};

// The negative busy codes and the client's results share one table because they do not overlap. A
// code without a row, such as kDynDnsBusy, falls through to the numbered text: "Internal server
// error #999".
constexpr ResultText kResultTexts[] = {
    {kBusyCancelled, "Operation canceled."},
    {kBusyWrongMode, "Internal operation error."},
    {kBusyOtherUpdate, "DNS server busy.  Please try again."},
    {kDynDnsHostTaken, "Host name is already taken"},
    {kDynDnsNotUpdated, "Failed to update IP, try again"},
    {kDynDnsEmptyReply, "Incorrect response from server, check proxy-server setting and try again"},
    {kDynDnsNoConnection, "Can not establish connection to server"},
    {kDynDnsUnknownReply, "Server can not service the request, try again"},
    {kDynDnsSendFailed, "Server is not reachable, check Internet connection and try again"},
    {kDynDnsOpenFailed, "Failed to send request, check Internet connection and try again"},
    {kDynDnsException, "Connection to server is broken unexpectedly, try again"},
    {kDynDnsBadHostName, "Invalid host name"},
};

// Spelled out because isalnum depends on the locale and is undefined for negative char values.
bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string DynDnsResultText(int code) {
  for (const ResultText& row : kResultTexts) {
    if (row.code == code) return row.text;
  }
  char text[64];
  std::snprintf(text, sizeof text, "Internal server error #%d", code);
  return text;
}

std::string LowerHostName(std::string_view typed) {
  std::string name(typed);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

bool IsValidHostName(std::string_view name) {
  if (name.empty() || name.size() > kHostNameRequestMax) return false;
  if (name.front() == '-' || name.back() == '-') return false;
  bool hasDash = false;
  for (const char c : name) {
    if (c == '-') {
      hasDash = true;
    } else if (!IsAsciiAlnum(c)) {
      return false;
    }
  }
  // The prefix test is case-sensitive, so it expects a name that LowerHostName has already
  // treated. "tmcam" passes, "tm-cam" does not, and "my-cam" passes.
  return !(hasDash && name.substr(0, 2) == "tm");
}

std::string HostNameAssignedText(std::string_view name, std::string_view domain, std::string_view address) {
  std::string text(name);
  if (!domain.empty()) {
    text += '.';
    text += domain;
  }
  text += " = ";
  text += address;
  return text;
}

bool CDynDnsUpdateJob::WaitDone(int timeoutMs) const {
  std::unique_lock lock(m_lock);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return Done(); });
}

void CDynDnsUpdateJob::Finish(int result) {
  {
    // The flag changes under the lock so that a waiter cannot test it, miss the notification and
    // then sleep until its timeout. The result is stored first, so whoever sees Done() reads the
    // final value.
    std::lock_guard lock(m_lock);
    m_result.store(result, std::memory_order_release);
    m_done.store(true, std::memory_order_release);
  }
  m_changed.notify_all();
}

CDynDnsUpdater::CDynDnsUpdater(CDynDnsClient& client, std::function<std::string()> readHostName)
    : m_client(client), m_readHostName(std::move(readHostName)) {
  if (!m_readHostName) {
    m_readHostName = [this] {
      char buffer[256];
      ReadProductString(m_client.GetKeyPath().c_str(), "Host Name", "", buffer, sizeof buffer);
      return std::string(buffer);
    };
  }
}

CDynDnsUpdater::~CDynDnsUpdater() { EndWorker(); }

void CDynDnsUpdater::EndWorker() {
  if (!IsIdle()) m_client.Abort();
  // The join is needed even when the worker is idle: a finished thread stays joinable, and
  // destroying a joinable std::thread ends the program.
  if (m_worker.joinable()) m_worker.join();
}

bool CDynDnsUpdater::Admit() {
  bool idle = true;
  // Test and claim are one atomic step, so of two simultaneous callers just one gets the worker.
  return m_idle.compare_exchange_strong(idle, false, std::memory_order_acq_rel);
}

void CDynDnsUpdater::Launch(std::function<void()> work) {
  // The previous worker has set the flag as its last act, so this join is short.
  if (m_worker.joinable()) m_worker.join();
  // Assigning to a thread that is still joinable would terminate the program, hence the join
  // before this line.
  m_worker = std::thread(std::move(work));
}

void CDynDnsUpdater::SetIdle(int result) {
  {
    std::lock_guard lock(m_lock);
    m_lastResult.store(result, std::memory_order_release);
    m_idle.store(true, std::memory_order_release);
  }
  m_idleChanged.notify_all();
}

int CDynDnsUpdater::StartForeground(std::string_view hostName, std::shared_ptr<CDynDnsUpdateJob>* job) {
  if (job) job->reset();
  if (!Admit()) return kBusyOtherUpdate;
  auto update = std::make_shared<CDynDnsUpdateJob>();
  if (job) *job = update;
  // The worker needs its own copy, since the caller's view may be gone before the thread runs.
  std::string name(hostName.substr(0, kHostNameRequestMax));
  Launch([this, update, name = std::move(name)] {
    const int result = m_client.Update(name.c_str(), nullptr);
    // The updater becomes idle before the job is finished, so a dialog released by the job can
    // start another update at once without being refused.
    SetIdle(result);
    update->Finish(result);
  });
  return 0;
}

void CDynDnsUpdater::Cancel() {
  if (!IsIdle()) m_client.Abort();
}

int CDynDnsUpdater::StartBackground() {
  if (!Admit()) return kBusyOtherUpdate;
  Launch([this] {
    const std::string name = m_readHostName();
    const int result = m_client.BackgroundUpdate(name.c_str());
    {
      // The message is copied before SetIdle, while this worker still holds the flag and no other
      // update can replace it.
      std::lock_guard lock(m_lock);
      m_serviceMessage = m_client.GetServiceMessage();
    }
    SetIdle(result);
  });
  return 0;
}

std::string CDynDnsUpdater::LastServiceMessage() const {
  std::lock_guard lock(m_lock);
  return m_serviceMessage;
}

bool CDynDnsUpdater::WaitIdle(int timeoutMs) const {
  std::unique_lock lock(m_lock);
  return m_idleChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return IsIdle(); });
}

CDynDnsUpdater& GetDynDnsUpdater() {
  static CDynDnsUpdater updater(GetDynDnsClient());
  return updater;
}

CDailyRefresh::CDailyRefresh(Clock clock) : m_clock(std::move(clock)) {}

CDailyRefresh::TickResult CDailyRefresh::Tick(const std::function<int()>& start) {
  TickResult tick;
  if (m_noticeNextTick) {
    m_noticeNextTick = false;
    tick.readNotice = true;
  }
  const auto now = m_clock();
  // m_started is tested because m_last begins at the clock's epoch: shortly after that epoch the
  // difference could be under 24 hours and hold back the first refresh.
  if (m_started && now - m_last < kPeriod) return tick;
  // A refusal leaves m_last untouched, so the refresh stays due on the next tick.
  if (start() != 0) return tick;
  m_started = true;
  m_last = now;
  m_noticeNextTick = true;
  tick.refreshStarted = true;
  return tick;
}
