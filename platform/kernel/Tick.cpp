#include "platform/kernel/Tick.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <time.h>
#include <unistd.h>

namespace platform {
namespace {

// Names the test clock's mapping for child processes.
constexpr const char kTestClockEnv[] = "TAMREL_TEST_CLOCK";

std::atomic<DWORD*> g_testWord{nullptr};
std::once_flag g_inheritOnce;

// A child of a test process uses its parent's test clock, found through the environment.
void InheritTestClock() {
  const char* name = std::getenv(kTestClockEnv);
  if (!name || !*name) return;
  // Kept for the life of the process.
  static FileMapping mapping;
  static MappedView view;
  if (mapping.Open(name, ViewAccess::ReadWrite) != ERROR_SUCCESS || mapping.Size() < sizeof(DWORD)) return;
  view = mapping.MapView(ViewAccess::ReadWrite);
  if (view.IsValid()) g_testWord.store(reinterpret_cast<DWORD*>(view.WritableData()), std::memory_order_release);
}

DWORD* TestWord() {
  std::call_once(g_inheritOnce, InheritTestClock);
  return g_testWord.load(std::memory_order_acquire);
}

DWORD Load(DWORD* word) { return std::atomic_ref<DWORD>(*word).load(std::memory_order_acquire); }

}  // namespace

DWORD GetTickCount() {
  if (DWORD* word = TestWord()) return Load(word);
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

DWORD GetStampTick() {
  const DWORD tick = GetTickCount();
  return tick != 0 ? tick : 1;
}

TestClock::TestClock(DWORD startMs) {
  m_previousWord = TestWord();  // settles inheritance first, so it never replaces this clock
  static std::atomic<unsigned> counter{0};
  const std::string name = "TamrelTestClock-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  if (m_mapping.Create(name, sizeof(std::uint64_t)) == ERROR_SUCCESS) m_view = m_mapping.MapView(ViewAccess::ReadWrite);
  if (!m_view.IsValid()) std::abort();  // a test that cannot control time cannot run
  m_word = reinterpret_cast<DWORD*>(m_view.WritableData());
  Set(startMs);
  if (const char* env = std::getenv(kTestClockEnv)) {
    m_hadEnv = true;
    m_previousEnv = env;
  }
  ::setenv(kTestClockEnv, name.c_str(), 1);
  g_testWord.store(m_word, std::memory_order_release);
}

TestClock::~TestClock() {
  g_testWord.store(m_previousWord, std::memory_order_release);
  if (m_hadEnv) {
    ::setenv(kTestClockEnv, m_previousEnv.c_str(), 1);
  } else {
    ::unsetenv(kTestClockEnv);
  }
}

void TestClock::Set(DWORD ms) { std::atomic_ref<DWORD>(*m_word).store(ms, std::memory_order_release); }

void TestClock::Advance(DWORD ms) { std::atomic_ref<DWORD>(*m_word).fetch_add(ms, std::memory_order_acq_rel); }

DWORD TestClock::Now() const { return Load(m_word); }

}  // namespace platform
