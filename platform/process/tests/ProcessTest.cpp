/*
 * Runs real child processes and checks what Process reports about them. Role builds an argument
 * vector that starts this same test program again with the name of a TAMREL_CHILD body, and the
 * child answers through its exit code, a file or a named event. The usual order is Start, then a
 * bounded Wait, and only then ExitCode or TermSignal, because those are final only once the child
 * has ended. Events shared with a child are created before it starts, since the child opens them
 * by name.
 */
#include "platform/process/Process.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/kernel/Event.h"
#include "platform/process/CommandLine.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using tamrel::testing::MakeTempDir;
using tamrel::testing::ReadFile;

// Milliseconds. A hung child makes a test fail after this time instead of blocking the run.
constexpr DWORD kLongWait = 30000;

// The extra arguments follow the role switch, and a child body sees only those: its args.at(0) is
// the first element of `args` here.
std::vector<std::string> Role(const std::string& role, std::vector<std::string> args = {}) {
  std::vector<std::string> argv{ProgramPath(), "--tamrel-child=" + role};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Writes its arguments, working folder and $EXTRA, one per line, to $ECHO_OUT.
TAMREL_CHILD(EchoArgs) {
  const char* out = std::getenv("ECHO_OUT");
  // Exit codes 2 and 3 tell a missing variable from a failed write, so a failing test shows which
  // it was.
  if (!out) return 2;
  std::ofstream file(out, std::ios::binary);
  for (const auto& a : args) file << a << '\n';
  file << "cwd=" << fs::current_path().string() << '\n';
  const char* extra = std::getenv("EXTRA");
  file << "extra=" << (extra ? extra : "(none)") << '\n';
  return file ? 0 : 3;
}

TAMREL_CHILD(ExitWith) { return std::stoi(args.at(0)); }

TAMREL_CHILD(Sleep) {
  // Longer than kLongWait, so a Wait that succeeds on this child means something ended it early.
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}

// args: event to wait for, event to set, exit code.
TAMREL_CHILD(WaitThenSet) {
  Event go;
  Event done;
  // Both events must exist already; a child started before they were created would leave with 2.
  if (go.Open(args.at(0)) != ERROR_SUCCESS || done.Open(args.at(1)) != ERROR_SUCCESS) return 2;
  if (go.Wait(kLongWait) != WAIT_OBJECT_0) return 3;
  done.Set();
  return std::stoi(args.at(2));
}

// args: a descriptor number the parent holds without close-on-exec.
TAMREL_CHILD(DescriptorAbsent) { return ::fcntl(std::stoi(args.at(0)), F_GETFD) == -1 ? 0 : 1; }

// Mirrors the output of EchoArgs byte for byte, so the two must change together.
std::string Expected(const std::vector<std::string>& args, const std::string& cwd, const std::string& extra) {
  std::string text;
  for (const auto& a : args) text += a + '\n';
  return text + "cwd=" + cwd + "\nextra=" + extra + "\n";
}

TEST(Process, ArgumentsFolderAndEnvironmentArriveIntact) {
  // Covers what a careless hand-over would damage: blanks, quotes, an empty string, a trailing
  // backslash, bytes beyond ASCII, text a shell would expand, and a second role switch that must
  // arrive as plain data.
  const std::vector<std::string> args{"a b", "\"quoted\"", "", "back\\slash\\", "tab\there", "\xC3\xBCmlaut",
                                      "--tamrel-child=x", "$HOME `id` ;|&"};
  const fs::path dir = MakeTempDir("cwd");
  const fs::path out = MakeTempDir("out") / "echo.txt";
  Process child;
  StartOptions options;
  options.workingDir = dir.string();
  // The value of EXTRA holds an equals sign itself: only the first one separates name from value,
  // so the child must see "one=two".
  options.extraEnv = {"ECHO_OUT=" + out.string(), "EXTRA=one=two"};
  ASSERT_EQ(child.Start(Role("EchoArgs", args), options), ERROR_SUCCESS);
  ASSERT_EQ(child.Wait(kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(child.ExitCode(), 0u);
  EXPECT_EQ(ReadFile(out), Expected(args, dir.string(), "one=two"));
}

TEST(Process, OneLineSplitByTheWindowsRulesArrivesIntact) {
  const std::vector<std::string> args{"C:\\Program Files\\x", "say \"hi\"", "\\\\server\\share\\", "", "x"};
  const fs::path out = MakeTempDir("out") / "echo.txt";
  const std::string line = BuildCommandLine(Role("EchoArgs", args));
  Process child;
  StartOptions options;
  options.extraEnv = {"ECHO_OUT=" + out.string()};
  ASSERT_EQ(child.Start(SplitCommandLine(line), options), ERROR_SUCCESS);
  ASSERT_EQ(child.Wait(kLongWait), WAIT_OBJECT_0);
  // With no working folder given the child runs in the parent's, and without EXTRA in its
  // environment it prints "(none)".
  EXPECT_EQ(ReadFile(out), Expected(args, fs::current_path().string(), "(none)"));
}

TEST(Process, ReportsExitCodes) {
  // An exit status carries eight bits, so 255 is the largest code that can come back.
  for (int code : {0, 1, 42, 255}) {
    Process child;
    ASSERT_EQ(child.Start(Role("ExitWith", {std::to_string(code)})), ERROR_SUCCESS);
    ASSERT_EQ(child.Wait(kLongWait), WAIT_OBJECT_0);
    EXPECT_FALSE(child.IsRunning());
    EXPECT_EQ(child.ExitCode(), static_cast<DWORD>(code));
    EXPECT_EQ(child.TermSignal(), 0);
    EXPECT_FALSE(child.Terminate()) << "it has ended";
  }
}

TEST(Process, ReadsProcessFilesAndGivesNothingOnceTheProcessIsGone) {
  const std::string self = ReadProcessFile(::getpid(), "stat");
  // rfind with position 0 can match only at the start, so this tests for the prefix "<pid> (" that
  // opens a stat line.
  EXPECT_EQ(self.rfind(std::to_string(::getpid()) + " (", 0), 0u) << self;

  // Read while the child ends and after it was reaped: text or nothing, never an exception.
  Process child;
  ASSERT_EQ(child.Start(Role("ExitWith", {"0"})), ERROR_SUCCESS);
  const pid_t pid = child.Pid();
  while (child.IsRunning()) ReadProcessFile(pid, "status");
  ASSERT_EQ(child.Wait(kLongWait), WAIT_OBJECT_0);
  // A zombie would still have a stat file, so the empty text also shows that a finished Wait means
  // the child was reaped.
  EXPECT_EQ(ReadProcessFile(pid, "stat"), "");
  EXPECT_EQ(ReadProcessFile(::getpid(), "no-such-file"), "");
}

TEST(Process, TerminateEndsItEvenWhenTheParentIgnoresTheSignal) {
  // An ignored signal would stay ignored across exec; children must start with defaults.
  std::signal(SIGTERM, SIG_IGN);
  for (auto [mode, signal] : {std::pair{TerminateMode::Graceful, SIGTERM}, std::pair{TerminateMode::Kill, SIGKILL}}) {
    Process child;
    ASSERT_EQ(child.Start(Role("Sleep")), ERROR_SUCCESS);
    // The short wait has to time out, which shows the child is alive before it is told to end.
    EXPECT_EQ(child.Wait(50), WAIT_TIMEOUT);
    EXPECT_TRUE(child.IsRunning());
    EXPECT_FALSE(child.HasEnded());
    EXPECT_EQ(child.ExitCode(), STILL_ACTIVE);
    EXPECT_TRUE(child.Terminate(mode));
    // The kernel's word comes first; the watcher's record follows.
    EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return child.HasEnded(); }, kLongWait));
    ASSERT_EQ(child.Wait(kLongWait), WAIT_OBJECT_0);
    EXPECT_TRUE(child.HasEnded());
    EXPECT_EQ(child.TermSignal(), signal);
    // A death by signal is reported as 128 plus its number, as shells do: SIGTERM (15) gives 143
    // and SIGKILL (9) gives 137.
    EXPECT_EQ(child.ExitCode(), 128u + static_cast<DWORD>(signal));
  }
  // The disposition belongs to the whole process and would otherwise carry over into later tests.
  std::signal(SIGTERM, SIG_DFL);
}

