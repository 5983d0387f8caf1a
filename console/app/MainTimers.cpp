#include "console/app/MainTimers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <malloc.h>

std::uint64_t ParseMemAvailable(const char* meminfo) {
  const char* line = std::strstr(meminfo, "MemAvailable:");
  if (!line) return 0;
  char* end = nullptr;
  const unsigned long long kib = std::strtoull(line + std::strlen("MemAvailable:"), &end, 10);
  if (end == line + std::strlen("MemAvailable:")) return 0;
  return static_cast<std::uint64_t>(kib) * 1024;
}

std::uint64_t MainTimerWork::AvailableMemory() {
  std::ifstream file("/proc/meminfo");
  std::stringstream text;
  text << file.rdbuf();
  return ParseMemAvailable(text.str().c_str());
}

void MainTimerWork::TrimMemory() { malloc_trim(0); }

bool MainTimers::OnTimer(platform::UINT_PTR id) {
  switch (id) {
    case kSchedulerTimer: m_work.SchedulerTick(); return true;
    case kAnimationTimer: OnStatusAnimation(); return true;
    case kHousekeepingTimer: OnHousekeeping(); return true;
    default: return false;
  }
}

void MainTimers::OnStatusAnimation() {
  m_step = (m_step + 1) % 10;
  m_work.RefreshAnimatedPictures(m_step);
  platform::UINT icon = kNoNoticeIcon;
  if (m_work.NoticeWaiting()) {
    icon = m_messagesIcon == kNoticeIcon ? kNoticeBlinkIcon : kNoticeIcon;
  } else if (m_work.NoticesPending()) {
    icon = kNoticeIcon;
  }
  if (icon != m_messagesIcon) {
    m_messagesIcon = icon;
    if (icon == kNoticeIcon) {
      m_work.SetMessagesIcon(icon, 246, 247);
    } else if (icon == kNoticeBlinkIcon) {
      m_work.SetMessagesIcon(icon, -1, -1);
    } else {
      m_work.SetMessagesIcon(icon, 0, 0);
    }
  }
  // After this step every picture shows the one flag it has: later steps would only wake the
  // window to set what is already set.
  if (!m_work.NoticeWaiting() && !m_work.StatusFlagsAlternate()) m_work.StopAnimation();
}

void MainTimers::OnHousekeeping() {
  // Filling a large block to push other programs out of memory does harm on Linux; giving the
  // heap's free pages back does what the trim was for.
  if (m_work.AvailableMemory() < kLowMemoryBytes) m_work.TrimMemory();
  if (++m_minutes >= kMinutesPerDay) {
    m_minutes = 0;
    m_work.StartHostNameRefresh();
  } else if (m_minutes == 1) {
    m_work.ReadMailboxNotice();
  }
}
