// What all named objects share: their lifetime, their names and the namespace.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <gtest/gtest.h>

#include "KernelTestRoles.h"
#include "TestSupport.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/RuntimeDir.h"

namespace platform {
namespace {

using namespace platform::testing;
using tamrel::testing::SpawnChild;


// args: kind (mutex|event|mapping), name, ready event. Creates the object, leaves a trace in
// it (owned, signalled, written), says so and hangs until killed.
TAMREL_CHILD(CreateAndHang) {
  const std::string& kind = args.at(0);
  NamedMutex mutex;
  Event event;
  FileMapping mapping;
  MappedView view;
  // Stays in place for an unknown kind, so the child exits with 2 instead of hanging.
  LONG rc = ERROR_INVALID_PARAMETER;
  if (kind == "mutex") {
    rc = mutex.Create(args.at(1), InitialOwner::Yes);
  } else if (kind == "event") {
    rc = event.Create(args.at(1), EventReset::Manual, InitialState::Signalled);
  } else if (kind == "mapping") {
    rc = mapping.Create(args.at(1), 8192);
    view = mapping.MapView(ViewAccess::ReadWrite);
    // The bytes are made non-zero so that the parent can tell leftover content from a new mapping,
    // which starts with zeros.
    if (view.IsValid()) std::memset(view.WritableData(), 0xA5, view.Size());
  }
  Event ready;
  if (rc != ERROR_SUCCESS || ready.Open(args.at(2)) != ERROR_SUCCESS) return 2;
  // Set only after the object exists and carries its trace, so the parent never kills the child
  // too early.
  ready.Set();
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 3;
}

TEST(NamedObject, ObjectWhoseHoldersWereKilledDoesNotExist) {
  Event ready;
  // Auto-reset, so each round's wait uses up its signal and the next round cannot go on before its
  // own child is ready.
  ASSERT_EQ(ready.Create("Ready", EventReset::Auto), ERROR_SUCCESS);
  for (std::string kind : {"mutex", "event", "mapping"}) {
    SCOPED_TRACE(kind);
    const std::string name = "Stale " + kind;
    auto holder = SpawnChild("CreateAndHang", {kind, name, "Ready"});
    ASSERT_EQ(ready.Wait(kLongWait), WAIT_OBJECT_0);
    holder.Kill(9);

    if (kind == "mutex") {
      NamedMutex mutex;
      // Open comes before Create on purpose: after Create the name would exist again and the check
      // would prove nothing.
      EXPECT_EQ(mutex.Open(name), ERROR_FILE_NOT_FOUND) << "a client before the creator must fail";
      ASSERT_EQ(mutex.Create(name), ERROR_SUCCESS);
      EXPECT_FALSE(mutex.AlreadyExisted()) << "a single-instance check must not see the dead instance";
      // The dead child owned its mutex, so WAIT_ABANDONED_0 here would mean that the old object
      // had survived.
      EXPECT_EQ(mutex.Wait(0), WAIT_OBJECT_0) << "a new mutex, not an abandoned one";
      EXPECT_TRUE(mutex.Release());
    } else if (kind == "event") {
      Event event;
      EXPECT_EQ(event.Open(name), ERROR_FILE_NOT_FOUND);
      ASSERT_EQ(event.Create(name, EventReset::Manual), ERROR_SUCCESS);
      EXPECT_FALSE(event.AlreadyExisted());
      // The dead child created its event signalled, so a set event would be the old one.
      EXPECT_FALSE(event.IsSet());
    } else {
      FileMapping mapping;
      EXPECT_EQ(mapping.Open(name, ViewAccess::Read), ERROR_FILE_NOT_FOUND);
      ASSERT_EQ(mapping.Create(name, 4096), ERROR_SUCCESS);
      EXPECT_FALSE(mapping.AlreadyExisted());
      // The child asked for 8192 bytes, which makes the two sizes easy to tell apart.
      EXPECT_EQ(mapping.Size(), 4096u) << "the new creator's size, not the dead one's";
      MappedView view = mapping.MapView(ViewAccess::Read);
      ASSERT_TRUE(view.IsValid());
      EXPECT_EQ(view.Data()[0], 0) << "content starts afresh";
    }
  }
}

TEST(NamedObject, ObjectLivesWhileALiveProcessHoldsIt) {
  Event ready;
  ASSERT_EQ(ready.Create("Ready", EventReset::Auto), ERROR_SUCCESS);
  auto holder = SpawnChild("CreateAndHang", {"event", "Held", "Ready"});
  ASSERT_EQ(ready.Wait(kLongWait), WAIT_OBJECT_0);
  Event event;
  // Asks for an auto-reset, non-signalled event while the child's is manual-reset and signalled;
  // the checks below show that the existing object wins on both counts.
  ASSERT_EQ(event.Create("Held", EventReset::Auto), ERROR_SUCCESS);
  EXPECT_TRUE(event.AlreadyExisted());
  EXPECT_TRUE(event.IsSet()) << "the creator's state and reset kind are kept";
  EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
  // With auto-reset the wait above would have taken the signal and this one would time out.
  EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0) << "manual-reset as the creator made it";
  holder.Kill(9);
  Event again;
  // The creator is dead by now, so `event` is what keeps the name alive.
  EXPECT_EQ(again.Open("Held"), ERROR_SUCCESS) << "this process still holds it";
}

TEST(NamedObject, LastCloseInThisProcessEndsIt) {
  {
    NamedMutex a;
    NamedMutex b;
    ASSERT_EQ(a.Create("Local"), ERROR_SUCCESS);
    ASSERT_EQ(b.Create("Local"), ERROR_SUCCESS);
    EXPECT_TRUE(b.AlreadyExisted());
    a.Close();
    NamedMutex c;
    // `a` is closed, but `b` still holds the mutex. Both `b` and `c` close at the end of this
    // block, which leaves no holder for the checks below.
    EXPECT_EQ(c.Open("Local"), ERROR_SUCCESS);
  }
  NamedMutex d;
  EXPECT_EQ(d.Open("Local"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(d.Create("Local"), ERROR_SUCCESS);
  EXPECT_FALSE(d.AlreadyExisted());
}

// args: name, go event, report mapping, slot, release event. Creates the mutex as soon as
// "go" is set, reports in its slot, and keeps the handle until released.
TAMREL_CHILD(RaceToCreate) {
  Event go;
  Event release;
  FileMapping report;
  // Everything is opened before the wait for "go", so that the creators meet at Create with as
  // little work as possible in between.
  if (go.Open(args.at(1)) != ERROR_SUCCESS || release.Open(args.at(4)) != ERROR_SUCCESS ||
      report.Open(args.at(2), ViewAccess::ReadWrite) != ERROR_SUCCESS) {
    return 2;
  }
  MappedView view = report.MapView(ViewAccess::ReadWrite);
  if (go.Wait(kLongWait) != WAIT_OBJECT_0) return 3;
  NamedMutex mutex;
  if (mutex.Create(args.at(0)) != ERROR_SUCCESS) return 4;
  // 1 means created and 2 means it already existed; 0 is kept for "not reported yet", which the
  // parent polls for. The store is atomic because the parent reads the byte while this process
  // runs.
  std::atomic_ref<std::uint8_t>(view.WritableData()[std::stoi(args.at(3))]).store(mutex.AlreadyExisted() ? 2 : 1);
  // The mutex must stay open until all have reported. If the creator left early, the object could
  // vanish and a later child would create it again, giving a count of 2.
  if (release.Wait(kLongWait) != WAIT_OBJECT_0) return 5;
  return 0;
}

TEST(NamedObject, RacingCreatorsAgreeOnWhoCreated) {
  constexpr int kCreators = 6;
  Event go;
  Event release;
  FileMapping report;
  // Manual-reset, so one Set lets all six children through, including those that reach the wait
  // after it.
  ASSERT_EQ(go.Create("Go", EventReset::Manual), ERROR_SUCCESS);
  ASSERT_EQ(release.Create("Release", EventReset::Manual), ERROR_SUCCESS);
  ASSERT_EQ(report.Create("Report", 64), ERROR_SUCCESS);
  MappedView view = report.MapView(ViewAccess::Read);
  for (int round = 0; round < 3; ++round) {
    // A new name each round, so no round depends on how the one before let go of its mutex.
    const std::string name = "Contested " + std::to_string(round);
    // Clears the last round's reports through a temporary writable view; `view` shows the zeros
    // because both map the same bytes. Without it the poll would succeed at once on old values.
    std::memset(report.MapView(ViewAccess::ReadWrite).WritableData(), 0, 64);
    // Both events are still set from the round before. They must be reset before the children
    // start, or these would neither line up at "go" nor hold their handles.
    go.Reset();
    release.Reset();
    std::vector<tamrel::testing::Process> creators;
    for (int i = 0; i < kCreators; ++i) {
      creators.push_back(SpawnChild("RaceToCreate", {name, "Go", "Report", std::to_string(i), "Release"}));
    }
    go.Set();
    auto reported = [&] {
      for (int i = 0; i < kCreators; ++i) {
        if (std::atomic_ref<const std::uint8_t>(view.Data()[i]).load() == 0) return false;
      }
      return true;
    };
    ASSERT_TRUE(tamrel::testing::WaitUntil(reported, 30000));
    int created = 0;
    // Six children reporting 2, 1, 2, 2, 2, 2 add up to 1, since only the value 1 counts.
    for (int i = 0; i < kCreators; ++i) created += view.Data()[i] == 1;
    EXPECT_EQ(created, 1) << "round " << round;
    // Comes after the count, because the children drop their handles and end from here on.
    release.Set();
    for (auto& creator : creators) EXPECT_EQ(creator.Wait(30000), 0);
  }
}

TEST(NamedObject, NamesAreCaseSensitiveAndAnyBytesWork) {
  // Mixes path separators, wildcards, quotes, a percent sequence, non-ASCII bytes and control
  // characters, so a name used as a file name without encoding would fail or hit another path.
  const std::string odd = "Global\\a/b:c*?\"<>|%20 .. \xC3\xA9\t\x01";
  NamedMutex lower;
  NamedMutex upper;
  NamedMutex oddOne;
  ASSERT_EQ(lower.Create("name"), ERROR_SUCCESS);
  ASSERT_EQ(upper.Create("NAME"), ERROR_SUCCESS);
  EXPECT_FALSE(upper.AlreadyExisted());
  ASSERT_EQ(oddOne.Create(odd), ERROR_SUCCESS);
  // Held by this thread while the children try all three names; only the exact name may be found
  // busy.
  ASSERT_EQ(lower.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(SpawnChild("TryMutex", {"NAME"}).Wait(30000), kAcquired) << "a different object";
  EXPECT_EQ(SpawnChild("TryMutex", {odd}).Wait(30000), kAcquired);
  EXPECT_EQ(SpawnChild("TryMutex", {"name"}).Wait(30000), kBusy);
  EXPECT_TRUE(lower.Release());

  // Long names share a hashed file name prefix; they must stay distinct objects.
  const std::string longA = std::string(259, 'x') + "A";
  // Both names are 260 bytes long and differ only in the last one, so a name cut short anywhere
  // would make them the same object.
  const std::string longB = std::string(259, 'x') + "B";
  Event a;
  Event b;
  ASSERT_EQ(a.Create(longA, EventReset::Manual), ERROR_SUCCESS);
  ASSERT_EQ(b.Create(longB, EventReset::Manual), ERROR_SUCCESS);
  EXPECT_FALSE(b.AlreadyExisted());
  // One byte more, 261, is refused. `b` held a valid event before this call, so the next check
  // shows that a failed Create leaves the handle empty.
  EXPECT_EQ(b.Create(longA + "!", EventReset::Manual), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_FALSE(b.IsValid());
}

TEST(NamedObject, FileNamesAreSafe) {
  // The last name is built with an explicit length of 2, because a plain C string would end at its
  // leading zero byte.
  for (const std::string& name : {std::string("a"), std::string("../../etc/passwd"), std::string(".hidden"),
                                 std::string(260, '/'), std::string("\0x", 2)}) {
    const std::string file = detail::ObjectFileName(name);
    EXPECT_EQ(file.find('/'), std::string::npos) << file;
    EXPECT_NE(file[0], '.');
    // 255 bytes is the usual Linux limit for one file name. The 260 slashes exceed it even before
    // any escaping, so long names must be shortened.
    EXPECT_LE(file.size(), 255u);
  }
  // A space and a literal "%20" must not meet in one file name, or two different objects would
  // share their state.
  EXPECT_NE(detail::ObjectFileName("a b"), detail::ObjectFileName("a%20b"));
  EXPECT_NE(detail::ObjectFileName("Ab"), detail::ObjectFileName("ab"));
}

TEST(NamedObject, OneNamespaceForAllKinds) {
  NamedMutex mutex;
  ASSERT_EQ(mutex.Create("Shared name"), ERROR_SUCCESS);
  Event event;
  FileMapping mapping;
  // The name is taken by a mutex that is still open, so other kinds are refused for Create and
  // Open alike, rather than given an object of the wrong type.
  EXPECT_EQ(event.Create("Shared name", EventReset::Auto), ERROR_INVALID_HANDLE);
  EXPECT_EQ(event.Open("Shared name"), ERROR_INVALID_HANDLE);
  EXPECT_EQ(mapping.Create("Shared name", 4096), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(mapping.IsValid());
}

TEST(NamedObject, UnnamedObjectsAreSeparate) {
  Event a;
  Event b;
  ASSERT_EQ(a.Create("", EventReset::Manual), ERROR_SUCCESS);
  ASSERT_EQ(b.Create("", EventReset::Manual), ERROR_SUCCESS);
  EXPECT_FALSE(b.AlreadyExisted());
  // Setting one event and looking at the other shows that they share no state, which
  // AlreadyExisted alone would not prove.
  a.Set();
  EXPECT_FALSE(b.IsSet());
  Event c;
  EXPECT_EQ(c.Open(""), ERROR_INVALID_NAME);
}

TEST(RuntimeDir, DefaultsBelowXdgAndIsPrivate) {
  // The tests after this one in the same process keep their runtime folder.
  struct RestoreEnv {
    std::string runtime = std::getenv("TAMREL_RUNTIME_DIR") ? std::getenv("TAMREL_RUNTIME_DIR") : "";
    // Done in a destructor so that the variable is put back even when a failed ASSERT leaves the
    // test early.
    ~RestoreEnv() { ::setenv("TAMREL_RUNTIME_DIR", runtime.c_str(), 1); }
  } restore;
  // The destructor writes the saved value back unconditionally, so the test needs the variable to
  // be set when it starts.
  ASSERT_FALSE(restore.runtime.empty());
  const auto xdg = tamrel::testing::MakeTempDir("xdg");
  ::unsetenv("TAMREL_RUNTIME_DIR");
  ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
  EXPECT_EQ(RuntimeDir(), (xdg / "tamrel").string());
  struct stat st {};
  ASSERT_EQ(::stat((xdg / "tamrel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod((xdg / "tamrel").c_str(), 0755);
  // This call does the narrowing: the folder was just widened to 0755, and the stat below must
  // find 0700 again.
  EXPECT_FALSE(RuntimeDir().empty());
  ASSERT_EQ(::stat((xdg / "tamrel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "a wider mode is narrowed";

  const auto target = tamrel::testing::MakeTempDir("target");
  const auto link = tamrel::testing::TempRoot() / "link";
  // The target is a real directory made by this same user, so the link itself is the only ground
  // for refusing it.
  std::filesystem::create_directory_symlink(target, link);
  ::setenv("TAMREL_RUNTIME_DIR", link.c_str(), 1);
  EXPECT_EQ(RuntimeDir(), "") << "a symbolic link is not our folder";
  NamedMutex mutex;
  // Without a runtime folder a named object has no place to live, and Create reports that as a
  // missing path.
  EXPECT_EQ(mutex.Create("x"), ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace platform
