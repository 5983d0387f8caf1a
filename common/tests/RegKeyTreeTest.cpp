/*
 * Checks CRegKeyTree, which reaches values through subkey paths below one root key and keeps the
 * entries it has opened for later calls. Reads leave absent subkeys absent and fall back to
 * defaults, while writes create the path. Much of the code deals with when a kept entry must go:
 * after ForgetSubkey, after a move, or when another process has deleted the key, for which a child
 * process changes the registry and is waited for before the tree is used again. A null subkey name
 * stands for the root.
 */
#include "common/RegKeyTree.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/ProductRegistry.h"

namespace {

using namespace platform;

const char kRoot[] = "Software\\Quorvex, Inc.\\Tamrel\\3.5";

// Asks the registry directly, so neither the tree's kept entries nor its creating of keys can
// influence the answer. A failed open of whatever kind counts as absent.
bool Exists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ, &key) != 0) return false;
  RegCloseKey(key);
  return true;
}

class RegKeyTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HKEY key = nullptr;
    // The root is made with a direct call and this handle closed again, so the tree works through
    // a handle of its own.
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_ALL_ACCESS, &key, nullptr), 0);
    RegCloseKey(key);
    ASSERT_TRUE(m_tree.OpenRoot(kRoot, KEY_READ | KEY_WRITE));
  }
  CRegKeyTree m_tree;
};

TEST_F(RegKeyTreeTest, ValuesOfAnotherTypeReadAsTheirDefault) {
  ASSERT_EQ(m_tree.SetString("Manager", "Text", "5"), 0);
  ASSERT_EQ(m_tree.SetDword("Manager", "Number", 5), 0);
  // The string "5" is not converted to a number: the type decides, and the default 42 is returned.
  EXPECT_EQ(m_tree.GetDwordDefault("Manager", "Text", 42), 42u);
  EXPECT_EQ(m_tree.GetStringDefault("Manager", "Number", "dflt"), "dflt");
  EXPECT_EQ(m_tree.GetStringDefault("Manager", "Number", nullptr), "");
  // Subkey and value names are both found without regard to case.
  EXPECT_EQ(m_tree.GetDwordDefault("manager", "NUMBER", 0), 5u);
  EXPECT_EQ(m_tree.GetStringDefault(nullptr, "Missing", "root"), "root");

  const char record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(m_tree.SetBinary("Manager", "Record", record, sizeof record), 0);
  char buffer[8] = {};
  DWORD read = 0;
  EXPECT_EQ(m_tree.GetBinary("Manager", "Record", buffer, sizeof buffer, nullptr, 0, &read), 0);
  EXPECT_EQ(read, 8u);
  EXPECT_EQ(std::string(buffer, 8), std::string(record, 8));
}

