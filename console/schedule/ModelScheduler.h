#pragma once
// CModelScheduler: the scheduler pass bound to the console model. It posts the main window's
// own messages to the model's main window, switches webcasting through the model and shares
// the viewers' bandwidth through the connection table the main window gives it.
//
// The main window owns one, enables it when its initialisation has started the capture
// programs, autostarts and local views, and calls OnSchedulerTick from timer 306 (and for a
// posted WM_TIMER 306).

#include <functional>

#include "console/schedule/Scheduler.h"

class CConsoleModel;

class CModelScheduler : public ISchedulerHost {
 public:
  // rebalance: the connection table's share of the bandwidth (may be empty); clock as for
  // CScheduler.
  CModelScheduler(CConsoleModel& model, std::function<void()> rebalance = nullptr,
                  CScheduler::Clock clock = nullptr);

  CScheduler& Scheduler() { return m_scheduler; }
  void OnSchedulerTick() { m_scheduler.OnSchedulerTick(); }
  void SetEnabled(bool on) { m_scheduler.SetEnabled(on); }

  std::vector<CSourceNode*> ScheduleList() override;
  void PostStatus(platform::WPARAM word, int scheduleId) override;
  void PostStart(int targetType, int scheduleId) override;
  void PostStop(int targetType, int scheduleId) override;
  void ClearByHand(CSourceNode* target) override;
  void SetWebcasting(CSourceNode* target, bool on) override;
  void RebalanceBandwidth() override;

 private:
  CConsoleModel& m_model;
  std::function<void()> m_rebalance;
  CScheduler m_scheduler;
};
