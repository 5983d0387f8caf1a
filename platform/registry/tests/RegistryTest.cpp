/*
 * Drives the registry calls with real keys and values and checks the codes, sizes, orders and
 * limits they give back. Small helpers wrap the raw calls: Key closes its handle at the end of the
 * scope, Set and Get move raw bytes, and Subkeys and ValueNames walk an index until the call
 * fails. The tests go from single handles to nested transactions, threads and child processes that
 * work on the same keys. The last group looks at the store file itself: where it is created, its
 * permission bits, and what happens when the file is something else.
 */
#include "platform/registry/Registry.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using tamrel::testing::SpawnChild;

// An open key, closed at the end of the test.
class Key {
 public:
  Key() = default;
  // Closes whatever handle the slot holds at scope end. A test that closes the handle itself must
  // null the slot through Out() first, as HandlesCarryTheirAccessRights does, or the same handle
  // would be closed twice.
  ~Key() {
    if (m_key) RegCloseKey(m_key);
  }
  // A copy would hold the same handle, and both destructors would close it.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* Out() { return &m_key; }
  operator HKEY() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

// Asks for KEY_ALL_ACCESS, so a test about narrower rights has to call RegOpenKey or RegCreateKey
// itself.
LONG Create(HKEY parent, const char* path, Key& key, DWORD* disposition = nullptr) {
  return RegCreateKey(parent, path, 0, KEY_ALL_ACCESS, key.Out(), disposition);
}

// Stores exactly the bytes given and adds no terminator. A string value that should end in a NUL
// must carry it, as in std::string("default\0", 8).
LONG Set(HKEY key, const char* name, DWORD type, const std::string& bytes) {
  return RegSetValue(key, name, type, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
}

// Copies the number's four bytes as they lie in memory; on a little-endian machine 5 is stored as
// 05 00 00 00.
LONG SetDword(HKEY key, const char* name, DWORD value) {
  return Set(key, name, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), 4));
}

// The value's type and bytes; type REG_NONE and "" with the code when it cannot be read.
LONG Get(HKEY key, const char* name, DWORD* type, std::string* bytes) {
  // The first call passes no buffer and learns the size; the second fetches the data. For a value
  // of no bytes the second call still passes a non-null pointer, because data() of an empty string
  // is not null.
  DWORD size = 0;
  LONG rc = RegQueryValue(key, name, type, nullptr, &size);
  if (rc != 0) return rc;
  bytes->assign(size, '\0');
  rc = RegQueryValue(key, name, type, reinterpret_cast<BYTE*>(bytes->data()), &size);
  // The second call writes the size back, so the string is cut to what that call reported and not
  // to the earlier size.
  bytes->resize(size);
  return rc;
}

// Gives 0xFFFFFFFF when the value cannot be read or is not four bytes long, and the tests use that
// to show that a value is absent or refused. The type is not compared, and a stored 0xFFFFFFFF
// would look like a failure, so tests should not store that number.
DWORD GetDword(HKEY key, const char* name) {
  DWORD type = 0;
  std::string bytes;
  if (Get(key, name, &type, &bytes) != 0 || bytes.size() != 4) return 0xFFFFFFFF;
  DWORD value;
  std::memcpy(&value, bytes.data(), 4);
  return value;
}

// Lists the direct subkeys in the order the store enumerates them. The loop ends on any non-zero
// code, so a failure looks like the end of the list; on a deleted key the result is simply empty.
std::vector<std::string> Subkeys(HKEY key) {
  std::vector<std::string> names;
  char name[256];
  for (DWORD i = 0;; ++i) {
    // The call overwrites length with the length of the name, so it must be set back to the buffer
    // size before the next index.
    DWORD length = sizeof name;
    if (RegEnumKey(key, i, name, &length) != 0) break;
    names.emplace_back(name, length);
  }
  return names;
}

// Works like Subkeys, but value names may be far longer than this buffer. A name that does not fit
// ends the list early, so use it on keys with short value names.
std::vector<std::string> ValueNames(HKEY key) {
  std::vector<std::string> names;
  char name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name;
    if (RegEnumValue(key, i, name, &length, nullptr, nullptr, nullptr) != 0) break;
    names.emplace_back(name, length);
  }
  return names;
}