TEST(Process, SignalDeliversAnySignalToTheChildOnly) {
  Process child;
  ASSERT_EQ(child.Start(Role("Sleep")), ERROR_SUCCESS);
  // An invalid signal number is refused and must leave the child untouched.
  EXPECT_FALSE(child.Signal(-1));
  EXPECT_TRUE(child.IsRunning());
  EXPECT_TRUE(child.Signal(SIGUSR1));  // its default action ends the child
  ASSERT_EQ(child.Wait(kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(child.TermSignal(), SIGUSR1);
  EXPECT_FALSE(child.Signal(SIGUSR1)) << "it has ended";
  // An object that holds no process refuses signals and counts as ended.
  EXPECT_FALSE(Process().Signal(SIGUSR1));
  EXPECT_TRUE(Process().HasEnded());
}

TEST(Process, ClosingTheHandleLeavesTheChildRunningAndItIsStillReaped) {
  Event go;
  Event done;
  ASSERT_EQ(go.Create("Go", EventReset::Manual), ERROR_SUCCESS);
  ASSERT_EQ(done.Create("Done", EventReset::Manual), ERROR_SUCCESS);
  Process child;
  ASSERT_EQ(child.Start(Role("WaitThenSet", {"Go", "Done", "0"})), ERROR_SUCCESS);
  // Taken before Close, because the number is needed later to see that the child was reaped.
  const pid_t pid = child.Pid();
  child.Close();
  EXPECT_FALSE(child.IsValid());
  EXPECT_EQ(child.Wait(0), WAIT_FAILED);
  // Set only after the close, so the answer through `done` proves that the child outlived the
  // handle.
  go.Set();
  EXPECT_EQ(done.Wait(kLongWait), WAIT_OBJECT_0) << "the child ran on after the close";
  // A zombie would still answer kill(pid, 0).
  EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return ::kill(pid, 0) != 0; }, 30000));
}

