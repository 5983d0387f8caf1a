// tmreg, run as the built program against this test's store, and the registry file parser.
#include <cstring>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/registry/tools/RegFile.h"

// Handed to posix_spawn so that tmreg runs with the test's own environment variables.
extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;

// exit stays -1 when the program could not be started, which matches none of the codes the tests
// expect.
struct Result {
  int exit = -1;
  std::string out;
  std::string err;
};

// Runs tmreg with the given arguments and standard input; collects its output.
Result Tmreg(const std::vector<std::string>& args, const std::string& input = "") {
  // Each run has its own folder with files for input, output and errors. Files need no reader
  // while the program runs, so long output cannot block it as a full pipe would.
  const fs::path dir = tamrel::testing::MakeTempDir("tmreg");
  tamrel::testing::WriteFile(dir / "in", input);
  std::vector<std::string> argv{(tamrel::testing::BinaryDir() / "programs" / "tmreg").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // These pointers lead into the strings of argv, so argv must not change from here until the
  // spawn. The list ends with a null pointer, as posix_spawn requires.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 0, 1 and 2 are replaced in the child. With the default empty input, a question
  // from tmreg meets end of file at once.
  posix_spawn_file_actions_addopen(&actions, 0, (dir / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  Result run;
  if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) == 0) {
    tamrel::testing::Process process(pid);
    run.exit = process.Wait(60000);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = tamrel::testing::ReadFile(dir / "out");
  run.err = tamrel::testing::ReadFile(dir / "err");
  return run;
}

const char kInstance[] = "HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\3.5";

// The type and bytes of a value through the store's own interface.
std::pair<DWORD, std::string> Value(const char* path, const char* name) {
  // Looks under HKEY_LOCAL_MACHINE. A missing key and a missing value both give type 0xFFFF, with
  // a text that tells them apart in a failed comparison.
  HKEY key = nullptr;
  if (RegOpenKey(HKEY_LOCAL_MACHINE, path, KEY_READ, &key) != 0) return {0xFFFF, "no key"};
  DWORD type = 0, size = 0;
  std::string bytes;
  if (RegQueryValue(key, name, &type, nullptr, &size) == 0) {
    bytes.resize(size);
    RegQueryValue(key, name, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
  } else {
    type = 0xFFFF;
    bytes = "no value";
  }
  RegCloseKey(key);
  return {type, bytes};
}

TEST(Tmreg, AddsAndQueriesTheInstanceKeyAsTheRunScriptDoes) {
  // The test writes through the program and reads through the registry calls, so an error in
  // tmreg's own output cannot hide a wrongly stored value. The 15 characters of the path are
  // stored with a NUL, hence 16 bytes.
  Result add = Tmreg({"add", kInstance, "/v", "Installed Dir", "/t", "REG_SZ", "/d", "/opt/tamrel dir", "/f"});
  EXPECT_EQ(add.exit, 0) << add.err;
  EXPECT_EQ(add.out, "The operation completed successfully.\n");
  EXPECT_EQ(Value("Software\\Quorvex, Inc.\\Tamrel\\3.5", "Installed Dir"),
            (std::pair<DWORD, std::string>{REG_SZ, std::string("/opt/tamrel dir\0", 16)}));
  // The root is given in its short form and the path in lower case; the query below still prints
  // the full root name and the stored spelling.
  ASSERT_EQ(Tmreg({"add", "hklm\\software\\quorvex, inc.\\tamrel\\3.5\\Manager", "/v", "Display", "/t", "REG_DWORD",
                   "/d", "2"})
                .exit,
            0);

  // Without /v the query lists the key's own values and then the paths of its subkeys, but not the
  // subkeys' values: "Display" does not appear.
  Result query = Tmreg({"query", kInstance});
  EXPECT_EQ(query.exit, 0) << query.err;
  EXPECT_EQ(query.out,
            "\nHKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\3.5\n"
            "    Installed Dir    REG_SZ    /opt/tamrel dir\n"
            "\nHKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\3.5\\Manager\n\n");
  Result one = Tmreg({"query", "HKLM\\Software\\Quorvex, Inc.\\Tamrel\\3.5\\manager", "/v", "display"});
  EXPECT_EQ(one.out,
            "\nHKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\3.5\\Manager\n"
            "    Display    REG_DWORD    0x2\n\n");
}

TEST(Tmreg, AddEncodesEveryType) {
  struct Case {
    std::vector<std::string> args;
    DWORD type;
    std::string bytes;
    std::string shown;
  };
  // Each case gives the arguments, the stored bytes and the text a query shows. A decimal 10
  // becomes 0a 00 00 00 and is shown as 0xa. In a multi-string the two characters \0 separate the
  // parts unless /s names another separator, and the stored form ends with an extra NUL. Without
  // /t the type is REG_SZ.
  const Case cases[] = {
      {{"/t", "REG_DWORD", "/d", "10"}, REG_DWORD, std::string("\x0a\0\0\0", 4), "0xa"},
      {{"/t", "reg_dword", "/d", "0xFFFFFFFF"}, REG_DWORD, "\xff\xff\xff\xff", "0xffffffff"},
      {{"/t", "REG_QWORD", "/d", "0x100000000"}, REG_QWORD, std::string("\0\0\0\0\x01\0\0\0", 8), "0x100000000"},
      {{"/t", "REG_BINARY", "/d", "0aFF00"}, REG_BINARY, std::string("\x0a\xff\0", 3), "0AFF00"},
      {{"/t", "REG_MULTI_SZ", "/d", "a\\0bc"}, REG_MULTI_SZ, std::string("a\0bc\0\0", 6), "a\\0bc"},
      {{"/t", "REG_MULTI_SZ", "/s", "#", "/d", "x#y"}, REG_MULTI_SZ, std::string("x\0y\0\0", 5), "x\\0y"},
      {{"/t", "REG_EXPAND_SZ", "/d", "%HOME%/x"}, REG_EXPAND_SZ, std::string("%HOME%/x\0", 9), "%HOME%/x"},
      {{"/t", "REG_NONE"}, REG_NONE, "", ""},
      {{"/d", "plain"}, REG_SZ, std::string("plain\0", 6), "plain"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh name for each case, so that no add meets an existing value and stops to ask.
    const std::string name = "v" + std::to_string(n++);
    std::vector<std::string> args{"add", "HKCU\\Types", "/v", name};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(Tmreg(args).exit, 0) << name;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Types", KEY_READ, &key), 0);
    DWORD type = 0, size = 64;
    char bytes[64];
    ASSERT_EQ(RegQueryValue(key, name.c_str(), &type, reinterpret_cast<BYTE*>(bytes), &size), 0);
    RegCloseKey(key);
    EXPECT_EQ(type, c.type) << name;
    EXPECT_EQ(std::string(bytes, size), c.bytes) << name;
    Result query = Tmreg({"query", "HKCU\\Types", "/v", name});
    // The spaces around the name and before the data are the column gaps; they keep "v1" from
    // matching inside a longer name.
    EXPECT_NE(query.out.find("    " + name + "    "), std::string::npos) << query.out;
    EXPECT_NE(query.out.find("    " + c.shown + "\n"), std::string::npos) << query.out;
  }
}

TEST(Tmreg, OverwritingAndDeletingAskUnlessForced) {
  ASSERT_EQ(Tmreg({"add", "HKCU\\Ask", "/v", "x", "/d", "one"}).exit, 0);
  // Gets no input, so the question about overwriting ends in a refusal; the query that follows
  // still finds "one".
  Result refused = Tmreg({"add", "HKCU\\Ask", "/v", "x", "/d", "two"});
  EXPECT_EQ(refused.exit, 1);
  EXPECT_NE(refused.out.find("overwrite (Yes/No)?"), std::string::npos) << refused.out;
  EXPECT_NE(Tmreg({"query", "HKCU\\Ask", "/v", "x"}).out.find("REG_SZ    one"), std::string::npos);
  EXPECT_EQ(Tmreg({"add", "HKCU\\Ask", "/v", "x", "/d", "two"}, "yes\n").exit, 0);
  EXPECT_EQ(Tmreg({"add", "HKCU\\Ask", "/v", "x", "/d", "three", "/f"}).exit, 0);
  Result shown = Tmreg({"query", "HKCU\\Ask", "/v", "x"});
  EXPECT_NE(shown.out.find("REG_SZ    three"), std::string::npos) << shown.out;

  EXPECT_EQ(Tmreg({"delete", "HKCU\\Ask", "/v", "x"}, "n\n").exit, 1);
  // /f answers in place of the user, so no input is needed.
  EXPECT_EQ(Tmreg({"delete", "HKCU\\Ask", "/v", "x", "/f"}).exit, 0);
  EXPECT_EQ(Tmreg({"query", "HKCU\\Ask", "/v", "x"}).exit, 1);
  // Gives the key subkeys, to show that a confirmed delete removes the whole tree and not just an
  // empty key.
  ASSERT_EQ(Tmreg({"add", "HKCU\\Ask\\Deeper\\Still"}).exit, 0);
  EXPECT_EQ(Tmreg({"delete", "HKCU\\Ask"}).exit, 1);  // no answer means no
  EXPECT_EQ(Tmreg({"delete", "HKCU\\Ask"}, "y\n").exit, 0);
  EXPECT_EQ(Tmreg({"query", "HKCU\\Ask"}).exit, 1);
}

TEST(Tmreg, ExportThenImportRestoresEveryByte) {
  HKEY top = nullptr, deep = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Round", 0, KEY_ALL_ACCESS, &top, nullptr), 0);
  ASSERT_EQ(RegCreateKey(top, "Sub\\Deep", 0, KEY_ALL_ACCESS, &deep, nullptr), 0);
  struct Entry {
    HKEY key;
    const char* name;
    DWORD type;
    std::string bytes;
  };
  // The entries need different notations in the file: escaped quotes and backslashes, the unnamed
  // value, a DWORD, wrapped hex data, a name with a line break and a type number without a name.
  const std::vector<Entry> entries = {
      {top, "Quoted \"name\"", REG_SZ, std::string("C:\\dir \"x\"\0", 11)},
      {top, "", REG_SZ, std::string("default\0", 8)},
      {top, "Number", REG_DWORD, "\x01\x02\x03\x04"},
      {top, "Long", REG_BINARY, std::string(100, '\xab')},
      {top, "No zero", REG_SZ, "abc"},
      {top, "Line\nbreak", REG_SZ, std::string("a\r\nb\0", 5)},
      {deep, "Expand", REG_EXPAND_SZ, std::string("%X%\0", 4)},
      {deep, "Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
      {deep, "Raw", 0x77, std::string("\0\x01", 2)},
  };
  for (const Entry& e : entries) {
    ASSERT_EQ(RegSetValue(e.key, e.name, e.type, reinterpret_cast<const BYTE*>(e.bytes.data()),
                          static_cast<DWORD>(e.bytes.size())),
              0);
  }
  RegCloseKey(deep);
  RegCloseKey(top);

  const fs::path file = tamrel::testing::MakeTempDir("export") / "round.reg";
  Result exported = Tmreg({"export", "HKLM\\Software\\Round", file.string()});
  ASSERT_EQ(exported.exit, 0) << exported.err;
  const std::string text = tamrel::testing::ReadFile(file);
  // rfind with position 0 can match just at the start, so a result of 0 means that the file begins
  // with this text.
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Round]\n", 0), 0u) << text;
  EXPECT_NE(text.find("\"Quoted \\\"name\\\"\"=\"C:\\\\dir \\\"x\\\"\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos) << text;
  // The stored bytes 01 02 03 04 are a little-endian number and are written as 04030201.
  EXPECT_NE(text.find("\"Number\"=dword:04030201\n"), std::string::npos) << text;
  // Quoted text would gain a terminator on import, so a string without one is exported as hex
  // bytes with its type number.
  EXPECT_NE(text.find("\"No zero\"=hex(1):61,62,63\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ab,\\\n  ab,"), std::string::npos) << text;  // long data continues on the next line
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Round\\Sub\\Deep]\n"), std::string::npos) << text;
  EXPECT_EQ(Tmreg({"export", "HKLM\\Software\\Round", file.string()}).exit, 1);  // exists, no answer
  // The file may hold stored passwords: owner-only whatever the umask, also when it replaces a
  // readable file.
  ::chmod(file.c_str(), 0644);
  // With an empty umask the file gets exactly the mode the exporter asks for. The umask belongs to
  // the whole process, so it is put back right after the run.
  const mode_t umask = ::umask(0);
  EXPECT_EQ(Tmreg({"export", "HKLM\\Software\\Round", file.string(), "/y"}).exit, 0);
  ::umask(umask);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Counts the folder's entries: the exported file must be the only one.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left";

  // The tree is deleted first, so that what is compared below can come from the file alone.
  ASSERT_EQ(Tmreg({"delete", "HKLM\\Software\\Round", "/f"}).exit, 0);
  Result imported = Tmreg({"import", file.string()});
  ASSERT_EQ(imported.exit, 0) << imported.err;
  for (const Entry& e : entries) {
    // The handles were closed above. Here e.key merely tells which of the two keys an entry
    // belongs to and is not passed to a registry call.
    const char* path = e.key == entries.front().key ? "Software\\Round" : "Software\\Round\\Sub\\Deep";
    EXPECT_EQ(Value(path, e.name), (std::pair<DWORD, std::string>{e.type, e.bytes})) << e.name;
  }
}

TEST(Tmreg, ImportReadsEditorFilesInEitherEncoding) {
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; a comment\r\n"
      "[HKEY_CURRENT_USER\\Imported]\r\n"
      "@=\"top\"\r\n"
      "\"Path\"=\"C:\\\\Program Files\\\\Tamrel\"\r\n"
      "\"Flags\"=dword:0000001F\r\n"
      "\"Blob\"=hex:00,01,\\\r\n"
      "  02,03\r\n"
      "\"Exp\"=hex(2):25,00\r\n"
      "\"Gone\"=-\r\n"
      "\r\n"
      "[-HKEY_CURRENT_USER\\Imported\\Old]\r\n";
  // The file deletes "Gone" and "Old"; they are created here so that there is something to delete.
  ASSERT_EQ(Tmreg({"add", "HKCU\\Imported\\Old\\Inner"}).exit, 0);
  ASSERT_EQ(Tmreg({"add", "HKCU\\Imported", "/v", "Gone", "/d", "x"}).exit, 0);
  // FF FE is the byte order mark of little-endian UTF-16. Adding a zero byte after each character
  // is a correct conversion because the text is plain ASCII.
  std::string utf16 = "\xff\xfe";
  for (char c : text) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  const fs::path dir = tamrel::testing::MakeTempDir("import");
  // The second file is imported over the result of the first. By then "Gone" and "Old" no longer
  // exist, so the run also shows that deleting what is absent does not make an import fail.
  for (const auto& [name, bytes] : {std::pair{"utf8.reg", text}, std::pair{"utf16.reg", utf16}}) {
    tamrel::testing::WriteFile(dir / name, bytes);
    Result run = Tmreg({"import", (dir / name).string()});
    ASSERT_EQ(run.exit, 0) << name << ": " << run.err;
    Result shown = Tmreg({"query", "HKCU\\Imported"});
    // Compares the complete output, so a leftover "Gone" or "Old" would fail the test too. "Blob"
    // shows that the continued line was joined: 00 01 and 02 03 became one value.
    EXPECT_EQ(shown.out,
              "\nHKEY_CURRENT_USER\\Imported\n"
              "    (Default)    REG_SZ    top\n"
              "    Path    REG_SZ    C:\\Program Files\\Tamrel\n"
              "    Flags    REG_DWORD    0x1f\n"
              "    Blob    REG_BINARY    00010203\n"
              "    Exp    REG_EXPAND_SZ    %\n\n")
        << name;
  }
}

TEST(Tmreg, FailuresSayWhyAndExitNonZero) {
  // The known value that several of the faulty files try to change before their fault is reached.
  ASSERT_EQ(Tmreg({"add", "HKCU\\Keep", "/v", "v", "/d", "kept"}).exit, 0);
  const fs::path dir = tamrel::testing::MakeTempDir("bad");
  tamrel::testing::WriteFile(dir / "bad.reg",
                             "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Keep]\n\"v\"=\"changed\"\n"
                             "\"w\"=dword:xyz\n");
  tamrel::testing::WriteFile(dir / "noheader.reg", "[HKEY_CURRENT_USER\\Keep]\n");
  tamrel::testing::WriteFile(dir / "badroot.reg", "REGEDIT4\n[HKEY_NOWHERE\\Keep]\n\"v\"=\"x\"\n");
  tamrel::testing::WriteFile(dir / "big.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\Keep]\n\"v\"=\"changed\"\n\n\"w\"=\"" +
                                                  std::string(kRegMaxValueDataSize, 'w') + "\"\n\"x\"=dword:1\n");
  // The loop runs from 0 to 512 and so makes 513 levels, one more than a key may have. The parser
  // accepts the section; the message expected for it is the text of ERROR_INVALID_PARAMETER.
  tamrel::testing::WriteFile(dir / "deep.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\Keep]\n\"v\"=\"changed\"\n[HKEY_CURRENT_USER" +
                                                   [] { std::string p; for (int i = 0; i <= 512; ++i) p += "\\k"; return p; }() + "]\n");
  // A NUL byte inside a quoted name (as a UTF-16 file or a careless editor may leave one).
  tamrel::testing::WriteFile(dir / "nul.reg", std::string("REGEDIT4\n[HKEY_CURRENT_USER\\Keep]\n\"v\"=\"changed\"\n"
                                                          "\"a\0b\"=\"c\0d\"\n", 60));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Pairs a command line with a part of the message expected on standard error. For imports the
  // part includes file name and line, so the reported position is checked as well. 0x100000000 is
  // the first number that does not fit a DWORD, and "abc" has an odd number of hex digits.
  const Case cases[] = {
      {{}, "Usage"},
      {{"frobnicate"}, "Invalid syntax"},
      {{"query", "HKXX\\Software"}, "Invalid key name"},
      {{"query", "HKCU\\Missing"}, "unable to find"},
      {{"query", "HKCU\\Keep", "/v", "missing"}, "unable to find"},
      {{"query", "HKCU\\Keep", "/v"}, "Invalid syntax"},
      {{"add", "HKCU\\Keep", "/v", "n", "/t", "REG_DWORD", "/d", "12x"}, "Invalid value"},
      {{"add", "HKCU\\Keep", "/v", "n", "/t", "REG_DWORD", "/d", "0x100000000"}, "Invalid value"},
      {{"add", "HKCU\\Keep", "/v", "n", "/t", "REG_TEXT"}, "Invalid type"},
      {{"add", "HKCU\\Keep", "/v", "n", "/t", "REG_BINARY", "/d", "abc"}, "hex digits"},
      {{"add", "HKCU\\Keep", "/v", "n", "/ve"}, "Invalid syntax"},
      {{"add", "HKCU\\" + std::string(300, 'k')}, "too long"},
      {{"delete", "HKCU", "/f"}, "Invalid key name"},
      {{"delete", "HKCU\\Missing", "/f"}, "unable to find"},
      {{"export", "HKCU\\Missing", (dir / "x.reg").string()}, "unable to find"},
      {{"export", "HKCU\\Keep", (dir / "no" / "such" / "x.reg").string()}, "Cannot write"},
      {{"import", (dir / "absent.reg").string()}, "Cannot read"},
      {{"import", (dir / "bad.reg").string()}, "bad.reg:5: dword:"},
      {{"import", (dir / "noheader.reg").string()}, "noheader.reg:1: not a registry file"},
      {{"import", (dir / "badroot.reg").string()}, "badroot.reg:2: invalid key name"},
      {{"import", (dir / "big.reg").string()}, "big.reg:5: value data too large"},
      {{"import", (dir / "deep.reg").string()}, "deep.reg:4: The parameter is incorrect"},
      {{"import", (dir / "nul.reg").string()}, "nul.reg:4: a NUL byte"},
  };
  for (const Case& c : cases) {
    Result run = Tmreg(c.args);
    // The first case has no arguments, so the label must not index into an empty list.
    const std::string label = c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(run.exit, 1) << label;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << label << ": " << run.err;
  }
  // A file that fails part-way changed nothing.
  EXPECT_EQ(Tmreg({"query", "HKCU\\Keep", "/v", "v"}).out.find("kept") != std::string::npos, true);
  // "a" is what would be left of the name if it had been cut at the NUL byte.
  EXPECT_EQ(Tmreg({"query", "HKCU\\Keep", "/v", "a"}).exit, 1) << "nothing of the NUL file was stored";
}

TEST(Tmreg, KeysAndNamesAtTheirLimitsAreAddedAndLongerOnesRefusedWithoutAWrite) {
  // Builds a path of the given depth below the root; the root itself is not counted, so deep(2) is
  // "HKCU\Deep\k".
  auto deep = [](int levels) {
    std::string path = "HKCU\\Deep";
    for (int i = 1; i < levels; ++i) path += "\\k";
    return path;
  };
  const int limit = static_cast<int>(kRegMaxKeyDepth);
  const std::string name(kRegMaxValueNameLength, 'n');
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string message;
  };
  // For keys, key names and value names, the length just over the limit is tried before the one at
  // the limit, so a refused call that left something behind would show in the counts below.
  const Case cases[] = {
      {{"add", deep(limit + 1)}, 1, "more than 512 levels deep"},
      {{"query", deep(limit + 1)}, 1, "more than 512 levels deep"},
      {{"add", deep(limit), "/v", "v", "/d", "x"}, 0, "completed successfully"},
      {{"query", deep(limit), "/v", "v"}, 0, "REG_SZ    x"},
      {{"add", "HKCU\\Names\\" + std::string(kRegMaxKeyNameLength + 1, 'k')}, 1, "too long"},
      {{"add", "HKCU\\Names\\" + std::string(kRegMaxKeyNameLength, 'k')}, 0, "completed successfully"},
      {{"add", "HKCU\\Names", "/v", name + "n", "/d", "x"}, 1, "too long"},
      {{"add", "HKCU\\Names", "/v", name, "/d", "x"}, 0, "completed successfully"},
  };
  for (const Case& c : cases) {
    Result run = Tmreg(c.args);
    EXPECT_EQ(run.exit, c.exit) << c.args[0] << " " << c.args[1].size() << ": " << run.err;
    // Success is announced on standard output and failure on standard error, so both are searched.
    EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << c.args[1].size() << ": " << run.out << run.err;
  }
  Result below = Tmreg({"query", deep(limit)});
  EXPECT_EQ(below.exit, 0) << below.err;
  // substr(4) drops "HKCU", because the output spells the root in full; what remains, with one
  // more "\k", would be a key past the limit.
  EXPECT_EQ(below.out.find(deep(limit).substr(4) + "\\k"), std::string::npos) << "nothing was made past the limit";
  // One value and one subkey: the refused ones were not written.
  Result names = Tmreg({"query", "HKCU\\Names"});
  std::size_t values = 0, subkeys = 0;
  // Moving one character past each hit lets the search go on; otherwise it would find the same
  // place again.
  for (std::size_t at = 0; (at = names.out.find("REG_SZ", at)) != std::string::npos; ++at) ++values;
  // The trailing backslash in the pattern leaves out the line of "Names" itself and counts its
  // subkeys.
  for (std::size_t at = 0; (at = names.out.find("\nHKEY_CURRENT_USER\\Names\\", at)) != std::string::npos; ++at) ++subkeys;
  EXPECT_EQ(values, 1u);
  EXPECT_EQ(subkeys, 1u);
}

// Serves `head`, then `repeat` `times` times (without end for 0), then `tail`, a buffer at a
// time, and counts what it served: a file far larger than any memory, made on the fly.
class GeneratedFile : public std::streambuf {
 public:
  GeneratedFile(std::string head, std::string repeat, std::size_t times, std::string tail)
      : m_head(std::move(head)), m_repeat(std::move(repeat)), m_times(times), m_tail(std::move(tail)) {}
  std::size_t Served() const { return m_served; }

 protected:
  // Called when the previous buffer is used up. The head goes into the first buffer, followed by
  // repeats until at least 65536 characters are gathered. The tail waits for a call that finds no
  // repeats left, so with m_times 0 it is not reached.
  int_type underflow() override {
    m_buffer.clear();
    if (!m_headDone) {
      m_buffer = m_head;
      m_headDone = true;
    }
    // For an endless file m_repeat must not be empty, or the buffer would stop growing and the
    // loop would not end.
    while (m_buffer.size() < 65536 && (m_times == 0 || m_done < m_times)) {
      m_buffer += m_repeat;
      ++m_done;
    }
    if (m_buffer.empty() && !m_tailDone) {
      m_buffer = m_tail;
      m_tailDone = true;
    }
    if (m_buffer.empty()) return traits_type::eof();
    // Counts a buffer when it is handed over, not when it is read, so the total may run ahead of
    // the parser by up to one buffer. The limits in the test leave room for that.
    m_served += m_buffer.size();
    setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + m_buffer.size());
    // to_int_type keeps a character such as 0xFF from being mistaken for the end of the file.
    return traits_type::to_int_type(m_buffer[0]);
  }

 private:
  std::string m_head, m_repeat;
  std::size_t m_times;
  std::string m_tail, m_buffer;
  bool m_headDone = false, m_tailDone = false;
  std::size_t m_done = 0, m_served = 0;
};

// Keeps sizes and line numbers and not the data, so the sink adds little to memory even for values
// at the limit. Both methods return true to let the parser go on.
class CountingSink final : public RegFileSink {
 public:
  bool Section(const RegFileKey&) override { return ++sections, true; }
  bool Value(const RegFileValue& value, int line) override {
    lines.push_back(line);
    sizes.push_back(value.data.size());
    return true;
  }
  int sections = 0;
  std::vector<int> lines;
  std::vector<std::size_t> sizes;
};

TEST(RegFileParser, ReadsInMemoryBoundedByTheLimitsNotByTheFile) {
  const std::string head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Big]\n\"small\"=dword:1\n";
  const std::size_t limit = kRegMaxValueDataSize;
  struct Case {
    const char* label;
    std::string start, repeat;
    std::size_t times;  // 0: a line without end
    const char* message;
    std::size_t readAtMost;
  };
  // readAtMost bounds how far the parser may read before it gives up. Hex data takes three
  // characters a byte, so 3 * limit plus two buffers is enough on one line; the continued lines
  // take slightly more for each byte. The last two cases have a fixed bound of 4 MiB that does not
  // depend on the data limit.
  const Case cases[] = {
      {"hex on one line", "\"v\"=hex:", "00,", 0, "value data too large", 3 * limit + (1u << 17)},
      {"hex on continued lines", "\"v\"=hex(3):", "00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,\\\n  ",
       0, "value data too large", 4 * limit},
      {"quoted text", "\"v\"=\"", "a", 0, "value data too large", 2 * limit + (1u << 18)},
      {"quoted text one past the limit", "\"v\"=\"", "a", limit, "value data too large", limit + (1u << 17)},
      {"a section", "[HKEY_CURRENT_USER\\", "k", 0, "line too long", 1u << 22},
      {"hex without commas", "\"v\"=hex:", "00 ", 0, "expected ','", 1u << 22},
  };
  for (const Case& c : cases) {
    // In the case with a fixed count the tail closes the quotes. Its text is as long as the limit,
    // and the terminator makes it one byte too many.
    const std::string tail = std::string(c.times ? "\"\n" : "") + "\"after\"=dword:2\n";
    GeneratedFile file(head + c.start, c.repeat, c.times, tail);
    std::istream in(&file);
    CountingSink sink;
    RegFileParser parser;
    EXPECT_FALSE(parser.Read(in, sink)) << c.label;
    EXPECT_NE(parser.Error().find(c.message), std::string::npos) << c.label << ": " << parser.Error();
    EXPECT_EQ(parser.ErrorLine(), 5) << c.label << ": the value's own line";
    EXPECT_LE(file.Served(), c.readAtMost) << c.label << ": stopped once the limit was passed";
    // Values before the fault have already gone to the sink when Read fails; what becomes of them
    // is up to the sink's owner.
    EXPECT_EQ(sink.sizes, std::vector<std::size_t>{4}) << c.label << ": what came before was handed on";
  }

  // At the limit exactly, on continued lines as the exporter writes them: read whole.
  GeneratedFile atLimit(head + "\"v\"=hex:", "00,\\\n", limit - 1, "00\n\"after\"=dword:2\n");
  std::istream in(&atLimit);
  CountingSink sink;
  RegFileParser parser;
  ASSERT_TRUE(parser.Read(in, sink)) << parser.ErrorLine() << ": " << parser.Error();
  EXPECT_EQ(sink.sizes, (std::vector<std::size_t>{4, limit, 4}));
  EXPECT_EQ(sink.lines.front(), 4);
  // A value spread over many lines is reported with the line on which it starts.
  EXPECT_EQ(sink.lines.at(1), 5);
  EXPECT_EQ(sink.lines.back(), 5 + static_cast<int>(limit));
}

TEST(RegFileParser, ReportsTheLineOfTheFirstFault) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"REGEDIT4\n\"a\"=\"b\"\n", 2, "outside any [key]"},
      {"REGEDIT4\n[HKCU\\A\n", 2, "section"},
      {"REGEDIT4\n[HKCU\\A]\n\"a\"=\"unterminated\n", 3, "unterminated"},
      {"REGEDIT4\n[HKCU\\A]\n\"a\"=\"C:\\temp\"\n", 3, "unknown escape"},
      {"REGEDIT4\n[HKCU\\A]\n\"a\"=hex:0,1\n", 3, "two hex digits"},
      {"REGEDIT4\n[HKCU\\A]\n\n\"a\"=hex:00,\\\n01 02\n", 4, "','"},
      {"REGEDIT4\n[HKCU\\A]\n\"a\"=dword:123456789\n", 3, "1 to 8"},
      {"REGEDIT4\n[HKCU\\A]\n\"\"=\"x\"\n", 3, "empty value name"},
      {"REGEDIT4\n[HKCU\\A]\n\"a\"=hex(zz):00\n", 3, "hex type"},
      {"REGEDIT4\n[-HKCU\\A]\n\"a\"=\"b\"\n", 3, "deleted"},
      {"REGEDIT4\n[HKCU\\A]\nname=\"b\"\n", 3, "expected"},
      {"", 0, "no header"},
      {"REGEDIT4\n[HKCU\\A]\n\"a\0b\"=\"c\0d\"\n"sv, 3, "NUL byte"},
      {"REGEDIT4\n[HKCU\\A]\n\"a\"=\"c\0d\"\n"sv, 3, "NUL byte"},
      {"REGEDIT4\n[HKCU\\A\0B]\n"sv, 2, "NUL byte"},
  };
  for (const Case& c : cases) {
    RegFileParser parser;
    std::vector<RegFileKey> keys;
    EXPECT_FALSE(parser.Parse(c.text, &keys)) << c.text;
    EXPECT_EQ(parser.ErrorLine(), c.line) << c.text;
    EXPECT_NE(parser.Error().find(c.message), std::string::npos) << c.text << ": " << parser.Error();
  }
  std::string text;
  EXPECT_FALSE(DecodeRegFileText(std::string("\xff\xfe\x00\xd8\x41\x00", 6), &text));  // lone surrogate
  // The units D83D and DE00 form one pair: 0x10000 + (0x3D << 10) + 0x200 is U+1F600, which takes
  // four bytes in UTF-8. In the call above D800 is followed by 0041, which is no second half, so
  // decoding fails.
  EXPECT_TRUE(DecodeRegFileText(std::string("\xff\xfe\x3d\xd8\x00\xde", 6), &text));
  EXPECT_EQ(text, "\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace platform
