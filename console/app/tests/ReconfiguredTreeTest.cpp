// The take-over of a reconfigured media-source tree: a table of side and current trees, and a
// store that fails half way.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/RegKeyTree.h"
#include "console/app/ReconfiguredTree.h"
#include "console/app/tests/ConsoleTestStore.h"
#include "platform/registry/Registry.h"

namespace {

using platform::HKEY;
using platform::HKEY_LOCAL_MACHINE;

using consoletest::kRoot;
// The side tree is a sibling of the root key, not a subkey of it, so listing the root's subkeys
// never returns it and each tree can be deleted by itself.
const std::string kSide = kRoot + "_tmp";
// The device description the merge treats specially: a current source that carries it stays even
// when the side tree has no match for it.
constexpr char kNetwork[] = "Network Video Device";

// Creates the key when it is missing, so callers need not build the path first. A failed ASSERT
// only leaves this function; the calling test runs on with the failure recorded.
void SetText(const std::string& path, const char* name, const std::string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(platform::RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_ALL_ACCESS, &key, nullptr), 0);
  // The size counts the terminating zero, which Dump takes off again when it prints the value.
  platform::RegSetValue(key, name, platform::REG_SZ, reinterpret_cast<const platform::BYTE*>(text.c_str()),
                        static_cast<platform::DWORD>(text.size() + 1));
  platform::RegCloseKey(key);
}

// Every key below `path` with its string values, one line each: "MediaSource1: CaptureDevice=...".
void Dump(HKEY parent, const std::string& path, const std::string& prefix, std::vector<std::string>& out) {
  HKEY key = nullptr;
  // A missing key adds no line at all, while an empty one still adds its prefix. A snapshot
  // therefore tells a deleted tree from an emptied one.
  if (platform::RegOpenKey(parent, path.c_str(), platform::KEY_READ, &key) != 0) return;
  std::string line = prefix + ":";
  for (platform::DWORD i = 0;; ++i) {
    char name[256];
    // Both sizes are in-out parameters: the call overwrites them with the lengths found, so they
    // must be set back to the full buffer on every pass.
    platform::DWORD length = sizeof name;
    platform::BYTE data[512];
    platform::DWORD size = sizeof data;
    platform::DWORD type = 0;
    if (platform::RegEnumValue(key, i, name, &length, &type, data, &size) != 0) break;
    // Drops the stored terminating zero. The test for size 0 keeps the unsigned subtraction from
    // wrapping around on a value without data.
    line += std::string(" ") + name + "=" + std::string(reinterpret_cast<char*>(data), size ? size - 1 : 0);
  }
  out.push_back(line);
  // The names are collected before descending, so the enumeration by index is finished when the
  // recursion starts opening keys.
  std::vector<std::string> subkeys;
  for (platform::DWORD i = 0;; ++i) {
    char name[256];
    platform::DWORD length = sizeof name;
    if (platform::RegEnumKey(key, i, name, &length) != 0) break;
    subkeys.push_back(name);
  }
  for (const std::string& sub : subkeys) Dump(key, sub, prefix + "\\" + sub, out);
  platform::RegCloseKey(key);
}

// Covers both trees, so comparing two snapshots also shows whether the side tree was touched.
// Lines and values stand in enumeration order, which the comparison takes into account.
std::vector<std::string> Snapshot() {
  std::vector<std::string> out;
  Dump(HKEY_LOCAL_MACHINE, kRoot, "root", out);
  Dump(HKEY_LOCAL_MACHINE, kSide, "side", out);
  return out;
}

// A tree: "MediaSource<n>" -> CaptureDevice text (empty: no such value), plus a "Mark" value
// that tells whose content a key holds.
using Tree = std::map<std::string, std::string>;

void Write(const std::string& base, const Tree& tree, const char* mark) {
  for (const auto& [name, device] : tree) {
    SetText(base + "\\" + name, "Mark", std::string(mark) + ":" + name);
    if (device != "<none>") SetText(base + "\\" + name, "CaptureDevice", device);
  }
}

class MergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The results are ignored because on a first run neither key need exist.
    platform::RegDeleteTree(HKEY_LOCAL_MACHINE, kRoot.c_str());
    platform::RegDeleteTree(HKEY_LOCAL_MACHINE, kSide.c_str());
    // Also creates the root key itself, which Merge must be able to open even when a case has no
    // current sources.
    SetText(kRoot, "Installed Dir", "/opt/tamrel");
  }

  // Opens the store anew and lists the root's subkeys just before the merge, so the names match
  // what the test has written by then. They include keys that are no media sources, such as
  // "Strings".
  MergeResult Merge(const MergeWriterFactory& factory = {}) {
    CRegKeyTree store;
    EXPECT_TRUE(store.OpenRoot(kRoot.c_str(), platform::KEY_READ | platform::KEY_WRITE));
    std::vector<std::string> names;
    store.EnumSubkeys(nullptr, names);
    return MergeReconfiguredTree(store, kSide, names, kNetwork, factory);
  }

  static bool SideExists() {
    HKEY key = nullptr;
    if (platform::RegOpenKey(HKEY_LOCAL_MACHINE, kSide.c_str(), platform::KEY_READ, &key) != 0) return false;
    platform::RegCloseKey(key);
    return true;
  }
};

struct MergeCase {
  const char* what;
  Tree current;
  Tree side;
  MergeResult result;
  // The media sources afterwards: name -> "Mark / CaptureDevice".
  std::map<std::string, std::string> after;
};

std::map<std::string, std::string> MediaSources() {
  CRegKeyTree store;
  store.OpenRoot(kRoot.c_str(), platform::KEY_READ);
  std::vector<std::string> names;
  store.EnumSubkeys(nullptr, names);
  std::map<std::string, std::string> out;
  for (const std::string& name : names) {
    if (MediaSourceNumberOf(name) == 0) continue;
    out[name] = store.GetStringDefault(name.c_str(), "Mark", "") + " / " +
                store.GetStringDefault(name.c_str(), "CaptureDevice", "<none>");
  }
  return out;
}

