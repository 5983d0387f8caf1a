/*
 * Checks how a program finds its own installation in the registry and then reads and writes
 * settings below it. FindInstanceKey picks the instance whose stored folder is the program's own,
 * and the chosen product key becomes process-wide state that the other functions use to resolve
 * relative paths. Since the search result is cached per process, the search cases run in child
 * processes that hand their answer back through the registry. The remaining tests set the product
 * key directly and cover paths, typed reads, writes, enumeration and deletes.
 */
#include "common/ProductRegistry.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// Every direct subkey of this key is a candidate instance, named by its version.
const char kBase[] = "Software\\Quorvex, Inc.\\Tamrel";

// On Linux this link leads to the running executable. The search tests count on the child running
// from the same folder as the parent.
fs::path OwnFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Creates the key if needed and stores the text with its terminating zero, as a well-formed REG_SZ
// has it. A failed ASSERT leaves only this helper, not the calling test.
void PutString(HKEY root, const std::string& path, const char* name, const std::string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKey(root, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr), 0);
  ASSERT_EQ(RegSetValue(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1)),
            0);
  RegCloseKey(key);
}

// Stores exactly the bytes given, under any type and without adding a terminator, so that tests
// can plant malformed values.
void PutRaw(const std::string& path, const char* name, DWORD type, const std::string& bytes) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr), 0);
  ASSERT_EQ(RegSetValue(key, name, type, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())),
            0);
  RegCloseKey(key);
}

void AddInstance(const std::string& name, const char* valueName, const fs::path& folder) {
  PutString(HKEY_LOCAL_MACHINE, std::string(kBase) + "\\" + name, valueName, folder.string());
}

// Opens without creating, so asking does not change the answer.
bool KeyExists(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKey(root, path.c_str(), KEY_READ, &key) != 0) return false;
  RegCloseKey(key);
  return true;
}

// The search in a fresh process (its cache is per process): "1 <name>" or "0 <buffer>".
TAMREL_CHILD(FindInstance) {
  char buffer[64];
  // The filler makes an untouched buffer visible: an empty text in the result must have been
  // written by the search.
  std::memset(buffer, 'X', sizeof buffer);
  // A child's arguments are strings, so "-" stands for a null default name.
  const char* defaultName = args.at(1) == "-" ? nullptr : args.at(1).c_str();
  const bool found = FindInstanceKey(buffer, sizeof buffer, std::stoi(args.at(0)), defaultName);
  // Flag and buffer are reported separately, because a failed search may still fill in the default
  // name, as in "0 3.5".
  const std::string result = std::string(found ? "1 " : "0 ") + buffer;
  HKEY key = nullptr;
  if (RegCreateKey(HKEY_CURRENT_USER, "Result", 0, KEY_ALL_ACCESS, &key, nullptr) != 0) return 2;
  RegSetValue(key, "found", REG_SZ, reinterpret_cast<const BYTE*>(result.c_str()), static_cast<DWORD>(result.size() + 1));
  RegCloseKey(key);
  return 0;
}