// Creates one key, reaches it again under other spellings, and proves through a shared value that
// the handles lead to the same key.
TEST(Registry, KeysAreCreatedOnceAndFoundWithoutRegardToCase) {
  Key a, b, c;
  DWORD disposition = 0;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Software\\Quorvex, Inc.\\Tamrel", a, &disposition), 0);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\quorvex, inc.\\TAMREL", b, &disposition), 0);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // The doubled separator and the trailing one are ignored: the path still has the same three
  // components.
  ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "software\\\\Quorvex, Inc.\\tamrel\\", KEY_READ, c.Out()), 0);

  // The stored case is the first creator's.
  std::string path;
  ASSERT_EQ(RegGetKeyPath(c, &path), 0);
  EXPECT_EQ(path, "HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel");
  // One key, seen through every handle.
  ASSERT_EQ(SetDword(a, "Shared", 7), 0);
  EXPECT_EQ(GetDword(c, "SHARED"), 7u);

  // Starts as a non-null dummy, so the null check below proves that a failed open clears the
  // output handle.
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "Software\\Nowhere\\Deeper", KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  // Hives are separate trees.
  EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Quorvex, Inc.", KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, ValuesKeepTheirTypeAndExactBytes) {
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
  };
  // Covers text without a terminator, bytes with NULs inside, a type number with no name, a value
  // of no bytes and the unnamed value. The explicit lengths matter: a std::string built from the
  // bare literal would stop at the first NUL.
  const Case cases[] = {
      {"Text", REG_SZ, std::string("Installed\0", 10)},
      {"Unterminated", REG_SZ, "abc"},
      {"Expand", REG_EXPAND_SZ, std::string("%HOME%/x\0", 9)},
      {"Multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6)},
      {"Number", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
      {"Record", REG_BINARY, std::string("\0\x01\xff\0\x80", 5)},
      {"Nothing", REG_NONE, ""},
      {"Raw", 0x1234, std::string("\xfe\0\xfe", 3)},
      {"", REG_SZ, std::string("default\0", 8)},
  };
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Types", key), 0);
  // Everything is written before anything is read back, so a value that overwrote another would
  // show up in the second loop.
  for (const Case& c : cases) ASSERT_EQ(Set(key, c.name, c.type, c.bytes), 0) << c.name;
  for (const Case& c : cases) {
    DWORD type = 0;
    std::string bytes;
    ASSERT_EQ(Get(key, c.name, &type, &bytes), 0) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(bytes, c.bytes) << c.name;
  }
  // A null name is the default value; a new type replaces the old one.
  DWORD type = 0;
  std::string bytes;
  ASSERT_EQ(Get(key, nullptr, &type, &bytes), 0);
  EXPECT_EQ(bytes, std::string("default\0", 8));
  // "TEXT" hits the value stored as "Text", and the read as "text" then finds the DWORD: one value
  // under three spellings, not a second one beside it.
  ASSERT_EQ(SetDword(key, "TEXT", 5), 0);
  ASSERT_EQ(Get(key, "text", &type, &bytes), 0);
  EXPECT_EQ(type, REG_DWORD);
}

TEST(Registry, QueryReportsSizesAndLeavesATooSmallBufferAlone) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Sizes", key), 0);
  ASSERT_EQ(Set(key, "Ten", REG_BINARY, "0123456789"), 0);

  DWORD size = 0, type = 0;
  EXPECT_EQ(RegQueryValue(key, "Ten", &type, nullptr, &size), 0);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(type, REG_BINARY);

  BYTE buffer[16];
  // The fill pattern makes a byte the call did not touch recognisable.
  std::memset(buffer, 0xAA, sizeof buffer);
  // One byte short of the ten needed: the call fails, reports 10 and leaves even the first byte at
  // 0xAA, so there is no partial copy.
  size = 9;
  EXPECT_EQ(RegQueryValue(key, "Ten", &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(buffer[0], 0xAA);
  size = 10;
  EXPECT_EQ(RegQueryValue(key, "Ten", &type, buffer, &size), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "0123456789");
  // The byte after the data is untouched: the call wrote ten bytes and no terminator.
  EXPECT_EQ(buffer[10], 0xAA);

  EXPECT_EQ(RegQueryValue(key, "Eleven", &type, buffer, &size), ERROR_FILE_NOT_FOUND);
  // With a buffer but no size the call cannot know how much fits, so it refuses the arguments
  // although the value exists.
  EXPECT_EQ(RegQueryValue(key, "Ten", &type, buffer, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteValue(key, "Ten"), 0);
  EXPECT_EQ(RegDeleteValue(key, "Ten"), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, SubkeysEnumerateByNameAndValuesInCreationOrder) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Order", key), 0);
  // "Beta\\Child" passes through the existing "beta", so it adds no fifth subkey and does not
  // change the stored spelling. The expected order ignores case: alpha, alpha2, beta, gamma.
  for (const char* name : {"beta", "Alpha", "gamma", "ALPHA2", "Beta\\Child"}) {
    Key sub;
    ASSERT_EQ(Create(key, name, sub), 0);
  }
  EXPECT_EQ(Subkeys(key), (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma"}));

  for (const char* name : {"c", "A", "b"}) ASSERT_EQ(SetDword(key, name, 1), 0);
  ASSERT_EQ(SetDword(key, "a", 2), 0);  // an overwrite keeps its place
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"c", "A", "b"}));
  ASSERT_EQ(RegDeleteValue(key, "A"), 0);
  ASSERT_EQ(SetDword(key, "A", 3), 0);  // a new value goes last
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"c", "b", "A"}));

  // Room for three characters and a NUL. Index 4 is one past the four subkeys (0 to 3), and the
  // answer is the end of the list.
  char name[4];
  DWORD length = sizeof name;
  EXPECT_EQ(RegEnumKey(key, 4, name, &length), ERROR_NO_MORE_ITEMS);
  length = sizeof name;
  EXPECT_EQ(RegEnumKey(key, 0, name, &length), ERROR_MORE_DATA);  // "Alpha" needs 6
  // The reported length leaves out the NUL: "Alpha" gives 5 but needs a buffer of 6, so a caller
  // that retries must add one.
  EXPECT_EQ(length, 5u);
  length = sizeof name;
  EXPECT_EQ(RegEnumValue(key, 3, name, &length, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST(Registry, DeleteKeyNeedsNoSubkeysAndDeleteTreeTakesAll) {
  Key top;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Top", top), 0);
  {
    Key a, b;
    ASSERT_EQ(Create(top, "A\\B\\C", a), 0);
    ASSERT_EQ(SetDword(a, "v", 1), 0);
    ASSERT_EQ(Create(top, "D", b), 0);
  }
  ASSERT_EQ(SetDword(top, "own", 1), 0);
  // "A" still holds "B", so the plain delete refuses it. "A\\B\\C" has no subkeys and goes in the
  // next call although it holds a value.
  EXPECT_EQ(RegDeleteKey(top, "A"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKey(top, "A\\B\\C"), 0);
  EXPECT_EQ(RegDeleteKey(top, "A\\B\\C"), ERROR_FILE_NOT_FOUND);
  // An empty path would mean the key behind the handle itself, which this call does not delete.
  EXPECT_EQ(RegDeleteKey(top, ""), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteTree(top, "A"), 0);
  EXPECT_EQ(Subkeys(top), (std::vector<std::string>{"D"}));

  // Without a subkey only the content goes; the key stays.
  EXPECT_EQ(RegDeleteTree(top, nullptr), 0);
  RegKeyInfo info;
  ASSERT_EQ(RegQueryInfoKey(top, &info), 0);
  EXPECT_EQ(info.subKeys, 0u);
  EXPECT_EQ(info.values, 0u);
  EXPECT_EQ(RegDeleteTree(top, "Missing"), ERROR_FILE_NOT_FOUND);
}

// A handle stands for one particular key and not for a path. The calls below go through a handle
// whose key was deleted and whose name was then taken by a new key.
TEST(Registry, HandlesOfADeletedKeyAnswerKeyDeleted) {
  Key key, again, child, probe;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Doomed", key), 0);
  ASSERT_EQ(SetDword(key, "v", 1), 0);
  ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Doomed"), 0);
  // The same name again is another key: the old handle does not follow it.
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Doomed", again), 0);
  ASSERT_EQ(SetDword(again, "v", 2), 0);

  DWORD size = 4, type = 0;
  BYTE data[4];
  char name[16];
  DWORD length = sizeof name;
  RegKeyInfo info;
  EXPECT_EQ(RegQueryValue(key, "v", &type, data, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(SetDword(key, "v", 3), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteValue(key, "v"), ERROR_KEY_DELETED);
  EXPECT_EQ(RegEnumKey(key, 0, name, &length), ERROR_KEY_DELETED);
  EXPECT_EQ(RegEnumValue(key, 0, name, &length, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryInfoKey(key, &info), ERROR_KEY_DELETED);
  // The deleted key is noticed before the null output pointer, so the code is ERROR_KEY_DELETED
  // and not a complaint about the argument.
  EXPECT_EQ(RegQueryInfoKey(key, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(Create(key, "Child", child), ERROR_KEY_DELETED);
  EXPECT_EQ(RegOpenKey(key, "Child", KEY_READ, probe.Out()), ERROR_KEY_DELETED);
  EXPECT_EQ(RegOpenKey(key, nullptr, KEY_READ, probe.Out()), ERROR_KEY_DELETED);
  // The new key still holds 2: neither the set nor the delete through the old handle reached it.
  EXPECT_EQ(GetDword(again, "v"), 2u);
}

TEST(Registry, OverLongNamesAndDataAreRefused) {
  Key key, sub;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Limits", key), 0);
  // The longest component that is accepted; one more character makes the call fail, also when the
  // long component comes second in the path.
  const std::string name255(kRegMaxKeyNameLength, 'k');
  EXPECT_EQ(Create(key, name255.c_str(), sub), 0);
  EXPECT_EQ(Create(key, (name255 + "k").c_str(), sub), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Create(key, ("ok\\" + name255 + "k").c_str(), sub), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Subkeys(key).size(), 1u);  // nothing of a refused path was created

  const std::string value16383(kRegMaxValueNameLength, 'v');
  EXPECT_EQ(SetDword(key, value16383.c_str(), 1), 0);
  EXPECT_EQ(SetDword(key, (value16383 + "v").c_str(), 1), ERROR_INVALID_PARAMETER);
  // A size over the limit, a null pointer with a size, and a null pointer with size 0 are
  // different cases; the last one stores an empty value.
  EXPECT_EQ(RegSetValue(key, "big", REG_BINARY, nullptr, kRegMaxValueDataSize + 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValue(key, "null", REG_BINARY, nullptr, 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValue(key, "empty", REG_BINARY, nullptr, 0), 0);

  const std::string data(kRegMaxValueDataSize + 1, 'd');
  EXPECT_EQ(Set(key, "over", REG_BINARY, data), ERROR_INVALID_PARAMETER);
  // Dropping one byte from the oversized string gives data of exactly the limit, which must be
  // stored whole.
  EXPECT_EQ(Set(key, "at", REG_BINARY, data.substr(1)), 0);
  DWORD type = 0;
  std::string back;
  ASSERT_EQ(Get(key, "at", &type, &back), 0);
  EXPECT_EQ(back.size(), static_cast<std::size_t>(kRegMaxValueDataSize));
  RegKeyInfo info;
  ASSERT_EQ(RegQueryInfoKey(key, &info), 0);
  // The three are the one with the longest name, "empty" and "at".
  EXPECT_EQ(info.values, 3u) << "the refused values were not written";
}

// "Deep\k\k\..." with `levels` components below HKEY_CURRENT_USER in all ("Deep" is the first).
std::string DeepPath(int levels) {
  std::string path = "Deep";
  // Starts at 1 because "Deep" is already the first level: three levels give "Deep\k\k".
  for (int i = 1; i < levels; ++i) path += "\\k";
  return path;
}

TEST(Registry, KeysNestAtMostTheDepthLimitAndDeeperCallsWriteNothing) {
  const int limit = static_cast<int>(kRegMaxKeyDepth);
  struct Case {
    int levels;
    LONG expected;
  };
  // Each from the root in one call, deepest first, so a refused path has nothing of it made.
  for (const Case& c : {Case{limit + 1, ERROR_INVALID_PARAMETER}, Case{100000, ERROR_INVALID_PARAMETER},
                        Case{limit - 1, 0}, Case{limit, 0}}) {
    Key key;
    EXPECT_EQ(Create(HKEY_CURRENT_USER, DeepPath(c.levels).c_str(), key), c.expected) << c.levels;
    Key opened;
    EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, DeepPath(c.levels).c_str(), KEY_READ, opened.Out()), c.expected)
        << c.levels << ": a lookup past the limit says so, not that the store is broken";
    if (c.expected != 0) continue;
    std::string path;
    ASSERT_EQ(RegGetKeyPath(key, &path), 0);
    EXPECT_EQ(path, "HKEY_CURRENT_USER\\" + DeepPath(c.levels));
  }
  Key deepest, below;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, DeepPath(limit).c_str(), KEY_ALL_ACCESS, deepest.Out()), 0);
  // Depth is counted from the root and not from the handle, so a single relative component is
  // refused here.
  EXPECT_EQ(Create(deepest, "one", below), ERROR_INVALID_PARAMETER) << "one more level through a deep handle";
  EXPECT_EQ(Create(deepest, "", below), 0) << "the key itself is within the limit";
  EXPECT_TRUE(Subkeys(deepest).empty());

  // A copy that would reach past the limit copies nothing; one that ends at it is whole.
  Key tree, leaf, atLimit, belowLimit;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Tree\\Leaf", leaf), 0);
  ASSERT_EQ(SetDword(leaf, "v", 5), 0);
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Tree", KEY_READ, tree.Out()), 0);
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, DeepPath(limit).c_str(), KEY_ALL_ACCESS, atLimit.Out()), 0);
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, DeepPath(limit - 1).c_str(), KEY_ALL_ACCESS, belowLimit.Out()), 0);
  // "Leaf" would land one level below a key that is already at the limit. From the key one level
  // higher it ends exactly at the limit, and that copy succeeds.
  EXPECT_EQ(RegCopyTree(tree, nullptr, atLimit), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(Subkeys(atLimit).empty());
  EXPECT_EQ(RegCopyTree(tree, nullptr, belowLimit), 0);
  Key copied;
  ASSERT_EQ(RegOpenKey(belowLimit, "Leaf", KEY_READ, copied.Out()), 0);
  EXPECT_EQ(GetDword(copied, "v"), 5u);
}

TEST(Registry, QueryInfoGivesCountsAndLongestNamesAndData) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Info", key), 0);
  // "x\\deeper\\deepest-name" adds just "x" as a direct subkey. The counts are therefore three
  // subkeys with a longest name of 6 ("abcdef"), whatever lies further down.
  for (const char* name : {"ab", "abcdef", "x\\deeper\\deepest-name"}) {
    Key sub;
    ASSERT_EQ(Create(key, name, sub), 0);
  }
  ASSERT_EQ(Set(key, "n", REG_BINARY, std::string(300, 'z')), 0);
  ASSERT_EQ(Set(key, "longest-value", REG_SZ, std::string("hi\0", 3)), 0);
  RegKeyInfo info;
  ASSERT_EQ(RegQueryInfoKey(key, &info), 0);
  EXPECT_EQ(info.subKeys, 3u);
  EXPECT_EQ(info.maxSubKeyLength, 6u);
  EXPECT_EQ(info.values, 2u);
  EXPECT_EQ(info.maxValueNameLength, 13u);
  // The maxima are taken separately: 300 bytes come from "n", the 13-character name from
  // "longest-value".
  EXPECT_EQ(info.maxValueDataSize, 300u);
}

TEST(Registry, CopyTreeMergesAndRefusesToCopyIntoItself) {
  Key source, destination, inner;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Source", source), 0);
  ASSERT_EQ(SetDword(source, "a", 1), 0);
  {
    Key deep;
    ASSERT_EQ(Create(source, "L1\\L2", deep), 0);
    ASSERT_EQ(SetDword(deep, "d", 2), 0);
  }
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Dest", destination), 0);
  // This value collides with one in the source and must become 1, while "kept" exists only here
  // and must survive the copy.
  ASSERT_EQ(SetDword(destination, "a", 9), 0);
  ASSERT_EQ(SetDword(destination, "kept", 3), 0);

  ASSERT_EQ(RegCopyTree(source, nullptr, destination), 0);
  EXPECT_EQ(GetDword(destination, "a"), 1u);
  EXPECT_EQ(GetDword(destination, "kept"), 3u);
  Key copied;
  ASSERT_EQ(RegOpenKey(destination, "l1\\l2", KEY_READ, copied.Out()), 0);
  EXPECT_EQ(GetDword(copied, "d"), 2u);
  EXPECT_EQ(GetDword(source, "a"), 1u);  // a copy leaves the source

  ASSERT_EQ(RegOpenKey(source, "L1", KEY_ALL_ACCESS, inner.Out()), 0);
  // "L1" lies inside the source, so copying there would feed the copy with its own output. The
  // subkey list below shows that the refusal came before any write.
  EXPECT_EQ(RegCopyTree(source, nullptr, inner), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCopyTree(source, nullptr, source), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Subkeys(inner), (std::vector<std::string>{"L2"}));
}

TEST(Registry, TransactionsCommitOrRollBackAsOne) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Tx", key), 0);
  {
    // There is no Commit in this block, so leaving it undoes both the value and the key. sub is
    // declared later than the transaction and is therefore closed before the rollback.
    RegTransaction outer;
    ASSERT_EQ(outer.Status(), 0);
    ASSERT_EQ(SetDword(key, "rolled", 1), 0);
    Key sub;
    ASSERT_EQ(Create(key, "RolledKey", sub), 0);
  }
  EXPECT_EQ(GetDword(key, "rolled"), 0xFFFFFFFFu);
  EXPECT_TRUE(Subkeys(key).empty());
  {
    RegTransaction outer;
    ASSERT_EQ(SetDword(key, "kept", 1), 0);
    {
      // An inner transaction left without Commit takes back its own writes; the outer one stays
      // usable and still commits "kept".
      RegTransaction inner;
      ASSERT_EQ(SetDword(key, "inner-rolled", 1), 0);
    }
    {
      RegTransaction inner;
      ASSERT_EQ(SetDword(key, "inner-kept", 1), 0);
      ASSERT_EQ(inner.Commit(), 0);
    }
    EXPECT_EQ(GetDword(key, "inner-kept"), 1u);  // visible inside before the outer commit
    ASSERT_EQ(outer.Commit(), 0);
    // A transaction commits once; a second call is refused.
    EXPECT_EQ(outer.Commit(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"kept", "inner-kept"}));
}

TEST(Registry, HandlesCarryTheirAccessRights) {
  // Three handles to one key, each opened with different rights: what a call may do depends on the
  // handle used.
  Key writable, readOnly, writeOnly;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Rights", writable), 0);
  ASSERT_EQ(SetDword(writable, "v", 1), 0);
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Rights", KEY_READ, readOnly.Out()), 0);
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Rights", KEY_SET_VALUE, writeOnly.Out()), 0);
  EXPECT_EQ(GetDword(readOnly, "v"), 1u);
  EXPECT_EQ(SetDword(readOnly, "v", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(readOnly, "v"), ERROR_ACCESS_DENIED);
  Key created;
  EXPECT_EQ(RegCreateKey(readOnly, "New", 0, KEY_READ, created.Out(), nullptr), ERROR_ACCESS_DENIED);
  // The sentinel here means that reading was refused; the value itself is there, as the read-only
  // handle showed above.
  EXPECT_EQ(GetDword(writeOnly, "v"), 0xFFFFFFFFu);
  char name[8];
  DWORD length = sizeof name;
  EXPECT_EQ(RegEnumKey(writeOnly, 0, name, &length), ERROR_ACCESS_DENIED);

  // Unknown and closed handles are refused, never taken for another key.
  HKEY stale = writable;
  HKEY copy = stale;
  ASSERT_EQ(RegCloseKey(copy), 0);
  *writable.Out() = nullptr;
  EXPECT_EQ(SetDword(stale, "v", 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(stale), ERROR_INVALID_HANDLE);
  // Predefined roots are not entries in the handle table; closing one succeeds and changes
  // nothing.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), 0);
}

TEST(Registry, NamesAreDataNeverSql) {
  Key key;
  // Holds a quote, a statement end, the LIKE wildcards % and _ and a final backslash. In a value
  // name the backslash is an ordinary character, so the name without it is a different value.
  const char* name = "x'); DROP TABLE keys; --\"%_\\";
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Quotes'\"", key), 0);
  ASSERT_EQ(SetDword(key, name, 5), 0);
  EXPECT_EQ(GetDword(key, name), 5u);
  EXPECT_EQ(GetDword(key, "x'); DROP TABLE keys; --\"%_"), 0xFFFFFFFFu);
  EXPECT_EQ(GetDword(key, "X'); DROP TABLE KEYS; --\"%_\\"), 5u);
  Key again;
  EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "quotes'\"", KEY_READ, again.Out()), 0);
}

TEST(Registry, ThreadsOfOneProcessShareTheStoreSafely) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Threads", key), 0);
  ASSERT_EQ(SetDword(key, "counter", 0), 0);
  constexpr int kThreads = 4, kRounds = 200;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while earlier threads are still running.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Spans the read and both writes. Without it two threads could read the same number and
        // one increment would be lost, leaving the counter below 800.
        RegTransaction transaction;
        const DWORD value = GetDword(key, "counter");
        if (SetDword(key, "counter", value + 1) != 0 ||
            SetDword(key, ("t" + std::to_string(t) + "-" + std::to_string(i)).c_str(), value) != 0 ||
            transaction.Commit() != 0) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(GetDword(key, "counter"), static_cast<DWORD>(kThreads * kRounds));
  // 800 values from the rounds plus "counter".
  EXPECT_EQ(ValueNames(key).size(), static_cast<std::size_t>(kThreads * kRounds + 1));
}

