/*
 * Carries the scheduler's decisions out on the console model. Status, start and stop requests are
 * posted to the main window and handled later from its message queue, while by-hand flags, webcast
 * switches and the bandwidth share are applied directly during the call.
 */
#include "console/schedule/ModelScheduler.h"

#include "common/SuiteMessages.h"
#include "console/model/ConsoleModel.h"
#include "platform/bus/Bus.h"

// The scheduler gets *this as its host while the object is still being built, so m_scheduler is
// declared last, after the members its callbacks use.
CModelScheduler::CModelScheduler(CConsoleModel& model, std::function<void()> rebalance, CScheduler::Clock clock)
    : m_model(model), m_rebalance(std::move(rebalance)), m_scheduler(*this, std::move(clock)) {}

std::vector<CSourceNode*> CModelScheduler::ScheduleList() { return m_model.Schedules(); }

void CModelScheduler::PostStatus(platform::WPARAM word, int scheduleId) {
  platform::PostMessage(m_model.MainWindow(), WM_TAMREL_SET_STATUS, word, static_cast<platform::LPARAM>(scheduleId));
}

void CModelScheduler::PostStart(int targetType, int scheduleId) {
  platform::PostMessage(m_model.MainWindow(), WM_TAMREL_START_PROFILE, static_cast<platform::WPARAM>(targetType),
                        static_cast<platform::LPARAM>(scheduleId));
}

void CModelScheduler::PostStop(int targetType, int scheduleId) {
  platform::PostMessage(m_model.MainWindow(), WM_TAMREL_STOP_PROFILE, static_cast<platform::WPARAM>(targetType),
                        static_cast<platform::LPARAM>(scheduleId));
}

void CModelScheduler::ClearByHand(CSourceNode* target) {
  if (target && target->m_byHand) m_model.SetNodeByHand(target, false);
}

void CModelScheduler::SetWebcasting(CSourceNode* target, bool on) {
  // Marked before the switch so that the mark is already there while the model switches; a refused
  // switch takes it back.
  m_model.MarkScheduledSwitch(target);
  if (!m_model.SetWebcasting(target, on, false)) m_model.ForgetScheduledSwitch(target);
  // The index pages list the webcast inputs; the audio-only page follows the audio webcast.
  m_model.RewriteWebcastPages();
}

void CModelScheduler::RebalanceBandwidth() {
  if (m_rebalance) m_rebalance();
}
