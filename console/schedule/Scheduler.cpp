#include "console/schedule/Scheduler.h"

#include <algorithm>
#include <set>

#include "console/schedule/ScheduleRules.h"
#include "sourcetree/ScheduleItem.h"

namespace {

constexpr platform::WPARAM kShowActive = 0x2005;
constexpr platform::WPARAM kShowIdle = 0x1005;

bool IsShownRunning(int state) { return state == kStateRunning || state == kStateActive; }

}  // namespace

CScheduler::CScheduler(ISchedulerHost& host, Clock clock)
    : m_host(host) {
  SetClock(std::move(clock));
}

void CScheduler::SetClock(Clock clock) {
  m_clock = clock ? std::move(clock) : Clock([] { return std::time(nullptr); });
}

void CScheduler::OnSchedulerTick() {
  if (m_inPass) return;
  m_inPass = true;
  // A cleared by-hand flag runs the work once more; the second pass finds no flag to clear.
  for (int pass = 0; pass < 2; ++pass) {
    m_host.RebalanceBandwidth();
    if (!m_enabled || !RunPass()) break;
  }
  m_inPass = false;
}

bool CScheduler::MayAskStart(const CSourceNode& target, std::time_t now) {
  const TargetKey key{target.Type(), target.GetId()};
  auto found = m_retries.find(key);
  if (found == m_retries.end()) {
    m_retries[key] = Retry{now, kRetryFirstSeconds};
    return true;
  }
  Retry& retry = found->second;
  // A clock set back makes the last attempt lie in the future: the wait counts from now.
  if (now < retry.askedAt) retry.askedAt = now;
  if (now - retry.askedAt < retry.wait) return false;
  retry.askedAt = now;
  retry.wait = std::min(retry.wait * 2, kRetryMaxSeconds);
  return true;
}

bool CScheduler::RunPass() {
  const std::time_t now = m_clock();
  const std::vector<CSourceNode*> schedules = m_host.ScheduleList();
  std::vector<bool> done(schedules.size(), false);
  std::set<TargetKey> wanting;  // targets whose schedules still ask for a start
  bool rerun = false;

  auto clearByHand = [&](CSourceNode* target) {
    if (target->m_byHand) rerun = true;
    m_host.ClearByHand(target);
  };

  for (std::size_t i = 0; i < schedules.size(); ++i) {
    if (done[i]) continue;
    done[i] = true;
    auto* first = dynamic_cast<CScheduleItem*>(schedules[i]);
    CSourceNode* target = first ? first->Parent() : nullptr;
    if (!target) continue;
    const bool running = IsShownRunning(target->m_state);
    const bool mayStart = target->IsEnabledChain();
    const bool byHand = target->m_byHand != 0;

    bool anyActive = false;
    for (std::size_t j = i; j < schedules.size(); ++j) {
      if (j != i && (done[j] || !schedules[j] || schedules[j]->Parent() != target)) continue;
      done[j] = true;
      auto* item = dynamic_cast<CScheduleItem*>(schedules[j]);
      if (!item) continue;
      const bool active = schedule::IsActiveAt(item->m_record, item->m_state, now);
      const bool inactive = schedule::IsInactiveAt(item->m_record, item->m_state, now);
      const bool shown = IsShownRunning(item->m_state);
      const bool ok = item->IsEnabledChain() && mayStart;
      if (!byHand) {
        if (active && !shown && ok) {
          m_host.PostStatus(kShowActive, item->m_id);
        } else if (shown && (inactive || !ok)) {
          m_host.PostStatus(kShowIdle, item->m_id);
        }
      }
      anyActive = anyActive || active;
    }

    const bool hasSchedule = target->HasEnabledSchedule();
    const TargetKey key{target->Type(), target->GetId()};
    if (anyActive && running) {
      clearByHand(target);
    } else if (anyActive && !running) {
      if (mayStart && !byHand && hasSchedule) {
        wanting.insert(key);
        if (MayAskStart(*target, now)) m_host.PostStart(first->m_record.targetType, first->m_id);
      }
    } else if (!anyActive && running) {
      if (!byHand && hasSchedule) m_host.PostStop(first->m_record.targetType, first->m_id);
    } else {
      clearByHand(target);
    }
    if (target->m_byHand && !hasSchedule) clearByHand(target);

    if (target->IsCaptureSource()) {
      const bool byHandNow = target->m_byHand != 0;
      if (target->IsWebcast()) {
        if (!anyActive && !byHandNow && hasSchedule) m_host.SetWebcasting(target, false);
      } else if (mayStart && anyActive && !byHandNow && hasSchedule) {
        m_host.SetWebcasting(target, true);
      }
    }
  }
  // A target that runs, or whose schedules no longer ask for it, starts afresh next time.
  std::erase_if(m_retries, [&](const auto& entry) { return !wanting.contains(entry.first); });
  return rerun;
}
