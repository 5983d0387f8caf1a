#pragma once
// Test support shared by every test executable.
//
// Each test process gets a fresh temporary root before any test runs, with
//   TAMREL_REGISTRY     <root>/registry.db
//   TAMREL_RUNTIME_DIR  <root>/run          (mode 0700)
//   TAMREL_INSTALL_DIR  <root>/install      (programs/, webcast/, logs/, users/, temp/)
// set in the environment, so child processes share them. The root is removed at exit. Every
// process the test starts, directly or not, ends when the test process ends, however it ends:
// a guard process kills all that carry this root in their environment.
//
// Multi-process tests start a copy of the test executable in a named role:
//   TAMREL_CHILD(Writer) { ...; return 0; }          // defines the role
//   auto child = tamrel::testing::SpawnChild("Writer", {"arg"});
//   EXPECT_EQ(child.Wait(5000), 0);

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tamrel::testing {

// Which sanitizer this build runs under (GCC names it with a macro, clang with __has_feature).
#if defined(__SANITIZE_THREAD__)
#define TAMREL_TEST_TSAN 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TAMREL_TEST_ASAN 1
#endif
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) && !defined(TAMREL_TEST_TSAN)
#define TAMREL_TEST_TSAN 1
#endif
#if __has_feature(address_sanitizer) && !defined(TAMREL_TEST_ASAN)
#define TAMREL_TEST_ASAN 1
#endif
#endif

#ifdef TAMREL_TEST_TSAN
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#ifdef TAMREL_TEST_ASAN
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// How many times longer the suite's programs, and the tests' own children and threads, may take
// in this build than in the plain one. The ThreadSanitizer build runs them 5-15 times slower,
// the AddressSanitizer build 2-3 times, more on a loaded machine: there the bounds of the tests'
// waits on them are stretched by this factor. 1 in the plain build.
inline constexpr int kTimeScale = kThreadSanitizer ? 3 : kAddressSanitizer ? 2 : 1;

// A bound for a wait on the real programs, in this build's time.
constexpr int ScaledMs(int ms) { return ms * kTimeScale; }

// True in a sanitizer's build, where a process's resident size also holds the sanitizer's shadow
// of the memory it touches (and AddressSanitizer's quarantine of what it freed): bounds on the
// memory of the suite's programs hold in the other builds only.
inline constexpr bool kSanitizerMemory = kThreadSanitizer || kAddressSanitizer;

// The temporary root of this test process (see above).
const std::filesystem::path& TempRoot();
std::filesystem::path InstallDir();
std::filesystem::path RuntimeDir();
std::filesystem::path RegistryPath();

// A fresh directory below TempRoot(); each call gives a new one.
std::filesystem::path MakeTempDir(const std::string& prefix = "t");

// The source tree (for fixtures and fakes) and the build tree (for programs).
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();

// Writes and reads a whole file; throw on failure.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

using ChildMain = std::function<int(const std::vector<std::string>& args)>;

struct ChildRegistrar {
  ChildRegistrar(const char* role, ChildMain main);
};

#define TAMREL_CHILD(role)                                                                   \
  static int TamrelChild_##role(const std::vector<std::string>& args);                       \
  static const ::tamrel::testing::ChildRegistrar tamrelChildRegistrar_##role{#role,          \
                                                                             TamrelChild_##role}; \
  static int TamrelChild_##role([[maybe_unused]] const std::vector<std::string>& args)

// A child process; killed (SIGKILL) and reaped on destruction if still running.
class Process {
 public:
  Process() = default;
  explicit Process(pid_t pid) : m_pid(pid) {}
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t Pid() const { return m_pid; }
  bool Running() const { return m_pid > 0; }
  // Exit code; 128 + signal number when killed; -1 on time-out (the child keeps running).
  int Wait(int timeoutMs);
  void Kill(int signal = 9);

 private:
  pid_t m_pid = -1;
};

// Starts this test executable in the given role. Extra environment entries ("NAME=value")
// are added to the current environment.
Process SpawnChild(const std::string& role, const std::vector<std::string>& args = {},
                   const std::vector<std::string>& extraEnv = {});

// Starts any program from an argv vector (argv[0] is the path).
Process SpawnProgram(const std::vector<std::string>& argv,
                     const std::vector<std::string>& extraEnv = {});

// Polls the condition until it holds or the time is up: every 5 ms at first, every 50 ms after
// a few polls; the last poll comes at the deadline.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);

// A free TCP port on 127.0.0.1 (bound and released; good enough for a peer started next).
int FreeTcpPort();

// Looks for an executable in PATH; empty when absent.
std::string FindExecutable(const std::string& name);

}  // namespace tamrel::testing