// --- several processes ---

TAMREL_CHILD(CounterWriter) {
  const int index = std::stoi(args.at(0));
  const int rounds = std::stoi(args.at(1));
  Key key;
  // The different exit codes tell the parent which step failed.
  if (Create(HKEY_LOCAL_MACHINE, "Software\\Shared", key) != 0) return 2;
  for (int i = 0; i < rounds; ++i) {
    // A read-modify-write is only safe inside one transaction; single writes are atomic alone.
    RegTransaction transaction;
    const DWORD value = GetDword(key, "counter");
    if (SetDword(key, "counter", value + 1) != 0 || transaction.Commit() != 0) return 3;
    const std::string own = "p" + std::to_string(index) + "-" + std::to_string(i);
    // Written after the commit and outside any transaction, so the processes mix single writes
    // with transactions on the same key.
    if (SetDword(key, own.c_str(), static_cast<DWORD>(i)) != 0) return 4;
  }
  return 0;
}

TEST(RegistryProcesses, SeveralWritersLoseNothing) {
  Key key;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Software\\Shared", key), 0);
  ASSERT_EQ(SetDword(key, "counter", 0), 0);
  constexpr int kWriters = 4, kRounds = 150;
  std::vector<tamrel::testing::Process> writers;
  // All writers are started before the first wait, so that they run against each other.
  for (int i = 0; i < kWriters; ++i) writers.push_back(SpawnChild("CounterWriter", {std::to_string(i), std::to_string(kRounds)}));
  for (auto& writer : writers) EXPECT_EQ(writer.Wait(120000), 0);
  EXPECT_EQ(GetDword(key, "counter"), static_cast<DWORD>(kWriters * kRounds));
  for (int i = 0; i < kWriters; ++i) {
    // Takes a sample from each writer: rounds 0, 37, 74, 111 and 148. The count below covers the
    // rest: 4 * 150 values plus "counter".
    for (int r = 0; r < kRounds; r += 37) {
      const std::string own = "p" + std::to_string(i) + "-" + std::to_string(r);
      EXPECT_EQ(GetDword(key, own.c_str()), static_cast<DWORD>(r)) << own;
    }
  }
  EXPECT_EQ(ValueNames(key).size(), static_cast<std::size_t>(kWriters * kRounds + 1));
}