TEST_F(RegKeyTreeTest, ReadsOfAMissingSubkeyGiveDefaultsAndCreateNothing) {
  DWORD value = 0;
  char buffer[8];
  std::string text;
  std::vector<std::string> names;
  // GetDword reports the missing value even though it stores the default. The string reads differ:
  // a default given makes the result 0, and only a null default lets ERROR_FILE_NOT_FOUND through.
  EXPECT_EQ(m_tree.GetDword("Manager", "Display", &value, 2), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(m_tree.GetStringBuffer("Manager", "Name", buffer, sizeof buffer, "dflt"), 0);
  EXPECT_STREQ(buffer, "dflt");
  EXPECT_EQ(m_tree.GetString("Manager", "Name", text, nullptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(m_tree.GetDwordDefault("Manager\\LocalViews", "Count", 3), 3u);
  EXPECT_EQ(m_tree.EnumSubkeys("Manager", names), 0);
  EXPECT_EQ(m_tree.EnumValues("Manager", names), 0);
  EXPECT_EQ(m_tree.DeleteValue("Manager", "Name"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(m_tree.GetSubkey("Manager", false), nullptr);
  // Comes after all the reads, the enumerations and the delete, so one check covers them all: none
  // may have created the subkey.
  EXPECT_FALSE(Exists(std::string(kRoot) + "\\Manager"));

  // Neither level exists yet, so a single write has to create both "Manager" and "LocalViews".
  ASSERT_EQ(m_tree.SetDword("Manager\\LocalViews", "Count", 4), 0);  // writes create
  EXPECT_EQ(m_tree.GetDwordDefault("Manager\\LocalViews", "Count", 3), 4u);
  EXPECT_TRUE(Exists(std::string(kRoot) + "\\Manager\\LocalViews"));
  EXPECT_EQ(m_tree.DeleteValue("Manager\\LocalViews", "Count"), 0);
  EXPECT_EQ(m_tree.DeleteValue("Manager", nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegKeyTreeTest, ForgetSubkeyDropsTheKeyAndEverythingBelowIt) {
  CRegKeyEntry* manager = m_tree.GetSubkey("Manager", true);
  CRegKeyEntry* views = m_tree.GetSubkey("Manager\\LocalViews", true);
  CRegKeyEntry* other = m_tree.GetSubkey("Webcast", true);
  ASSERT_TRUE(manager && views && other);
  EXPECT_EQ(m_tree.GetSubkey("MANAGER", false), manager);  // cached, found without regard to case
  // The handles are copied out now because ForgetSubkey drops entries, and a pointer to a dropped
  // entry must not be used afterwards.
  const HKEY viewsHandle = views->Handle(), otherHandle = other->Handle();
  m_tree.ForgetSubkey("Manager");
  // Handles are never reused: a new one shows a new entry.
  EXPECT_NE(m_tree.GetSubkey("Manager\\LocalViews", false)->Handle(), viewsHandle);
  // "Webcast" does not lie below "Manager", so its entry keeps the same handle.
  EXPECT_EQ(m_tree.GetSubkey("Webcast", false)->Handle(), otherHandle);
  EXPECT_TRUE(m_tree.HasRoot());
  // Null forgets the root and with it the whole tree. From then on calls answer ERROR_BADKEY,
  // though GetDword still stores its default, 6 here.
  m_tree.ForgetSubkey(nullptr);
  EXPECT_FALSE(m_tree.HasRoot());
  EXPECT_EQ(m_tree.GetSubkey("Webcast", false), nullptr);
  EXPECT_EQ(m_tree.SetDword("Webcast", "x", 1), ERROR_BADKEY);
  DWORD value = 0;
  EXPECT_EQ(m_tree.GetDword("Webcast", "x", &value, 6), ERROR_BADKEY);
  EXPECT_EQ(value, 6u);
}

// Builds three levels and a side branch: top=1, L1 with mid="two", L1\L2 with deep=3 and Other
// with side=4. A move that took only the direct subkeys, or only the first branch, would lose one
// of them. A failed ASSERT returns from Fill only, not from the test.
void Fill(CRegKeyTree& tree, const char* name) {
  const std::string base = name;
  ASSERT_EQ(tree.SetDword(name, "top", 1), 0);
  ASSERT_EQ(tree.SetString((base + "\\L1").c_str(), "mid", "two"), 0);
  ASSERT_EQ(tree.SetDword((base + "\\L1\\L2").c_str(), "deep", 3), 0);
  ASSERT_EQ(tree.SetDword((base + "\\Other").c_str(), "side", 4), 0);
}

TEST_F(RegKeyTreeTest, MoveSubkeyCarriesTheWholeTreeIntoAnotherTree) {
  Fill(m_tree, "Media");
  // Opens the deepest key beforehand, so that the tree holds an entry below the subkey about to be
  // moved. Its handle is used at the end to see whether that entry was closed.
  CRegKeyEntry* cached = m_tree.GetSubkey("Media\\L1\\L2", false);
  ASSERT_NE(cached, nullptr);
  const HKEY cachedHandle = cached->Handle();

  HKEY key = nullptr;
  // The second root is a sibling of the first and not a key inside it, so source and destination
  // do not overlap.
  ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Quorvex, Inc.\\Tamrel\\3.5_tmp", 0, KEY_ALL_ACCESS, &key,
                         nullptr), 0);
  RegCloseKey(key);
  CRegKeyTree destination;
  ASSERT_TRUE(destination.OpenRoot("Software\\Quorvex, Inc.\\Tamrel\\3.5_tmp", KEY_READ | KEY_WRITE));
  ASSERT_EQ(destination.SetDword("Media\\Stale", "old", 9), 0);

  // A null destination name keeps the source's name, so the content arrives under "Media". The
  // last argument clears what was there before.
  ASSERT_EQ(m_tree.MoveSubkey("Media", destination, nullptr, true), 0);
  EXPECT_EQ(destination.GetDwordDefault("Media", "top", 0), 1u);
  EXPECT_EQ(destination.GetStringDefault("Media\\L1", "mid", ""), "two");
  EXPECT_EQ(destination.GetDwordDefault("Media\\L1\\L2", "deep", 0), 3u);
  EXPECT_EQ(destination.GetDwordDefault("Media\\Other", "side", 0), 4u);
  std::vector<std::string> names;
  EXPECT_EQ(destination.EnumSubkeys("Media", names), 2);
  EXPECT_EQ(names, (std::vector<std::string>{"L1", "Other"}));  // "Stale" went with clear
  // Unlike MoveContentTo, which leaves an empty source key, moving a subkey removes the key
  // itself.
  EXPECT_FALSE(Exists(std::string(kRoot) + "\\Media"));
  EXPECT_EQ(m_tree.GetSubkey("Media\\L1\\L2", false), nullptr);
  EXPECT_EQ(RegQueryInfoKey(cachedHandle, nullptr), ERROR_INVALID_HANDLE);  // the old entry was closed
}

TEST_F(RegKeyTreeTest, MoveSubkeyRefusesOverlapAndFailsAsAWhole) {
  Fill(m_tree, "Media");
  EXPECT_EQ(m_tree.MoveSubkey("Media", m_tree, nullptr, true), ERROR_INVALID_PARAMETER);
  // The overlap is found although "media" is spelled differently from "Media". Below, the source
  // lies inside a destination that is to be cleared, which would wipe the source before it was
  // copied.
  EXPECT_EQ(m_tree.MoveSubkey("Media", m_tree, "media\\L1\\Copy", false), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(m_tree.MoveSubkey("Media\\L1", m_tree, "Media", true), ERROR_INVALID_PARAMETER);
  // Null would mean the root, which cannot be moved: ERROR_BADKEY, not the code for an overlap.
  EXPECT_EQ(m_tree.MoveSubkey(nullptr, m_tree, "X", true), ERROR_BADKEY);
  EXPECT_EQ(m_tree.GetDwordDefault("Media\\L1\\L2", "deep", 0), 3u);

  // A read-only source can be copied but not emptied: nothing moves.
  CRegKeyTree readOnly;
  ASSERT_TRUE(readOnly.OpenRoot(kRoot, KEY_READ));
  // Both trees stand on the same root but through different access rights: the copy into m_tree
  // can be written, while removing the source through the read-only tree is denied.
  ASSERT_EQ(readOnly.MoveSubkey("Media", m_tree, "Moved", true), ERROR_ACCESS_DENIED);
  // The destination key did not exist before, so undoing the move must remove the key as well as
  // its content.
  EXPECT_EQ(m_tree.GetSubkey("Moved", false), nullptr);
  EXPECT_EQ(m_tree.GetDwordDefault("Media\\L1\\L2", "deep", 0), 3u);

  // Within one tree under another name it works.
  ASSERT_EQ(m_tree.MoveSubkey("Media", m_tree, "Moved", false), 0);
  EXPECT_EQ(m_tree.GetDwordDefault("Moved\\L1\\L2", "deep", 0), 3u);
  EXPECT_EQ(m_tree.GetSubkey("Media", false), nullptr);
}

TEST(RegKeyTreeProduct, OpensTheProductRootOfItsInstance) {
  // The folder one level above the program's own: for /a/b/test this is /a. The 1 passed to
  // CRegKeyTree below asks for that same level, and the tree finds the root by its "Installed
  // Dir".
  const std::string folder = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_ALL_ACCESS, &key, nullptr), 0);
  // The size includes the terminating zero.
  ASSERT_EQ(RegSetValue(key, "Installed Dir", REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                        static_cast<DWORD>(folder.size() + 1)),
            0);
  RegCloseKey(key);
  CRegKeyTree tree(1, KEY_READ | KEY_WRITE);
  ASSERT_TRUE(tree.HasRoot());
  EXPECT_EQ(tree.RootPath(), kRoot);
  EXPECT_EQ(tree.GetStringDefault(nullptr, "Installed Dir", ""), folder);
  CRegKeyTree none;
  EXPECT_FALSE(none.HasRoot());
  EXPECT_EQ(none.DeleteSubkey("x"), ERROR_BADKEY);
  EXPECT_FALSE(none.OpenRoot(nullptr, KEY_READ));
}

// --- another process changes the tree ---

TAMREL_CHILD(DeleteKey) {
  // The first argument is the key's path below HKEY_LOCAL_MACHINE. A second one makes the child
  // create the key anew with that number as "Display"; without it the key stays deleted. Exit
  // codes 2, 3 and 4 tell a failed delete, create and write apart.
  LONG rc = RegDeleteTree(HKEY_LOCAL_MACHINE, args.at(0).c_str());
  if (rc != 0) return 2;
  if (args.size() > 1) {
    HKEY key = nullptr;
    if (RegCreateKey(HKEY_LOCAL_MACHINE, args.at(0).c_str(), 0, KEY_ALL_ACCESS, &key, nullptr) != 0) return 3;
    const DWORD value = static_cast<DWORD>(std::stoul(args.at(1)));
    rc = RegSetValue(key, "Display", REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
  }
  return rc == 0 ? 0 : 4;
}

TEST_F(RegKeyTreeTest, ACachedKeyDeletedByAnotherProcessIsForgottenAndReopened) {
  const std::string manager = std::string(kRoot) + "\\Manager";
  ASSERT_EQ(m_tree.SetDword("Manager", "Display", 1), 0);
  // This read leaves an open entry for "Manager" in the tree, which the child's delete then makes
  // stale.
  ASSERT_EQ(m_tree.GetDwordDefault("Manager", "Display", 0), 1u);

  // Replaced: the tree reads the new key, not the stale one.
  ASSERT_EQ(tamrel::testing::SpawnChild("DeleteKey", {manager, "7"}).Wait(60000), 0);
  EXPECT_EQ(m_tree.GetDwordDefault("Manager", "Display", 0), 7u);

  // Deleted: reads give the default and do not bring it back; a write does.
  ASSERT_EQ(tamrel::testing::SpawnChild("DeleteKey", {manager}).Wait(60000), 0);
  char buffer[8];
  EXPECT_EQ(m_tree.GetStringBuffer("Manager", "Name", buffer, sizeof buffer, "gone"), 0);
  EXPECT_STREQ(buffer, "gone");
  // The default 0 differs from both 1 and 7, so neither earlier value can have come from a stale
  // entry.
  EXPECT_EQ(m_tree.GetDwordDefault("Manager", "Display", 0), 0u);
  EXPECT_FALSE(Exists(manager));
  EXPECT_EQ(m_tree.GetSubkey("Manager", false), nullptr);
  ASSERT_EQ(m_tree.SetDword("Manager", "Display", 8), 0);
  EXPECT_TRUE(Exists(manager));

  // The cached entry of a key deleted after the read above is replaced by GetSubkey too.
  CRegKeyEntry* before = m_tree.GetSubkey("Manager", false);
  ASSERT_NE(before, nullptr);
  // Kept as a plain handle, since the entry behind the pointer may be replaced by the next
  // GetSubkey.
  const HKEY stale = before->Handle();
  ASSERT_EQ(tamrel::testing::SpawnChild("DeleteKey", {manager, "9"}).Wait(60000), 0);
  CRegKeyEntry* after = m_tree.GetSubkey("Manager", false);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after->Handle(), stale);
  EXPECT_EQ(after->GetDwordDefault("Display", 0), 9u);

  // The root itself: gone means no root, never a recreated one.
  ASSERT_EQ(tamrel::testing::SpawnChild("DeleteKey", {kRoot}).Wait(60000), 0);
  // The last stored number was 9, so 5 can only be the default.
  EXPECT_EQ(m_tree.GetDwordDefault("Manager", "Display", 5), 5u);
  EXPECT_FALSE(m_tree.HasRoot());
  EXPECT_FALSE(Exists(kRoot));
}

}  // namespace