// Runs one search in a child and fetches its answer from the registry, which both processes share.
// Failures come back as texts that match no expected result, so the comparison in the test reports
// them.
std::string SearchInChild(int levels, const char* defaultName) {
  auto child = tamrel::testing::SpawnChild("FindInstance", {std::to_string(levels), defaultName ? defaultName : "-"});
  if (child.Wait(60000) != 0) return "child failed";
  HKEY key = nullptr;
  if (RegOpenKey(HKEY_CURRENT_USER, "Result", KEY_READ, &key) != 0) return "no result";
  // The buffer is zeroed and its last byte held back, so the text is terminated whatever the
  // stored value holds.
  char text[128] = {};
  DWORD size = sizeof text - 1;
  RegQueryValue(key, "found", nullptr, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  // Without this, a later child that stored nothing would seem to have given the previous answer.
  RegDeleteTree(HKEY_CURRENT_USER, "Result");
  return text;
}

TEST(FindInstanceKey, FindsTheInstanceWhoseFolderIsItsOwn) {
  // One level up from the executable's folder is where an installation is expected when the level
  // count is 1; a count of 0 means the executable's own folder.
  const fs::path parent = OwnFolder().parent_path();
  const fs::path other = tamrel::testing::MakeTempDir("other");
  const fs::path links = tamrel::testing::MakeTempDir("links");
  // The links give the same folders a second spelling, so a plain comparison of strings would miss
  // them.
  fs::create_directory_symlink(parent, links / "parent");
  fs::create_directory_symlink(OwnFolder(), links / "own");
  std::string upper = parent.string();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* label;
    // Each tuple holds the subkey name, the name of the value and the folder stored in it.
    std::vector<std::tuple<std::string, const char*, fs::path>> instances;
    int levels;
    const char* defaultName;
    std::string expected;
  };
  // A default name only counts when no instance matches. If the product key exists, a default such
  // as "3.5" makes the search succeed, while "x" is refused and leaves the buffer empty. Without a
  // product key, or with more levels than the path has, the default is still copied to the buffer
  // but the search reports failure, hence "0 3.5". Folders match after links and dots are
  // resolved, but with exact case.
  const Case cases[] = {
      {"installed dir", {{"3.5", "Installed Dir", other}, {"3.6", "Installed Dir", parent}}, 1, nullptr, "1 3.6"},
      {"first of two", {{"3.5", "Installed Dir", parent}, {"3.6", "Installed Dir", other}}, 1, nullptr, "1 3.5"},
      {"debug dir only", {{"3.5", "Installed Dir", other}, {"4.0", "Debug Dir", parent}}, 1, nullptr, "1 4.0"},
      {"stored through a link", {{"3.5", "Installed Dir", links / "parent"}}, 1, nullptr, "1 3.5"},
      {"stored with dots", {{"3.5", "Installed Dir", parent / "." / ""}}, 1, nullptr, "1 3.5"},
      {"own folder at level 0", {{"3.5", "Installed Dir", links / "own"}}, 0, nullptr, "1 3.5"},
      {"case differs", {{"3.5", "Installed Dir", upper}}, 1, nullptr, "0 "},
      // A subkey that is no instance must not hide the instance after it.
      {"not an instance first", {{"-Old", "Installed Dir", parent}, {"3.6", "Installed Dir", parent}}, 1, nullptr, "1 3.6"},
      {"only a non-instance", {{"-Old", "Installed Dir", parent}}, 1, "3.5", "1 3.5"},
      {"none with a default", {{"3.6", "Installed Dir", other}}, 1, "3.5", "1 3.5"},
      {"none without a default", {{"3.6", "Installed Dir", other}}, 1, nullptr, "0 "},
      {"default not a number", {{"3.6", "Installed Dir", other}}, 1, "x", "0 "},
      {"no product key, default", {}, 1, "3.5", "0 3.5"},
      {"too many levels", {{"3.5", "Installed Dir", parent}}, 60, "3.5", "0 3.5"},
  };
  for (const Case& c : cases) {
    // The parent's registry persists across cases, so the instances of the previous one are
    // cleared first.
    RegDeleteTree(HKEY_LOCAL_MACHINE, kBase);
    for (const auto& [name, valueName, folder] : c.instances) AddInstance(name, valueName, folder);
    EXPECT_EQ(SearchInChild(c.levels, c.defaultName), c.expected) << c.label;
  }
}

