/*
 * Drives CRegKeyEntry through real registry calls and compares result codes, returned data and
 * what is left in the keys. The fixture creates one key with full access before each test, and Raw
 * stores arbitrary bytes under a chosen type, so a test can read back values of the wrong type,
 * length or termination. MoveTest adds a source tree and a destination sharing one value name, so
 * that a merge, a replacement and an undone move leave different contents. Within a test the steps
 * build on each other, since later checks read what earlier writes left.
 */
#include "common/RegKeyEntry.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace platform;

class RegKeyEntryTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can take m_key as open.
  void SetUp() override { ASSERT_EQ(m_key.Create(HKEY_CURRENT_USER, "Entry", 0, KEY_ALL_ACCESS), 0); }
  // Stores exactly bytes.size() bytes and adds no terminating zero; zeros inside the string are
  // kept. A failed ASSERT only returns from this helper, and the calling test goes on.
  void Raw(const char* name, DWORD type, const std::string& bytes) {
    ASSERT_EQ(m_key.SetValue(name, type, bytes.data(), static_cast<DWORD>(bytes.size())), 0);
  }
  CRegKeyEntry m_key;
};

TEST_F(RegKeyEntryTest, DwordsAndStringsTakeTheirDefaultsForOtherTypes) {
  ASSERT_EQ(m_key.SetDword("Number", 0x01020304), 0);
  ASSERT_EQ(m_key.SetString("Text", "hello"), 0);
  // Two bytes under REG_DWORD, fewer than the four a DWORD needs: the read below treats this like
  // another type and gives the default 8 with code 0.
  Raw("Short", REG_DWORD, "\x01\x02");
  DWORD value = 0;
  EXPECT_EQ(m_key.QueryDword("Number", &value, 9), 0);
  EXPECT_EQ(value, 0x01020304u);
  EXPECT_EQ(m_key.QueryDword("Text", &value, 9), 0);  // another type: the default, code 0
  EXPECT_EQ(value, 9u);
  EXPECT_EQ(m_key.QueryDword("Short", &value, 8), 0);
  EXPECT_EQ(value, 8u);
  // A missing value also stores the default, but the code tells it apart from a value of another
  // type.
  EXPECT_EQ(m_key.QueryDword("Missing", &value, 7), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(m_key.QueryDword("Number", nullptr, 7), ERROR_CANTREAD);
  EXPECT_EQ(m_key.GetDwordDefault("Text", 5), 5u);
  EXPECT_EQ(m_key.GetStringDefault("Number", "d"), "d");
  // A null default becomes an empty string, so callers get a valid string in either case.
  EXPECT_EQ(m_key.GetStringDefault("Number", nullptr), "");
  EXPECT_EQ(m_key.GetStringDefault("Text", "d"), "hello");
}

TEST_F(RegKeyEntryTest, StringBuffersAreAlwaysTerminated) {
  ASSERT_EQ(m_key.SetString("Text", "hello"), 0);
  Raw("Bare", REG_SZ, "abcd");  // stored without its terminating zero
  // The explicit length 4 keeps the terminating zero in the stored data. The text is read back as
  // %X%, with the reference not expanded.
  Raw("Expand", REG_EXPAND_SZ, std::string("%X%\0", 4));
  ASSERT_EQ(m_key.SetDword("Number", 1), 0);
  struct Case {
    const char* name;
    DWORD size;
    const char* defaultText;
    LONG rc;
    std::string text;
  };
  // The size counts the terminating zero: "hello" needs 6. With 5 and no default the result is
  // ERROR_MORE_DATA and an empty string; with the default "fallback" the code is 0 and the default
  // is cut to four characters plus the zero, "fall".
  const Case cases[] = {
      {"Text", 6, nullptr, 0, "hello"},
      {"Text", 5, nullptr, ERROR_MORE_DATA, ""},
      {"Text", 5, "fallback", 0, "fall"},
      {"Bare", 5, nullptr, 0, "abcd"},
      {"Bare", 4, nullptr, ERROR_MORE_DATA, ""},  // no room for the zero
      {"Expand", 8, nullptr, 0, "%X%"},
      {"Number", 8, "dflt", 0, "dflt"},
      {"Number", 8, nullptr, 0, ""},
      {"Missing", 8, nullptr, ERROR_FILE_NOT_FOUND, ""},
  };
  for (const Case& c : cases) {
    // Larger than the biggest size in the table, 8, so that buffer[c.size] is still inside the
    // array and shows a write past the limit.
    char buffer[16];
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(m_key.QueryStringBuffer(c.name, buffer, c.size, c.defaultText), c.rc) << c.name << " " << c.size;
    EXPECT_EQ(std::string(buffer), c.text) << c.name << " " << c.size;
    EXPECT_EQ(buffer[c.size], 'X') << c.name;  // nothing past the caller's size
  }
  char buffer[4];
  // With size 0 not even the terminating zero fits, so the call is refused although a default is
  // given.
  EXPECT_EQ(m_key.QueryStringBuffer("Text", buffer, 0, "x"), ERROR_CANTREAD);
  EXPECT_EQ(m_key.QueryStringBuffer("Text", nullptr, 4, "x"), ERROR_CANTREAD);
  EXPECT_EQ(m_key.SetString("Null", nullptr), ERROR_CANTWRITE);

  // QueryString takes no size from the caller, so it has to fit its result to the value; 5000
  // characters go well past a small fixed buffer.
  const std::string longText(5000, 'q');
  ASSERT_EQ(m_key.SetString("Long", longText.c_str()), 0);
  // Text left from before shows that the result replaces the string instead of being appended. The
  // failed read further down must clear it too.
  std::string value = "stale";
  EXPECT_EQ(m_key.QueryString("Long", value, nullptr), 0);
  EXPECT_EQ(value, longText);
  EXPECT_EQ(m_key.QueryString("Missing", value, nullptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(value, "");
}

TEST_F(RegKeyEntryTest, BinaryReadsOverlayTheDefaultAndNeverOverReadIt) {
  Raw("Big", REG_BINARY, std::string(52, 'b'));
  Raw("Small", REG_BINARY, "12345678");
  Raw("Text", REG_SZ, std::string("hi\0", 3));
  const char defaults[12] = {'d', 'd', 'd', 'd', 'd', 'd', 'd', 'd', 'd', 'd', 'd', 'd'};
  struct Case {
    const char* name;
    const void* defaultBytes;
    DWORD defaultSize;
    LONG rc;
    std::string bytes;
    DWORD read;
  };
  // Stored bytes lie over the default: "Small" gives its 8 bytes, then four 'd' from the default,
  // and a count of 8. The 52 bytes of "Big" do not fit into 12, so the whole default is taken with
  // count 0; without a default that is ERROR_MORE_DATA and the buffer keeps its dots. A default of
  // 2 bytes is filled up with zeros to 12.
  const Case cases[] = {
      {"Big", defaults, 12, 0, std::string(12, 'd'), 0},
      {"Small", defaults, 12, 0, "12345678dddd", 8},
      {"Small", nullptr, 0, 0, "12345678....", 8},  // the rest stays as the caller left it
      {"Text", defaults, 12, 0, std::string(12, 'd'), 0},
      {"Text", nullptr, 0, 0, "............", 0},
      {"Missing", nullptr, 0, ERROR_FILE_NOT_FOUND, "............", 0},
      {"Missing", "dd", 2, 0, std::string("dd\0\0\0\0\0\0\0\0\0\0", 12), 0},  // a shorter default
      {"Big", nullptr, 0, ERROR_MORE_DATA, "............", 0},
  };
  for (const Case& c : cases) {
    char buffer[12];
    std::memset(buffer, '.', sizeof buffer);
    // Starts at a value no case expects, so a 0 proves that the count is written on failures and
    // defaults as well.
    DWORD read = 99;
    EXPECT_EQ(m_key.QueryBinary(c.name, buffer, sizeof buffer, c.defaultBytes, c.defaultSize, &read), c.rc) << c.name;
    EXPECT_EQ(std::string(buffer, sizeof buffer), c.bytes) << c.name;
    EXPECT_EQ(read, c.read) << c.name;
  }
  EXPECT_EQ(m_key.QueryBinary("Small", nullptr, 4), ERROR_CANTREAD);
  EXPECT_EQ(m_key.QueryValueSize("Big"), 52u);
  EXPECT_EQ(m_key.QueryValueSize("Missing"), 0u);
}

TEST_F(RegKeyEntryTest, CursorsVisitEveryNameOnceInOrder) {
  // Created out of order and in mixed case: subkeys are expected back sorted without regard to
  // case, while values come back in the order they were set.
  for (const char* name : {"b", "A", "c"}) {
    CRegKeyEntry sub;
    ASSERT_EQ(sub.Create(m_key.Handle(), name, 0, KEY_ALL_ACCESS), 0);
  }
  for (const char* name : {"z", "y"}) ASSERT_EQ(m_key.SetDword(name, 1), 0);
  const std::string longName(600, 'n');
  ASSERT_EQ(m_key.SetDword(longName.c_str(), 1), 0);

  // Enumeration appends to the vector and returns only the number it added, here 3 while the
  // vector holds 4. Callers that want a fresh list must clear it first.
  std::vector<std::string> names{"kept"};
  EXPECT_EQ(m_key.EnumSubkeys(names), 3);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "A", "b", "c"}));
  names.clear();
  EXPECT_EQ(m_key.EnumValues(names), 3);
  EXPECT_EQ(names, (std::vector<std::string>{"z", "y", longName}));

  std::string name;
  // TakeSubkey hands out the current name and moves on. After "A" the cursor therefore stands on
  // "b", and NextSubkey moves it to "c" without handing "b" out.
  ASSERT_TRUE(m_key.FirstSubkey());
  EXPECT_TRUE(m_key.TakeSubkey(name));
  EXPECT_EQ(name, "A");
  EXPECT_TRUE(m_key.NextSubkey());  // skips "b"
  EXPECT_TRUE(m_key.TakeSubkey(name));
  EXPECT_EQ(name, "c");
  EXPECT_FALSE(m_key.TakeSubkey(name));
  EXPECT_EQ(m_key.SubkeyStatus(), ERROR_NO_MORE_ITEMS);
  EXPECT_FALSE(m_key.NextSubkey());

  CRegKeyEntry closed;
  EXPECT_FALSE(closed.FirstSubkey());
  EXPECT_EQ(closed.EnumValues(names), 0);
}