// Deletes the parent's key and creates another with the same name, so the parent's open handle is
// stale although the path exists again.
TAMREL_CHILD(ReplaceKey) {
  if (RegDeleteTree(HKEY_CURRENT_USER, "Watched") != 0) return 2;
  Key key;
  if (Create(HKEY_CURRENT_USER, "Watched", key) != 0) return 3;
  return SetDword(key, "v", 2) == 0 ? 0 : 4;
}

TEST(RegistryProcesses, AKeyDeletedByAnotherProcessAnswersKeyDeleted) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Watched", key), 0);
  ASSERT_EQ(SetDword(key, "v", 1), 0);
  ASSERT_EQ(SpawnChild("ReplaceKey").Wait(60000), 0);
  DWORD size = 4, type = 0;
  BYTE data[4];
  EXPECT_EQ(RegQueryValue(key, "v", &type, data, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(SetDword(key, "v", 3), ERROR_KEY_DELETED);
  Key fresh;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Watched", KEY_READ, fresh.Out()), 0);
  EXPECT_EQ(GetDword(fresh, "v"), 2u);
}

// A child that forks again (as the shell's opener does to leave the browser to init) finds the
// store usable, and so does its own child.
TEST(RegistryProcesses, AForkedChildCanForkAgain) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Forked", key), 0);
  ASSERT_EQ(SetDword(key, "v", 7), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child forks before it makes a registry call of its own, so the grandchild is the first
    // to use the store after two forks.
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      Key again;
      ::_exit(RegOpenKey(HKEY_CURRENT_USER, "Forked", KEY_READ, again.Out()) == 0 && GetDword(again, "v") == 7 ? 0 : 3);
    }
    // Hands the grandchild's exit code upwards; 4 stands for a failed fork or an abnormal end.
    int status = 0;
    ::waitpid(grandchild, &status, 0);
    ::_exit(grandchild > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 4);
  }
  tamrel::testing::Process process(child);
  EXPECT_EQ(process.Wait(30000), 0);
}