TEST(FindInstanceKey, ASecondSearchWithTheSameLevelsUsesTheCache) {
  // The first search has to happen while the instance exists, because it is the one that fills the
  // cache.
  AddInstance("3.5", "Installed Dir", OwnFolder().parent_path());
  char buffer[16];
  ASSERT_TRUE(FindInstanceKey(buffer, sizeof buffer, 1, nullptr));
  EXPECT_STREQ(buffer, "3.5");
  // With the tree gone, a search that succeeds below cannot have read the registry.
  RegDeleteTree(HKEY_LOCAL_MACHINE, kBase);
  // A size of 3 leaves room for two characters and the terminator.
  ASSERT_TRUE(FindInstanceKey(buffer, 3, 1, nullptr));
  EXPECT_STREQ(buffer, "3.");  // cut to the buffer, always terminated
  EXPECT_FALSE(FindInstanceKey(buffer, sizeof buffer, 0, nullptr));  // another count searches again
  EXPECT_FALSE(FindInstanceKey(nullptr, 10, 1, nullptr));

  // The tree is still deleted, and the failed search with 0 levels came in between; level 1 must
  // work all the same.
  ASSERT_TRUE(InitProductKey(1));
  EXPECT_STREQ(GetProductKey(), "Software\\Quorvex, Inc.\\Tamrel\\3.5");
  // A refused key leaves none set, not the earlier one. The limit is 767 characters plus the
  // terminator, so 768 is too long.
  EXPECT_FALSE(SetProductKey(nullptr));
  EXPECT_EQ(GetProductKey(), nullptr);
  EXPECT_FALSE(SetProductKey(std::string(768, 'k').c_str()));
  EXPECT_EQ(GetProductKey(), nullptr);
}

TEST(ProductPaths, ResolveAndSplit) {
  ASSERT_TRUE(SetProductKey("Software\\Quorvex, Inc.\\Tamrel\\3.5"));
  struct Resolve {
    const char* path;
    const char* full;
  };
  // Null and empty mean the product key itself, and a leading backslash means a path below it.
  // Anything else is taken as absolute and copied unchanged, a root name included.
  for (const Resolve& c : {Resolve{nullptr, "Software\\Quorvex, Inc.\\Tamrel\\3.5"},
                           Resolve{"", "Software\\Quorvex, Inc.\\Tamrel\\3.5"},
                           Resolve{"\\Manager", "Software\\Quorvex, Inc.\\Tamrel\\3.5\\Manager"},
                           Resolve{"HKEY_CURRENT_USER\\Software\\X", "HKEY_CURRENT_USER\\Software\\X"},
                           Resolve{"Software\\Other", "Software\\Other"}}) {
    char buffer[kProductStringMax];
    EXPECT_TRUE(ResolveRegistryPath(c.path, buffer, sizeof buffer)) << (c.path ? c.path : "NULL");
    EXPECT_STREQ(buffer, c.full);
  }
  // A path that does not fit is not cut, since a cut path could name another key. The call fails
  // and empties the buffer.
  char small[10] = "stale";
  EXPECT_FALSE(ResolveRegistryPath("\\Manager", small, sizeof small));
  EXPECT_STREQ(small, "");

  struct Split {
    const char* path;
    HKEY root;
    const char* subKey;
  };
  // A root name counts only when a backslash or the end of the text follows, so "HKEY_USERSX" is
  // no root. Paths without a known root go whole to HKEY_LOCAL_MACHINE.
  const Split splits[] = {
      {"HKEY_LOCAL_MACHINE\\Software\\X", HKEY_LOCAL_MACHINE, "Software\\X"},
      {"HKEY_CURRENT_USER\\Software\\X", HKEY_CURRENT_USER, "Software\\X"},
      {"HKEY_CLASSES_ROOT\\CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}", HKEY_CLASSES_ROOT,
       "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}"},
      {"HKEY_USERS", HKEY_USERS, ""},
      {"HKEY_CURRENT_CONFIG\\A", HKEY_CURRENT_CONFIG, "A"},
      {"HKEY_USERSX\\A", HKEY_LOCAL_MACHINE, "HKEY_USERSX\\A"},
      {"HKEY_NOWHERE\\A", HKEY_LOCAL_MACHINE, "HKEY_NOWHERE\\A"},
      {"Software\\A", HKEY_LOCAL_MACHINE, "Software\\A"},
  };
  for (const Split& c : splits) {
    HKEY root = nullptr;
    EXPECT_STREQ(SplitRootKey(c.path, &root), c.subKey) << c.path;
    EXPECT_EQ(root, c.root) << c.path;
  }
  HKEY root = nullptr;
  // A null path still sets the root, so the caller never keeps an unset one.
  EXPECT_EQ(SplitRootKey(nullptr, &root), nullptr);
  EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
}

