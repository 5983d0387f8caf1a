#pragma once
// The main window's three timers: 306 every 5 s (the scheduler pass, which also re-shares the
// viewers' bandwidth), 307 every 500 ms (the status animation), 308 every 60 s (housekeeping:
// memory given back to the system, the daily host-name refresh and the mailbox notice).
//
// The timers run on the main window; what they do is reached through MainTimerWork, so that a
// test drives the ticks itself instead of waiting for them. The animation stops after a step
// that leaves nothing to alternate (no node with two flags to show in turn, no notice to blink);
// the next status change or notice starts it again.

#include <cstdint>
#include <functional>

#include "platform/ui/UiConstants.h"

inline constexpr platform::UINT_PTR kSchedulerTimer = 306;
inline constexpr platform::UINT_PTR kAnimationTimer = 307;
inline constexpr platform::UINT_PTR kHousekeepingTimer = 308;
inline constexpr platform::UINT kSchedulerPeriodMs = 5000;
inline constexpr platform::UINT kAnimationPeriodMs = 500;
inline constexpr platform::UINT kHousekeepingPeriodMs = 60000;

// Icons of the Messages element: no notice, and the two blink phases (213 also "pending").
inline constexpr platform::UINT kNoNoticeIcon = 201;
inline constexpr platform::UINT kNoticeIcon = 213;
inline constexpr platform::UINT kNoticeBlinkIcon = 214;

// Below this much available memory the housekeeping gives freed heap memory back to the system.
inline constexpr std::uint64_t kLowMemoryBytes = 0x300000;
// Housekeeping runs between two host-name refreshes (one a minute: a day).
inline constexpr int kMinutesPerDay = 1440;

class MainTimerWork {
 public:
  virtual ~MainTimerWork() = default;
  virtual void SchedulerTick() {}
  // The animated pictures for the new step: tree items, tray icon, window icon, webcast panel.
  virtual void RefreshAnimatedPictures(int step) { (void)step; }
  // Some picture shows two or more status flags in turn, so the next step changes it.
  virtual bool StatusFlagsAlternate() { return true; }
  // Nothing would change at the next steps: the animation timer stops.
  virtual void StopAnimation() {}
  // The mailbox flags the host-name client leaves.
  virtual bool NoticeWaiting() { return false; }
  virtual bool NoticesPending() { return false; }
  // The Messages element gets `icon`; faceUp/faceDown 0 leave its face bitmaps as they are,
  // -1 removes them.
  virtual void SetMessagesIcon(platform::UINT icon, int faceUp, int faceDown) { (void)icon, (void)faceUp, (void)faceDown; }
  // Starts the background host-name update unless one runs; never waits for it.
  virtual void StartHostNameRefresh() {}
  virtual void ReadMailboxNotice() {}
  // Available physical memory in bytes (MemAvailable of /proc/meminfo).
  virtual std::uint64_t AvailableMemory();
  // Gives freed heap memory back to the system (malloc_trim).
  virtual void TrimMemory();
};

class MainTimers {
 public:
  explicit MainTimers(MainTimerWork& work) : m_work(work) {}

  // A WM_TIMER of the main window; false for an id that is not one of the three.
  bool OnTimer(platform::UINT_PTR id);
  void OnStatusAnimation();
  void OnHousekeeping();

  int AnimationStep() const { return m_step; }
  platform::UINT MessagesIcon() const { return m_messagesIcon; }
  // The Messages command put `icon` on the element itself.
  void SetMessagesIcon(platform::UINT icon) { m_messagesIcon = icon; }
  int MinuteCounter() const { return m_minutes; }

 private:
  MainTimerWork& m_work;
  int m_step = 0;
  platform::UINT m_messagesIcon = 0;
  int m_minutes = kMinutesPerDay - 1;  // the first housekeeping run counts a full day
};

// MemAvailable of a /proc/meminfo text in bytes; 0 when it has none.
std::uint64_t ParseMemAvailable(const char* meminfo);