TEST_F(MergeTest, TableOfSideAndCurrentTrees) {
  // In the second case device 12 is held by the network camera, so the side's 12 becomes 13. It
  // lands at MediaSource3 although MediaSource2 is deleted in the same merge: a number freed by
  // the merge is not used again. "0. Bad" is skipped while "Some Capture Driver" is taken, though
  // both give device 0; the point makes the difference.
  const std::vector<MergeCase> cases = {
      {"same description: the side's content under the current number, device kept",
       {{"MediaSource1", "21. DirectShow Device:Cam A"}},
       {{"MediaSource4", "21. DirectShow Device:Cam A"}},
       MergeResult::Merged,
       {{"MediaSource1", "side:MediaSource4 / 21. DirectShow Device:Cam A"}}},
      {"a network camera the side lacks stays, any other source it lacks goes",
       {{"MediaSource1", "12. Network Video Device"}, {"MediaSource2", "21. DirectShow Device:Old"}},
       {{"MediaSource1", "12. Screen Capture Device"}},
       MergeResult::Merged,
       {{"MediaSource1", "cur:MediaSource1 / 12. Network Video Device"},
        {"MediaSource3", "side:MediaSource1 / 13. Screen Capture Device"}}},
      {"two new devices 12 beside an existing 12 become 13 and 14 at the smallest free numbers",
       {{"MediaSource2", "12. Network Video Device"}},
       {{"MediaSource1", "12. DirectShow Device:A"}, {"MediaSource2", "12. DirectShow Device:B"}},
       MergeResult::Merged,
       {{"MediaSource1", "side:MediaSource1 / 13. DirectShow Device:A"},
        {"MediaSource2", "cur:MediaSource2 / 12. Network Video Device"},
        {"MediaSource3", "side:MediaSource2 / 14. DirectShow Device:B"}}},
      {"a driver description without a number keeps device 0 and its text",
       {},
       {{"MediaSource1", "Some Capture Driver"}},
       MergeResult::Merged,
       {{"MediaSource1", "side:MediaSource1 / Some Capture Driver"}}},
      {"a side without a usable source only goes away",
       {{"MediaSource1", "21. DirectShow Device:Cam A"}},
       {{"MediaSource0", "21. X"}, {"MediaSource2", "<none>"}, {"MediaSource3", "0. Bad"}, {"Other", "21. Y"}},
       MergeResult::NothingTaken,
       {{"MediaSource1", "cur:MediaSource1 / 21. DirectShow Device:Cam A"}}},
      {"a current source without a device text stops the merge",
       {{"MediaSource1", "<none>"}},
       {{"MediaSource1", "21. DirectShow Device:Cam A"}},
       MergeResult::BadCurrent,
       {{"MediaSource1", "cur:MediaSource1 / <none>"}}},
      {"a current device text that begins with a point stops the merge",
       {{"MediaSource1", ". Broken"}},
       {{"MediaSource1", "21. DirectShow Device:Cam A"}},
       MergeResult::BadCurrent,
       {{"MediaSource1", "cur:MediaSource1 / . Broken"}}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture is set up once for the whole table, so each row has to clear both trees itself
    // or it would see the sources of the row before.
    SetUp();
    Write(kRoot, c.current, "cur");
    Write(kSide, c.side, "side");
    EXPECT_EQ(Merge(), c.result);
    EXPECT_EQ(MediaSources(), c.after);
    // The side tree must survive exactly those results that count as failures, so that a later
    // start can try again.
    EXPECT_EQ(SideExists(), MergeFailed(c.result));
  }
}

TEST_F(MergeTest, StringsMoveWithTheSourcesAndAMissingSideKeyChangesNothing) {
  // SetUp creates only the root key, so at this point there is no side tree to take over.
  EXPECT_EQ(Merge(), MergeResult::NoSideKey);
  Write(kRoot, {{"MediaSource1", "12. Screen Capture Device"}}, "cur");
  SetText(kRoot + "\\Strings", "Kept", "old");
  Write(kSide, {{"MediaSource1", "12. Screen Capture Device"}}, "side");
  SetText(kSide + "\\Strings", "Title", "new");
  EXPECT_EQ(Merge(), MergeResult::Merged);
  CRegKeyTree store;
  ASSERT_TRUE(store.OpenRoot(kRoot.c_str(), platform::KEY_READ));
  EXPECT_EQ(store.GetStringDefault("Strings", "Title", ""), "new");
  // The side's strings are added to the current key, which is not replaced as a whole.
  EXPECT_EQ(store.GetStringDefault("Strings", "Kept", ""), "old");
  EXPECT_FALSE(SideExists());
}

// A writer whose write number `failAt` (from 1) fails.
class FailingWriter : public MergeWriter {
 public:
  // The counter belongs to the test, because the writer is handed over in a unique_ptr and the
  // count is still read after the merge.
  FailingWriter(CRegKeyTree& store, CRegKeyTree& side, int failAt, int* count)
      : MergeWriter(store, side), m_failAt(failAt), m_count(count) {}
  // A failing step returns its error without calling the base class, so the failed write itself
  // leaves nothing behind in the store.
  platform::LONG MoveStrings() override { return Next() ? MergeWriter::MoveStrings() : platform::ERROR_ACCESS_DENIED; }
  platform::LONG DeleteSource(int c) override { return Next() ? MergeWriter::DeleteSource(c) : platform::ERROR_ACCESS_DENIED; }
  platform::LONG MoveSource(int s, int c) override { return Next() ? MergeWriter::MoveSource(s, c) : platform::ERROR_ACCESS_DENIED; }
  platform::LONG WriteDevice(int c, const std::string& t) override {
    return Next() ? MergeWriter::WriteDevice(c, t) : platform::ERROR_ACCESS_DENIED;
  }
  platform::LONG DeleteSideKey() override { return Next() ? MergeWriter::DeleteSideKey() : platform::ERROR_ACCESS_DENIED; }

 private:
  // Counts first, then compares, so the first write is number 1 and a failAt of 0 never matches.
  // Only that one write fails; later calls go through again.
  bool Next() { return ++*m_count != m_failAt; }
  int m_failAt;
  int* m_count;
};

TEST_F(MergeTest, AStoreThatFailsHalfWayChangesNothing) {
  // Strings, a delete, two moves with their device texts, the side key's deletion: seven writes.
  auto prepare = [&] {
    SetUp();
    // "Old" has no match in the side tree and is the delete. "Cam A" matches and the screen
    // capture is new, which gives the two moves.
    Write(kRoot, {{"MediaSource1", "21. DirectShow Device:Cam A"}, {"MediaSource2", "21. DirectShow Device:Old"}}, "cur");
    // A value one level deeper, so an undo that restored only the source's own values would show
    // in the snapshot.
    SetText(kRoot + "\\MediaSource1\\Source0", "Title", "Front door");
    Write(kSide, {{"MediaSource1", "21. DirectShow Device:Cam A"}, {"MediaSource2", "12. Screen Capture Device"}}, "side");
    SetText(kSide + "\\Strings", "Title", "new");
  };
  prepare();
  int writes = 0;
  // A run without a failure counts the writes, and that count bounds the loop below.
  ASSERT_EQ(Merge([&](CRegKeyTree& s, CRegKeyTree& t) { return std::make_unique<FailingWriter>(s, t, 0, &writes); }),
            MergeResult::Merged);
  ASSERT_EQ(writes, 7);
  for (int failAt = 1; failAt <= writes; ++failAt) {
    SCOPED_TRACE("write " + std::to_string(failAt) + " fails");
    prepare();
    const std::vector<std::string> before = Snapshot();
    // Starts at 0 for each pass, since failAt is counted from the beginning of one merge.
    int count = 0;
    EXPECT_EQ(Merge([&](CRegKeyTree& s, CRegKeyTree& t) { return std::make_unique<FailingWriter>(s, t, failAt, &count); }),
              MergeResult::StoreFailed);
    EXPECT_EQ(Snapshot(), before);
    // The next start takes it over.
    EXPECT_EQ(Merge(), MergeResult::Merged);
    EXPECT_FALSE(SideExists());
  }
}

// The point decides: without one the whole text is the description and the device is 0. A leading
// point also gives device 0 but sets hasPoint, which is how ". Broken" differs from a plain driver
// name.
TEST(DeviceTextTest, SplitsNumberAndDescription) {
  struct Case {
    const char* text;
    int device;
    const char* description;
    bool point;
  } cases[] = {{"12. Screen Capture Device", 12, "Screen Capture Device", true},
               {"21.DirectShow Device:Cam", 21, "DirectShow Device:Cam", true},
               {"Driver v1", 0, "Driver v1", false},
               {". Broken", 0, "Broken", true},
               {"", 0, "", false}};
  for (const Case& c : cases) {
    const DeviceText d = SplitDeviceText(c.text);
    EXPECT_EQ(d.device, c.device) << c.text;
    EXPECT_EQ(d.description, c.description) << c.text;
    EXPECT_EQ(d.hasPoint, c.point) << c.text;
  }
  // The prefix is matched without regard to case. The result 0 means "no media source", so a key
  // named MediaSource0 cannot be one either.
  EXPECT_EQ(MediaSourceNumberOf("mediasource7"), 7);
  EXPECT_EQ(MediaSourceNumberOf("MediaSource"), 0);
  EXPECT_EQ(MediaSourceNumberOf("MediaSourceX"), 0);
  EXPECT_EQ(MediaSourceNumberOf("Manager"), 0);
  // Only a suffix of digits names a media source: "MediaSource1x" is not MediaSource1.
  EXPECT_EQ(MediaSourceNumberOf("MediaSource1x"), 0);
  // Common number parsers skip leading blanks and accept a sign, so these two names need a check
  // of the digits themselves.
  EXPECT_EQ(MediaSourceNumberOf("MediaSource 2"), 0);
  EXPECT_EQ(MediaSourceNumberOf("MediaSource-3"), 0);
  EXPECT_EQ(MediaSourceNumberOf("MediaSource12"), 12);
}

}  // namespace
