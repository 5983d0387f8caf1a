#pragma once
// CScheduler: the scheduler pass of the main window's 5 s timer. For every target that has
// schedules it decides whether one of them is active, asks the main window to start or stop
// the target (messages posted to the window itself), switches webcasting of a capture source,
// and shows each schedule active or idle. A target started or stopped by hand is left alone
// until its schedules agree with its state again.
//
// Main window's thread only. The pass changes no state directly except the by-hand flag; the
// state changes it asks for arrive as posted messages after the pass.

#include <ctime>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/base/Win32.h"
#include "sourcetree/SourceNode.h"

// What the pass needs of the main window. Every call comes on the main window's thread.
class ISchedulerHost {
 public:
  virtual ~ISchedulerHost() = default;
  // The schedule list in load order (nodes of type 9 below their targets).
  virtual std::vector<CSourceNode*> ScheduleList() = 0;
  // Posts one of the main window's own messages: SET_STATUS, START_PROFILE, STOP_PROFILE.
  virtual void PostStatus(platform::WPARAM word, int scheduleId) = 0;
  virtual void PostStart(int targetType, int scheduleId) = 0;
  virtual void PostStop(int targetType, int scheduleId) = 0;
  // Clears the target's by-hand flag and refreshes its tree item.
  virtual void ClearByHand(CSourceNode* target) = 0;
  // Switches webcasting of a capture source (not quietly) and rewrites the pages it changes.
  virtual void SetWebcasting(CSourceNode* target, bool on) = 0;
  // Shares the viewers' bandwidth again (the first work of every pass).
  virtual void RebalanceBandwidth() {}
};

class CScheduler {
 public:
  using Clock = std::function<std::time_t()>;
  // A scheduled start that has not brought its target up is asked again only after this wait,
  // doubled after every further miss up to the ceiling.
  static constexpr std::time_t kRetryFirstSeconds = 30;
  static constexpr std::time_t kRetryMaxSeconds = 600;

  // clock: null gives std::time.
  explicit CScheduler(ISchedulerHost& host, Clock clock = nullptr);

  // Replaces the clock (null: std::time); tests run the pass at chosen times.
  void SetClock(Clock clock);

  // Nothing but the bandwidth share happens until the main window enables the scheduler (after
  // the capture programs, autostarts and local views have been started).
  void SetEnabled(bool on) { m_enabled = on; }
  bool Enabled() const { return m_enabled; }

  // The timer-306 work. A call made while a pass runs (a start waits and pumps messages, which
  // may deliver the timer again) returns at once.
  void OnSchedulerTick();

  // Forgets the retry state of every target (tests; a reconfiguration).
  void ResetRetries() { m_retries.clear(); }

 private:
  struct Retry {
    std::time_t askedAt = 0;
    std::time_t wait = 0;
  };
  using TargetKey = std::pair<int, int>;  // node type, id
  // One pass; true when a by-hand flag was cleared and the pass must run again.
  bool RunPass();
  // May a start of the target be posted now? Records the attempt when it may.
  bool MayAskStart(const CSourceNode& target, std::time_t now);

  ISchedulerHost& m_host;
  Clock m_clock;
  bool m_enabled = false;
  bool m_inPass = false;
  std::map<TargetKey, Retry> m_retries;
};