// This test needs a process in which no product key is set.
TEST(ProductPaths, WithoutAnInstanceOnlyAbsolutePathsResolve) {
  char buffer[64];
  EXPECT_FALSE(ResolveRegistryPath(nullptr, buffer, sizeof buffer));
  EXPECT_FALSE(ResolveRegistryPath("\\Manager", buffer, sizeof buffer));
  // Resolving only builds the text; the key need not exist.
  EXPECT_TRUE(ResolveRegistryPath("Software\\A", buffer, sizeof buffer));
  EXPECT_FALSE(ReadProductString("\\Manager", "x", "dflt", buffer, sizeof buffer));
  // The default reaches the buffer although the call fails, so callers may use the buffer without
  // checking the result.
  EXPECT_STREQ(buffer, "dflt");
  EXPECT_FALSE(WriteProductStringCreate("\\Manager", "x", "y"));
  EXPECT_EQ(EnumProductSubkey("\\Manager", 0, buffer, sizeof buffer), ERROR_FILE_NOT_FOUND);
}

TEST(ProductStrings, ReadsAreTypedTerminatedAndCapped) {
  ASSERT_TRUE(SetProductKey("Software\\P"));
  // 39 characters and the terminator make the 40 bytes that the value's name refers to.
  const std::string forty(39, 'f');
  PutRaw("Software\\P", "Forty", REG_SZ, forty + '\0');
  // The explicit length keeps the zero bytes, which would otherwise end the string early.
  PutRaw("Software\\P", "Number", REG_DWORD, std::string("\x05\0\0\0", 4));
  PutRaw("Software\\P", "Unterminated", REG_SZ, "abc");
  PutRaw("Software\\P", "Expand", REG_EXPAND_SZ, std::string("%X%\0", 4));
  // With its terminator this value takes 801 bytes and "Fits" takes 768, the most that is read.
  PutRaw("Software\\P", "Huge", REG_SZ, std::string(800, 'h') + '\0');
  PutRaw("Software\\P", "Fits", REG_SZ, std::string(767, 'm') + '\0');
  PutRaw("Software\\P\\Src\\CapDevice3", "Name", REG_SZ, std::string("cam\0", 4));

  // The first pair is what ReadProductString must give, the second what ReadProductStringN must
  // give for the same value and size.
  struct Case {
    const char* name;
    std::size_t size;
    bool ok;
    std::string text;
    bool okN;
    std::string textN;
  };
  // The readers differ when the buffer is too small. For "Forty" in 20 bytes the first cuts to 19
  // characters and succeeds, while the second fails and gives the default. Both refuse a value
  // that is no string or is over the cap, however large the buffer, both supply a missing
  // terminator, and neither expands "%X%".
  const Case cases[] = {
      {"Forty", 20, true, std::string(19, 'f'), false, "dflt"},
      {"Forty", 40, true, forty, true, forty},
      {"Number", 64, false, "dflt", false, "dflt"},
      {"Unterminated", 64, true, "abc", true, "abc"},
      {"Unterminated", 3, true, "ab", false, "dflt"},
      {"Expand", 64, true, "%X%", true, "%X%"},
      {"Huge", 1000, false, "dflt", false, "dflt"},
      {"Fits", 1000, true, std::string(767, 'm'), true, std::string(767, 'm')},
      {"Missing", 64, false, "dflt", false, "dflt"},
  };
  for (const Case& c : cases) {
    // The buffer has exactly the size passed and is full of 'X', so the terminator must have been
    // written within it.
    std::vector<char> buffer(c.size, 'X');
    EXPECT_EQ(ReadProductString("", c.name, "dflt", buffer.data(), c.size), c.ok) << c.name << " " << c.size;
    EXPECT_EQ(std::string(buffer.data()), c.text) << c.name << " " << c.size;
    std::fill(buffer.begin(), buffer.end(), 'X');
    EXPECT_EQ(ReadProductStringN("", c.name, "dflt", buffer.data(), c.size), c.okN) << c.name << " " << c.size;
    // The default is cut to the buffer as well: "dflt" in 3 bytes reads back as "df".
    EXPECT_EQ(std::string(buffer.data()), c.textN.substr(0, c.size - 1)) << c.name << " " << c.size;
  }
  char buffer[16];
  // The number is appended to "CapDevice", so this reads the value planted under
  // "\Src\CapDevice3". There is no device 4, and a null default then gives an empty text.
  EXPECT_TRUE(ReadCapDeviceString("\\Src", 3, "Name", "none", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "cam");
  EXPECT_FALSE(ReadCapDeviceString("\\Src", 4, "Name", nullptr, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
}

TEST(ProductStrings, WritesNeedTheirKeyOrCreateItAndNeverCut) {
  ASSERT_TRUE(SetProductKey("Software\\P"));
  EXPECT_FALSE(WriteProductString("\\Manager", "Name", "x"));
  // The failed write must not even leave the parent key behind.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\P"));
  EXPECT_FALSE(WriteProductStringCreate("\\Manager", "Name", nullptr));
  EXPECT_FALSE(WriteProductStringCreate("\\Manager", "Name", std::string(768, 'w').c_str()));
  // A null or overlong text is refused before the key is created, so a failed call leaves no empty
  // key.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\P\\Manager"));
  EXPECT_TRUE(WriteProductStringCreate("\\Manager", "Name", std::string(767, 'w').c_str()));
  // This succeeds where the first write failed, because the key now exists.
  EXPECT_TRUE(WriteProductString("\\Manager", "Other", "second"));
  // A bare root name has an empty subkey, so the value goes to the root key itself.
  EXPECT_TRUE(WriteProductString("HKEY_CURRENT_USER", "AtTheRoot", "yes"));

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "Software\\P\\Manager", KEY_READ, &key), 0);
  DWORD type = 0, size = 0;
  // A null data pointer asks for the type and size only.
  ASSERT_EQ(RegQueryValue(key, "Other", &type, nullptr, &size), 0);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 7u);  // the text and its terminating zero
  ASSERT_EQ(RegQueryValue(key, "Name", &type, nullptr, &size), 0);
  // 767 characters and the terminator: the longest text was stored uncut.
  EXPECT_EQ(size, 768u);
  RegCloseKey(key);
}