// --- the store file ---

TEST(RegistryStore, IsCreatedPrivateWithItsFolders) {
  // Neither "a" nor "b" exists yet. The variable has to be set before the first registry call,
  // since the store is opened on first use.
  const fs::path path = tamrel::testing::MakeTempDir("store") / "a" / "b" / "registry.db";
  ::setenv("TAMREL_REGISTRY", path.c_str(), 1);
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "X", key), 0);
  EXPECT_EQ(RegStorePath(), path.string());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Exits with 2 when the store cannot be used; AFileThatIsNoStoreIsReportedOnceAndLeftAlone relies
// on that code.
TAMREL_CHILD(TouchStore) {
  Key key;
  if (Create(HKEY_CURRENT_USER, "Touched", key) != 0) return 2;
  std::printf("%s\n", RegStorePath().c_str());
  return 0;
}

TEST(RegistryStore, DefaultPathFollowsXdgDataHome) {
  const fs::path root = tamrel::testing::MakeTempDir("xdg");
  struct Case {
    std::vector<std::string> env;
    fs::path expected;
  };
  const Case cases[] = {
      {{"TAMREL_REGISTRY=", "XDG_DATA_HOME=" + (root / "data").string()}, root / "data/tamrel/registry.db"},
      {{"TAMREL_REGISTRY=", "XDG_DATA_HOME=", "HOME=" + (root / "home").string()},
       root / "home/.local/share/tamrel/registry.db"},
  };
  // Each case gets a child with its own environment, because a process keeps the store it has
  // opened.
  for (const Case& c : cases) {
    EXPECT_EQ(SpawnChild("TouchStore", {}, c.env).Wait(60000), 0);
    EXPECT_TRUE(fs::exists(c.expected)) << c.expected;
  }
}