TEST_F(RegKeyEntryTest, ClosedEntriesAndFailedOpens) {
  CRegKeyEntry entry;
  // On an entry without a key, deleting counts as done and returns 0, whereas writing and querying
  // report ERROR_BADKEY.
  EXPECT_EQ(entry.DeleteSelf(), 0);
  EXPECT_EQ(entry.RecreateEmpty(), 0);
  EXPECT_EQ(entry.DeleteValue("x"), 0);
  EXPECT_EQ(entry.DeleteSubkeyTree("x"), 0);
  EXPECT_EQ(entry.SetDword("x", 1), ERROR_BADKEY);
  DWORD size = 0;
  EXPECT_EQ(entry.QueryValue("x", nullptr, nullptr, &size), ERROR_BADKEY);
  EXPECT_EQ(entry.MaxValueDataLength(), 0u);

  ASSERT_EQ(entry.Open(HKEY_CURRENT_USER, "Entry", KEY_READ), 0);
  EXPECT_EQ(entry.Path(), "Entry");
  // A failed Open also gives up the key held before. Otherwise the entry would go on reading
  // "Entry" while its caller had asked for another key.
  EXPECT_EQ(entry.Open(HKEY_CURRENT_USER, "Nowhere", KEY_READ), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(entry.IsOpen());
  EXPECT_EQ(entry.Path(), "");
  EXPECT_EQ(entry.Parent(), nullptr);

  struct Case {
    const char* path;
    const char* test;
    bool startsWith;
    bool equals;
  };
  ASSERT_EQ(entry.Open(HKEY_CURRENT_USER, "Entry", KEY_READ), 0);
  // The argument is the prefix and the entry's path the longer text: "ENT" begins "Entry" without
  // equalling it, and "Entry\x" is too long for both. Case is ignored, and null matches neither.
  for (const Case& c : {Case{"Entry", "entry", true, true}, Case{"Entry", "ENT", true, false},
                        Case{"Entry", "Entry\\x", false, false}, Case{"Entry", nullptr, false, false}}) {
    EXPECT_EQ(entry.PathStartsWith(c.test), c.startsWith) << (c.test ? c.test : "NULL");
    EXPECT_EQ(entry.PathEquals(c.test), c.equals) << (c.test ? c.test : "NULL");
  }
}

TEST_F(RegKeyEntryTest, DeleteSelfAndRecreateEmpty) {
  CRegKeyEntry sub;
  ASSERT_EQ(sub.Create(m_key.Handle(), "Sub", 0, KEY_ALL_ACCESS), 0);
  ASSERT_EQ(sub.SetDword("v", 1), 0);
  {
    // A nested subkey makes RecreateEmpty remove a tree, not just values. The inner scope ends
    // this entry before the key above it goes.
    CRegKeyEntry deeper;
    ASSERT_EQ(deeper.Create(sub.Handle(), "Deeper", 0, KEY_ALL_ACCESS), 0);
  }
  ASSERT_EQ(sub.RecreateEmpty(), 0);
  EXPECT_TRUE(sub.IsOpen());
  // Length 0 shows that the value "v" did not survive.
  EXPECT_EQ(sub.MaxValueDataLength(), 0u);
  std::vector<std::string> names;
  EXPECT_EQ(sub.EnumSubkeys(names), 0);
  ASSERT_EQ(sub.SetDword("fresh", 1), 0);  // the new handle works

  ASSERT_EQ(sub.DeleteSelf(), 0);
  EXPECT_FALSE(sub.IsOpen());
  EXPECT_EQ(m_key.EnumSubkeys(names), 0);
  EXPECT_EQ(m_key.DeleteSubkeyTree(nullptr), ERROR_INVALID_PARAMETER);
}

// Source holds a=1, shared="from source" and L1\L2 with deep=2; Dest holds shared="old" and own=3.
// The common name shows which side wins, and "own" shows whether the destination was cleared
// first.
class MoveTest : public RegKeyEntryTest {
 protected:
  void SetUp() override {
    RegKeyEntryTest::SetUp();
    ASSERT_EQ(m_source.Create(m_key.Handle(), "Source", 0, KEY_ALL_ACCESS), 0);
    ASSERT_EQ(m_source.SetDword("a", 1), 0);
    ASSERT_EQ(m_source.SetString("shared", "from source"), 0);
    CRegKeyEntry deep;
    ASSERT_EQ(deep.Create(m_source.Handle(), "L1\\L2", 0, KEY_ALL_ACCESS), 0);
    ASSERT_EQ(deep.SetDword("deep", 2), 0);
    ASSERT_EQ(m_destination.Create(m_key.Handle(), "Dest", 0, KEY_ALL_ACCESS), 0);
    ASSERT_EQ(m_destination.SetString("shared", "old"), 0);
    ASSERT_EQ(m_destination.SetDword("own", 3), 0);
  }
  std::vector<std::string> Values(CRegKeyEntry& entry) {
    // Starts from an empty vector because EnumValues appends.
    std::vector<std::string> names;
    entry.EnumValues(names);
    return names;
  }
  CRegKeyEntry m_source;
  CRegKeyEntry m_destination;
};

TEST_F(MoveTest, MergesOrReplacesAndLeavesTheSourceEmpty) {
  for (bool clear : {false, true}) {
    // The first pass repeats the setup gtest has already run and writes the same values again; the
    // second needs it, since both keys are deleted at the end of the first.
    SetUp();
    ASSERT_EQ(m_source.MoveContentTo(m_destination, clear), 0) << clear;
    EXPECT_EQ(m_destination.GetStringDefault("shared", ""), "from source");
    EXPECT_EQ(m_destination.GetDwordDefault("own", 0), clear ? 0u : 3u);
    CRegKeyEntry deep;
    ASSERT_EQ(deep.Open(m_destination.Handle(), "L1\\L2", KEY_READ), 0);
    EXPECT_EQ(deep.GetDwordDefault("deep", 0), 2u);
    // The source loses its values and subkeys, but the key itself stays and its entry remains
    // open.
    EXPECT_TRUE(Values(m_source).empty());
    std::vector<std::string> names;
    EXPECT_EQ(m_source.EnumSubkeys(names), 0);
    EXPECT_TRUE(m_source.IsOpen());
    m_key.DeleteSubkeyTree("Source");
    m_key.DeleteSubkeyTree("Dest");
  }
}

TEST_F(MoveTest, RefusesTheSameOrANestedKey) {
  CRegKeyEntry same, inner;
  // Key names ignore case, so this is the source itself under another spelling. The loop covers
  // the same key, a destination inside the source and a source inside the destination.
  ASSERT_EQ(same.Open(m_key.Handle(), "SOURCE", KEY_ALL_ACCESS), 0);
  ASSERT_EQ(inner.Open(m_source.Handle(), "L1", KEY_ALL_ACCESS), 0);
  for (bool clear : {false, true}) {
    EXPECT_EQ(m_source.MoveContentTo(same, clear), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m_source.MoveContentTo(inner, clear), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(inner.MoveContentTo(m_source, clear), ERROR_INVALID_PARAMETER);
  }
  // The refusal comes before any change, even when clearing was asked for.
  EXPECT_EQ(Values(m_source), (std::vector<std::string>{"a", "shared"}));
  CRegKeyEntry closed;
  EXPECT_EQ(m_source.MoveContentTo(closed, false), ERROR_BADKEY);
}

TEST_F(MoveTest, AFailurePartWayChangesNothing) {
  // Copying works through a read-only source, emptying it does not: the copy is undone.
  CRegKeyEntry readOnly;
  ASSERT_EQ(readOnly.Open(m_key.Handle(), "Source", KEY_READ), 0);
  EXPECT_EQ(readOnly.MoveContentTo(m_destination, true), ERROR_ACCESS_DENIED);
  // Clearing was requested, yet the old values are back in their original order, and the subkey L1
  // copied from the source is gone again.
  EXPECT_EQ(Values(m_destination), (std::vector<std::string>{"shared", "own"}));
  EXPECT_EQ(m_destination.GetStringDefault("shared", ""), "old");
  std::vector<std::string> names;
  EXPECT_EQ(m_destination.EnumSubkeys(names), 0);
  EXPECT_EQ(Values(m_source), (std::vector<std::string>{"a", "shared"}));
}

}  // namespace