TEST(Process, OpenFollowsAProcessItDidNotStart) {
  Process child;
  ASSERT_EQ(child.Start(Role("Sleep")), ERROR_SUCCESS);
  Process opened;
  ASSERT_EQ(opened.Open(child.Pid()), ERROR_SUCCESS);
  EXPECT_EQ(opened.Pid(), child.Pid());
  EXPECT_EQ(opened.Wait(0), WAIT_TIMEOUT);
  // The end is caused through the second handle, yet both handles must see it.
  EXPECT_TRUE(opened.Terminate(TerminateMode::Kill));
  ASSERT_EQ(opened.Wait(kLongWait), WAIT_OBJECT_0);
  ASSERT_EQ(child.Wait(kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(child.TermSignal(), SIGKILL) << "the starter keeps its child's status";
  EXPECT_FALSE(opened.IsRunning());

  const pid_t gone = child.Pid();
  // The pid has to be gone before Open is tried, as a zombie still occupies it.
  EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return ::kill(gone, 0) != 0; }, 30000));
  EXPECT_EQ(Process().Open(gone), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Process().Open(0), ERROR_INVALID_PARAMETER);
}

TEST(Process, StartFailuresAreReported) {
  const fs::path dir = MakeTempDir("bad");
  const fs::path notExecutable = dir / "plain";
  const fs::path notAProgram = dir / "garbage";
  // The first file has a runnable script but no execute permission; the second gets the permission
  // but holds nothing the kernel can load. That separates ERROR_ACCESS_DENIED from
  // ERROR_BAD_EXE_FORMAT.
  tamrel::testing::WriteFile(notExecutable, "#!/bin/sh\nexit 0\n");
  tamrel::testing::WriteFile(notAProgram, "\x01\x02 not a program\n");
  ::chmod(notAProgram.c_str(), 0700);
  StartOptions badDir;
  badDir.workingDir = (dir / "missing").string();
  StartOptions badEnv;
  badEnv.extraEnv = {"NOEQUALS"};
  struct Case {
    std::vector<std::string> argv;
    StartOptions options;
    LONG error;
  };
  // A bare "true" is not looked up in PATH unless the options ask for it. The last case passes the
  // length 3 explicitly, since the literal would otherwise stop at its NUL, and an argument handed
  // to exec cannot contain one.
  for (const Case& c : {Case{{}, {}, ERROR_INVALID_PARAMETER},
                        Case{{(dir / "nothing").string()}, {}, ERROR_FILE_NOT_FOUND},
                        Case{{notExecutable.string()}, {}, ERROR_ACCESS_DENIED},
                        Case{{notAProgram.string()}, {}, ERROR_BAD_EXE_FORMAT},
                        Case{{"true"}, {}, ERROR_FILE_NOT_FOUND},
                        Case{Role("ExitWith", {"0"}), badDir, ERROR_DIRECTORY},
                        Case{Role("ExitWith", {"0"}), badEnv, ERROR_INVALID_PARAMETER},
                        Case{{ProgramPath(), std::string("a\0b", 3)}, {}, ERROR_INVALID_PARAMETER}}) {
    Process child;
    EXPECT_EQ(child.Start(c.argv, c.options), c.error) << (c.argv.empty() ? "(empty)" : c.argv[0]);
    EXPECT_FALSE(child.IsValid());
  }
  Process found;
  StartOptions search;
  search.search = PathSearch::Yes;
  ASSERT_EQ(found.Start({"true"}, search), ERROR_SUCCESS) << "system tools through PATH on request";
  EXPECT_EQ(found.Wait(kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(found.ExitCode(), 0u);
}

TEST(Process, DescriptorsAreNotInherited) {
  const int fd = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // Numbers 0 to 2 are the standard streams, which a child may well have open, so only a higher
  // one can show that nothing was inherited.
  ASSERT_GE(fd, 3);
  Process child;
  ASSERT_EQ(child.Start(Role("DescriptorAbsent", {std::to_string(fd)})), ERROR_SUCCESS);
  ASSERT_EQ(child.Wait(kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(child.ExitCode(), 0u);
  ::close(fd);
}

TEST(Process, StandardOutputGoesWhereItIsAskedAndNoOtherDescriptorFollowsIt) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  StartOptions options;
  options.search = PathSearch::Yes;
  options.standardOutput = pipeEnds[1];
  Process child;
  ASSERT_EQ(child.Start({"echo", "mailto handler"}, options), ERROR_SUCCESS);
  ::close(pipeEnds[1]);
  std::string text;
  char buffer[64];
  // read returns 0 only when no write end is left open, so the parent closes its own copy first;
  // with it open this loop would never finish.
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  ASSERT_EQ(child.Wait(kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(text, "mailto handler\n") << "the read ends when the child ends: no copy of the write end stays open";
}

TEST(Process, WaitsTogetherWithEventsOfOtherProcesses) {
  Event fromChild;
  Event go;
  Event unused;
  // Auto-reset, so a successful wait takes the signal away; the end of the test relies on that.
  ASSERT_EQ(fromChild.Create("FromChild", EventReset::Auto), ERROR_SUCCESS);
  ASSERT_EQ(go.Create("Go", EventReset::Manual), ERROR_SUCCESS);
  ASSERT_EQ(unused.Create("Unused", EventReset::Manual), ERROR_SUCCESS);
  Process setter;
  Process ender;
  ASSERT_EQ(setter.Start(Role("WaitThenSet", {"Go", "FromChild", "0"})), ERROR_SUCCESS);
  // Exits with 7 after Go. Its second event serves no wait here, but WaitThenSet needs one it can
  // open.
  ASSERT_EQ(ender.Start(Role("WaitThenSet", {"Go", "Unused", "7"})), ERROR_SUCCESS);
  EXPECT_EQ(WaitForAny({&fromChild, &ender}, 50), WAIT_TIMEOUT);

  std::thread starter([&] {
    // The pause gives the main thread time to block in WaitForAny before the children are
    // released.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    go.Set();
  });
  // Both the event and the end of `ender` come; whichever is seen, the lowest signalled wins.
  const DWORD first = WaitForAny({&fromChild, &ender}, kLongWait);
  starter.join();
  ASSERT_TRUE(first == WAIT_OBJECT_0 || first == WAIT_OBJECT_0 + 1) << first;
  // After this both children have ended, so the state of `ender` is settled and only the event can
  // still vary.
  ASSERT_EQ(WaitForAll({&setter, &ender}, kLongWait), WAIT_OBJECT_0);
  fromChild.Set();  // set again if the first wait took it
  // The event at index 0 wins and is reset by this wait, so the next call finds only the ended
  // process at index 1.
  EXPECT_EQ(WaitForAny({&fromChild, &ender}, 0), WAIT_OBJECT_0) << "both signalled: the lowest index";
  EXPECT_EQ(WaitForAny({&fromChild, &ender}, 0), WAIT_OBJECT_0 + 1) << "an ended process stays signalled";
  EXPECT_EQ(ender.ExitCode(), 7u);
}

TEST(Process, KnowsItsOwnPath) {
  EXPECT_EQ(ProgramPath(), fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(ProgramFolder(), fs::read_symlink("/proc/self/exe").parent_path().string());
}

}  // namespace
}  // namespace platform