TEST(RegistryStore, AFileThatIsNoStoreIsReportedOnceAndLeftAlone) {
  const fs::path dir = tamrel::testing::MakeTempDir("bad");
  // Another program's database, and plain garbage.
  const fs::path foreign = dir / "foreign.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE mine(x); INSERT INTO mine VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // Read after the close, when SQLite has finished with the file, so that later differences come
  // from the store.
  const std::string foreignBytes = tamrel::testing::ReadFile(foreign);
  const fs::path garbage = dir / "garbage.db";
  const std::string garbageBytes = "not a database at all, just some text that is long enough to look at. " + std::string(200, 'x');
  tamrel::testing::WriteFile(garbage, garbageBytes);

  for (const auto& [path, bytes] : {std::pair{garbage, garbageBytes}, std::pair{foreign, foreignBytes}}) {
    auto child = SpawnChild("TouchStore", {}, {"TAMREL_REGISTRY=" + path.string()});
    EXPECT_EQ(child.Wait(60000), 2) << path;
    EXPECT_EQ(tamrel::testing::ReadFile(path), bytes) << path;
  }
  // In this process: the code on every call, one line on stderr.
  ::setenv("TAMREL_REGISTRY", garbage.c_str(), 1);
  ::testing::internal::CaptureStderr();
  Key a, b;
  // The first call reports the file; the second gives the same code without another line, which
  // the newline count below proves.
  EXPECT_EQ(Create(HKEY_CURRENT_USER, "A", a), ERROR_BADDB);
  EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "A", KEY_READ, b.Out()), ERROR_BADDB);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(garbage.string()), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(tamrel::testing::ReadFile(garbage), garbageBytes);
}

}  // namespace
}  // namespace platform