TEST(ProductSubkeys, EnumerationAndDeletesReportWhatHappened) {
  ASSERT_TRUE(SetProductKey("Software\\P"));
  // Seven characters fit beside the terminator, which "alpha" and "Beta" do and "Much longer name"
  // does not.
  char name[8] = "stale";
  // A loop "while (EnumProductSubkey(...) == 0)" over a missing key ends at once.
  EXPECT_EQ(EnumProductSubkey("\\Missing", 0, name, sizeof name), ERROR_FILE_NOT_FOUND);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(DeleteProductValue("\\Missing", "v"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DeleteProductSubkey("\\Missing", "v"), ERROR_FILE_NOT_FOUND);

  PutString(HKEY_LOCAL_MACHINE, "Software\\P\\Beta", "v", "1");
  PutString(HKEY_LOCAL_MACHINE, "Software\\P\\alpha\\Child", "v", "1");
  PutString(HKEY_LOCAL_MACHINE, "Software\\P\\Much longer name", "v", "1");
  std::vector<std::string> names;
  LONG rc;
  // Only ERROR_NO_MORE_ITEMS ends the loop. A name that is too long gives 234 (ERROR_MORE_DATA)
  // for its index, and the entries after it can still be reached.
  for (DWORD i = 0; (rc = EnumProductSubkey(nullptr, i, name, sizeof name)) != ERROR_NO_MORE_ITEMS; ++i) {
    names.push_back(rc == 0 ? name : "<" + std::to_string(rc) + ">");
  }
  // The order ignores case; by bytes, "Beta" would come before "alpha".
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "<234>"}));

  // A key that has subkeys is not deleted. Once "Child" is gone, matched here in another case, the
  // same call succeeds.
  EXPECT_EQ(DeleteProductSubkey(nullptr, "alpha"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DeleteProductSubkey("\\alpha", "child"), 0);
  EXPECT_EQ(DeleteProductSubkey(nullptr, "alpha"), 0);
  EXPECT_EQ(DeleteProductValue("\\Beta", "v"), 0);
  EXPECT_EQ(DeleteProductValue("\\Beta", "v"), ERROR_FILE_NOT_FOUND);
}

}  // namespace
