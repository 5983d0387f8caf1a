/*
 * Runs the registry command line: query, add, delete, export and import. RunRegTool picks the
 * command, ParseOptions sorts its arguments into Options, and the command's function turns the key
 * text into a root and subkey, calls the registry functions and returns 0 or 1. Results and
 * questions go to `out`, errors to `err`, and answers come from `in`. Query and Export walk a tree
 * by recursion, while Import lets the file parser drive a sink that writes to the store. Changes
 * made in several steps sit inside a RegTransaction and count only after Commit.
 */
#include "platform/registry/tools/RegTool.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry/Registry.h"
#include "platform/registry/tools/RegFile.h"

namespace platform {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;

// Used both for error codes from the store and for a value that Query does not find in its own
// listing.
const char kNotFound[] = "ERROR: The system was unable to find the specified registry key or value.";

// One root key with the names a user may type for it; shortName is null where there is no short
// form.
struct Root {
  const char* shortName;
  const char* longName;
  HKEY key;
};

const Root kRoots[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKU", "HKEY_USERS", HKEY_USERS},
    {"HKCC", "HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}, {nullptr, "HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
    {nullptr, "HKEY_DYN_DATA", HKEY_DYN_DATA},
};

// Folds the ASCII letters a to z and nothing else, whatever the locale. Bytes of UTF-8 sequences
// must match exactly, so accented letters that differ in case count as different.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// A key name split at its first backslash. The root is kept as a handle for the calls and as a
// long name for messages.
struct KeyName {
  HKEY root = nullptr;
  std::string rootName;  // the long name
  std::string sub;       // may be empty
  std::string Full() const { return sub.empty() ? rootName : rootName + "\\" + sub; }
};

// Accepts a short or long root name in any case and drops backslashes at the end: "hklm\Software\"
// gives HKEY_LOCAL_MACHINE and "Software". A bare root gives an empty `sub`, which callers must
// allow or refuse themselves. An unknown root returns false and leaves `key` untouched.
bool ParseKeyName(std::string_view text, KeyName* key) {
  const std::size_t cut = text.find('\\');
  const std::string_view head = text.substr(0, cut);
  for (const Root& root : kRoots) {
    // The null test must come first, because a string_view cannot be built from a null pointer.
    if ((root.shortName && EqualNoCase(head, root.shortName)) || EqualNoCase(head, root.longName)) {
      key->root = root.key;
      key->rootName = root.longName;
      key->sub = cut == std::string_view::npos ? std::string() : std::string(text.substr(cut + 1));
      while (!key->sub.empty() && key->sub.back() == '\\') key->sub.pop_back();
      return true;
    }
  }
  return false;
}

// Each text returned here must begin with "ERROR: ", because ImportSink::Stop cuts off exactly
// those seven characters to put the file and line in between.
std::string ErrorText(LONG code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_KEY_DELETED:
      return kNotFound;
    case ERROR_ACCESS_DENIED:
      return "ERROR: Access is denied.";
    case ERROR_INVALID_PARAMETER:
      return "ERROR: The parameter is incorrect (a name or the data is too long, or the key lies more than " +
             std::to_string(kRegMaxKeyDepth) + " levels deep).";
    case ERROR_BADDB:
    case ERROR_REGISTRY_CORRUPT:
      return "ERROR: The settings store " + RegStorePath() + " is not usable.";
    default:
      return "ERROR: The registry operation failed (code " + std::to_string(code) + ").";
  }
}

// The switches and operands of one command. The optional fields tell a switch that was not given
// from one given an empty text, so /d "" still counts as data.
struct Options {
  std::vector<std::string> positional;
  std::optional<std::string> value;  // /v
  bool defaultValue = false;         // /ve
  bool allValues = false;            // /va
  bool recursive = false;            // /s (query)
  bool force = false;                // /f or /y
  std::optional<std::string> type;   // /t
  std::optional<std::string> data;   // /d
  std::optional<std::string> separator;  // /s (add)
};

// Parses switches; `allowed` lists the ones this command takes ("v", "ve", ...).
bool ParseOptions(const std::vector<std::string>& args, std::initializer_list<std::string_view> allowed,
                  Options* options) {
  // Compares without case, so /V and /v are the same switch.
  auto isAllowed = [&](std::string_view name) {
    for (std::string_view a : allowed) {
      if (EqualNoCase(a, name)) return true;
    }
    return false;
  };
  // Starts at 1 because args[0] is the command itself.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Anything that is not one of this command's switches is an operand (a file path such as
    // "/tmp/a.reg" included).
    const std::string name = arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-') ? arg.substr(1) : std::string();
    // The argument right after the command is taken as an operand even if it looks like a switch.
    // "s-separator" is a marker in the allowed list that changes what /s means, so typing it as a
    // switch makes it an operand too.
    if (i == 1 || name.empty() || !isAllowed(name) || EqualNoCase(name, "s-separator")) {
      options->positional.push_back(arg);
      continue;
    }
    // Takes the next argument as it stands, even one that begins with a slash: "/d /f" stores the
    // text "/f". It fails if nothing follows or the switch was already given. Moving `i` on keeps
    // the loop from reading the argument again.
    auto takeArgument = [&](std::optional<std::string>* slot) {
      if (i + 1 >= args.size() || slot->has_value()) return false;
      *slot = args[++i];
      return true;
    };
    if (EqualNoCase(name, "v")) {
      if (!takeArgument(&options->value)) return false;
    } else if (EqualNoCase(name, "t")) {
      if (!takeArgument(&options->type)) return false;
    } else if (EqualNoCase(name, "d")) {
      // This test has to come before the plain /s below, or add would read /s as the recursive
      // flag and its separator as an operand.
      if (!takeArgument(&options->data)) return false;
    } else if (EqualNoCase(name, "s") && isAllowed("s-separator")) {
      if (!takeArgument(&options->separator)) return false;
    } else if (EqualNoCase(name, "s")) {
      options->recursive = true;
    } else if (EqualNoCase(name, "ve")) {
      options->defaultValue = true;
    } else if (EqualNoCase(name, "va")) {
      options->allValues = true;
    } else if (EqualNoCase(name, "f") || EqualNoCase(name, "y")) {
      options->force = true;
    }
  }
  // The bools add up as 0 or 1, so this counts how many of /v, /ve and /va were given; two
  // together are a syntax error.
  const int valueForms = options->value.has_value() + options->defaultValue + options->allValues;
  return valueForms <= 1;
}

// Looks at the first character alone, so "y" and "Yes" agree while an empty line does not. End of
// input counts as no, so a run without a terminal changes nothing unless /f or /y is given.
bool Confirm(const std::string& question, std::istream& in, std::ostream& out) {
  out << question << " (Yes/No)? " << std::flush;
  std::string answer;
  if (!std::getline(in, answer)) {
    out << "\n";
    return false;
  }
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// Closes a key on scope exit.
class KeyHolder {
 public:
  KeyHolder() = default;
  ~KeyHolder() {
    if (m_key) RegCloseKey(m_key);
  }
  // Two holders of one handle would close it twice.
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;
  // For the out parameter of an open or create call. It does not close a handle already held, so
  // use a fresh holder for each call.
  HKEY* Out() { return &m_key; }
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

// Returns null for a type without a name here. TypeLabel handles that, and EncodeData asks only
// for types that are listed.
const char* TypeName(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK: return "REG_LINK";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return nullptr;
  }
}

// An unnamed type is shown by number, so type 0x20 becomes "REG_0x20". The longest result is 14
// characters and fits the buffer.
std::string TypeLabel(DWORD type) {
  if (const char* name = TypeName(type)) return name;
  char text[24];
  std::snprintf(text, sizeof text, "REG_0x%X", type);
  return text;
}

// Goes from the last byte to the first, since the last is the most significant: 10 27 00 00 gives
// 0x2710, which is 10000. More than eight bytes would push the high ones out; callers check for 4
// or 8 first.
std::uint64_t LittleEndian(std::string_view data) {
  std::uint64_t number = 0;
  for (std::size_t i = data.size(); i-- > 0;) number = number << 8 | static_cast<unsigned char>(data[i]);
  return number;
}

// Makes one line of text from a value's bytes. Data that does not have the size its type calls for
// is shown as plain hex instead of a misleading number.
std::string DisplayData(DWORD type, const std::string& data) {
  char number[32];
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      // Stops at the first zero; without one, find returns npos and the whole data is shown.
      return data.substr(0, data.find('\0'));
    case REG_MULTI_SZ: {
      std::string text = data;
      while (!text.empty() && text.back() == '\0') text.pop_back();
      // The zeros at the end are gone by now, and those between strings are shown as a backslash
      // and 0: the strings "a" and "b" appear as a\0b, the form that add takes by default.
      std::string shown;
      for (char c : text) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
      return shown;
    }
    case REG_DWORD:
      if (data.size() != 4) break;
      std::snprintf(number, sizeof number, "0x%" PRIx64, LittleEndian(data));
      return number;
    case REG_QWORD:
      if (data.size() != 8) break;
      std::snprintf(number, sizeof number, "0x%" PRIx64, LittleEndian(data));
      return number;
    default:
      break;
  }
  std::string hex;
  // The unsigned type matters: a negative char would be widened and 0xFF printed as FFFFFFFF.
  for (unsigned char c : data) {
    std::snprintf(number, sizeof number, "%02X", c);
    hex += number;
  }
  return hex;
}

// Holds its own copies of name and data, so it stays usable after the enumeration callback that
// received them as views has returned.
struct Value {
  std::string name;
  DWORD type = 0;
  std::string data;
};

// Every value of a key in enumeration order.
LONG ReadValues(HKEY key, std::vector<Value>* values) {
  return RegForEachValue(key, [&](std::string_view name, DWORD type, std::string_view data) {
    values->push_back({std::string(name), type, std::string(data)});
    return true;
  });
}

// Collects the names first, so callers open and walk the children after this enumeration has
// ended.
LONG ReadSubkeys(HKEY key, std::vector<std::string>* names) {
  return RegForEachSubkey(key, [&](std::string_view name) {
    names->emplace_back(name);
    return true;
  });
}

void PrintValue(const Value& value, std::ostream& out) {
  out << "    " << (value.name.empty() ? "(Default)" : value.name) << "    " << TypeLabel(value.type) << "    "
      << DisplayData(value.type, value.data) << "\n";
}

// Both lists are read before anything is printed, so a key that cannot be read leaves no heading
// of its own. Keys printed earlier in the walk stay printed when a deeper one fails, and the first
// error ends the walk.
LONG QueryKey(HKEY key, const std::string& path, bool recursive, std::ostream& out) {
  std::vector<Value> values;
  std::vector<std::string> subkeys;
  if (LONG rc = ReadValues(key, &values); rc != 0) return rc;
  if (LONG rc = ReadSubkeys(key, &subkeys); rc != 0) return rc;
  out << "\n" << path << "\n";
  for (const Value& value : values) PrintValue(value, out);
  if (!recursive) {
    if (!subkeys.empty()) out << "\n";
    // Without /s the subkeys are listed by path and not opened.
    for (const std::string& name : subkeys) out << path << "\\" << name << "\n";
    return 0;
  }
  for (const std::string& name : subkeys) {
    // Closed at the end of each turn, so the walk holds one open handle per level and not one per
    // key.
    KeyHolder child;
    if (LONG rc = RegOpenKey(key, name.c_str(), KEY_READ, child.Out()); rc != 0) return rc;
    if (LONG rc = QueryKey(child.Get(), path + "\\" + name, true, out); rc != 0) return rc;
  }
  return 0;
}

// Shows one value with /v or /ve, otherwise the whole key. The heading uses the path that
// RegGetKeyPath gives for the open key, not the text the user typed.
int Query(const Options& options, std::ostream& out, std::ostream& err) {
  KeyName name;
  if (options.positional.size() != 1 || !ParseKeyName(options.positional[0], &name)) {
    err << "ERROR: Invalid key name.\n";
    return kFailed;
  }
  KeyHolder key;
  if (LONG rc = RegOpenKey(name.root, name.sub.c_str(), KEY_READ, key.Out()); rc != 0) {
    err << ErrorText(rc) << "\n";
    return kFailed;
  }
  std::string path;
  if (LONG rc = RegGetKeyPath(key.Get(), &path); rc != 0) {
    err << ErrorText(rc) << "\n";
    return kFailed;
  }
  if (options.value || options.defaultValue) {
    // Found by enumeration, so the name shows as it is stored.
    const std::string wanted = options.value.value_or("");
    std::vector<Value> values;
    if (LONG rc = ReadValues(key.Get(), &values); rc != 0) {
      err << ErrorText(rc) << "\n";
      return kFailed;
    }
    for (const Value& value : values) {
      // For /ve the wanted name is empty, which matches the default value since that is stored
      // without a name.
      if (!EqualNoCase(value.name, wanted)) continue;
      out << "\n" << path << "\n";
      PrintValue(value, out);
      out << "\n";
      return kOk;
    }
    err << kNotFound << "\n";
    return kFailed;
  }
  if (LONG rc = QueryKey(key.Get(), path, options.recursive, out); rc != 0) {
    err << ErrorText(rc) << "\n";
    return kFailed;
  }
  out << "\n";
  return kOk;
}

// Reads decimal digits, or hex after 0x, with no sign or blanks allowed. "0x" alone fails, because
// it is too short to count as hex and 'x' is no decimal digit. `number` is written only on
// success.
bool ParseNumber(const std::string& text, std::uint64_t limit, std::uint64_t* number) {
  if (text.empty()) return false;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::uint64_t result = 0;
  for (std::size_t i = hex ? 2 : 0; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    const unsigned base = hex ? 16 : 10;
    // Tests before multiplying, so nothing can wrap even at the 64-bit limit. With limit
    // 4294967295 and 429496729 read so far, a digit 5 passes, as (4294967295 - 5) / 10 is
    // 429496729, while 6 gives 429496728 and is refused. The limit must be at least 15, the
    // largest digit.
    if (result > (limit - static_cast<unsigned>(digit)) / base) return false;
    result = result * base + static_cast<unsigned>(digit);
  }
  *number = result;
  return true;
}

// The bytes /t TYPE /d DATA stand for; false with a message for data that does not fit the type.
bool EncodeData(const Options& options, DWORD* type, std::string* bytes, std::string* error) {
  const std::string typeName = options.type.value_or("REG_SZ");
  const std::string data = options.data.value_or("");
  const DWORD types[] = {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY, REG_NONE};
  *type = 0xFFFFFFFF;
  // Matching against TypeName keeps the accepted spellings the same as those query prints.
  for (DWORD t : types) {
    if (EqualNoCase(typeName, TypeName(t))) *type = t;
  }
  // Still the starting mark, so no type in the list matched.
  if (*type == 0xFFFFFFFF) {
    *error = "ERROR: Invalid type " + typeName + " (use REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, "
             "REG_QWORD, REG_BINARY or REG_NONE).";
    return false;
  }
  // An empty separator must be refused here: find would match it at `start` again and again, and
  // the splitting loop below would not end.
  if (options.separator && (*type != REG_MULTI_SZ || options.separator->empty())) {
    *error = "ERROR: Invalid syntax: /s takes a separator and only goes with REG_MULTI_SZ.";
    return false;
  }
  std::uint64_t number = 0;
  switch (*type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      *bytes = data + '\0';
      return true;
    case REG_MULTI_SZ: {
      // The default separator is two characters, a backslash and a 0, not a zero byte. The data
      // a\0b becomes "a", zero, "b", zero, and the closing zero.
      const std::string separator = options.separator.value_or("\\0");
      std::size_t start = 0;
      while (start < data.size()) {
        std::size_t cut = data.find(separator, start);
        if (cut == std::string::npos) cut = data.size();
        *bytes += data.substr(start, cut - start) + '\0';
        // After the last piece this lands past the end and stops the loop. A separator at the very
        // end lands exactly on the end, so it adds no empty string, while two in a row do.
        start = cut + separator.size();
      }
      *bytes += '\0';
      return true;
    }
    case REG_DWORD:
    case REG_QWORD: {
      const bool dword = *type == REG_DWORD;
      // Missing or empty data counts as 0.
      if (!ParseNumber(data.empty() ? "0" : data, dword ? 0xFFFFFFFFull : ~0ull, &number)) {
        *error = "ERROR: Invalid value for " + typeName + ": " + data;
        return false;
      }
      // Lowest byte first, as LittleEndian reads it back: 258 is 0x102 and is stored as 02 01 00
      // 00.
      for (int i = 0; i < (dword ? 4 : 8); ++i) bytes->push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
      return true;
    }
    default:
      if (data.size() % 2 != 0) {
        *error = "ERROR: Invalid value for " + typeName + ": give hex digits, two per byte.";
        return false;
      }
      for (std::size_t i = 0; i < data.size(); i += 2) {
        // The added 0x makes ParseNumber read the pair as hex, so "0aFF" gives the bytes 0A and
        // FF. A stray character fails here.
        if (!ParseNumber("0x" + data.substr(i, 2), 0xFF, &number)) {
          *error = "ERROR: Invalid value for " + typeName + ": give hex digits, two per byte.";
          return false;
        }
        bytes->push_back(static_cast<char>(number));
      }
      return true;
  }
}

// Creates the key and, if a value is described, sets it. The data is encoded before the key is
// created, so a bad type or number leaves no empty key behind.
int Add(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  KeyName name;
  if (options.positional.size() != 1 || !ParseKeyName(options.positional[0], &name) || options.allValues) {
    err << "ERROR: Invalid key name.\n";
    return kFailed;
  }
  // A type or data without /v or /ve is enough to write a value; it then goes to the default
  // value, because the name stays empty.
  const bool setsValue = options.value || options.defaultValue || options.type || options.data;
  DWORD type = 0;
  std::string bytes, error;
  if (setsValue && !EncodeData(options, &type, &bytes, &error)) {
    err << error << "\n";
    return kFailed;
  }
  KeyHolder key;
  if (LONG rc = RegCreateKey(name.root, name.sub.c_str(), 0, KEY_ALL_ACCESS, key.Out(), nullptr); rc != 0) {
    err << ErrorText(rc) << "\n";
    return kFailed;
  }
  if (setsValue) {
    const std::string valueName = options.value.value_or("");
    DWORD size = 0;
    // Asks for no data; only whether the call succeeds matters.
    const bool exists = RegQueryValue(key.Get(), valueName.c_str(), nullptr, nullptr, &size) == 0;
    if (exists && !options.force &&
        !Confirm("Value " + (valueName.empty() ? std::string("(Default)") : valueName) + " exists, overwrite",
                 in, out)) {
      err << "The operation was cancelled.\n";
      return kFailed;
    }
    if (LONG rc = RegSetValue(key.Get(), valueName.c_str(), type, reinterpret_cast<const BYTE*>(bytes.data()),
                              static_cast<DWORD>(bytes.size()));
        rc != 0) {
      err << ErrorText(rc) << "\n";
      return kFailed;
    }
  }
  out << "The operation completed successfully.\n";
  return kOk;
}

// Deletes one value, all values, or the key with its subtree. A bare root is refused unless a
// value switch is given, so a whole root cannot be removed this way.
int Delete(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  KeyName name;
  if (options.positional.size() != 1 || !ParseKeyName(options.positional[0], &name) ||
      (name.sub.empty() && !options.value && !options.defaultValue && !options.allValues)) {
    err << "ERROR: Invalid key name.\n";
    return kFailed;
  }
  KeyHolder key;
  // Opened for all three forms, so a missing key is reported before the user is asked anything.
  // The subtree form does not use the handle further.
  if (LONG rc = RegOpenKey(name.root, name.sub.c_str(), KEY_ALL_ACCESS, key.Out()); rc != 0) {
    err << ErrorText(rc) << "\n";
    return kFailed;
  }
  LONG rc = 0;
  if (options.value || options.defaultValue) {
    const std::string valueName = options.value.value_or("");
    if (!options.force && !Confirm("Delete the registry value " +
                                       (valueName.empty() ? std::string("(Default)") : valueName), in, out)) {
      err << "The operation was cancelled.\n";
      return kFailed;
    }
    rc = RegDeleteValue(key.Get(), valueName.c_str());
  } else if (options.allValues) {
    if (!options.force && !Confirm("Delete all values under the registry key " + name.Full(), in, out)) {
      err << "The operation was cancelled.\n";
      return kFailed;
    }
    std::vector<Value> values;
    // Makes the deletions count together: if one fails, Commit is not reached and the values stay.
    // The question is asked before this point, so no transaction waits for an answer.
    RegTransaction transaction;
    rc = ReadValues(key.Get(), &values);
    for (const Value& value : values) {
      // After a failure the rest are skipped, which keeps the first error code for the message.
      if (rc == 0) rc = RegDeleteValue(key.Get(), value.name.c_str());
    }
    if (rc == 0) rc = transaction.Commit();
  } else {
    if (!options.force && !Confirm("Permanently delete the registry key " + name.Full(), in, out)) {
      err << "The operation was cancelled.\n";
      return kFailed;
    }
    rc = RegDeleteTree(name.root, name.sub.c_str());
  }
  if (rc != 0) {
    err << ErrorText(rc) << "\n";
    return kFailed;
  }
  out << "The operation completed successfully.\n";
  return kOk;
}

// Writes `text` to a new file beside `file` with mode 0600, then moves it over `file`.
bool WritePrivateFile(const std::string& file, const std::string& text) {
  // Kept in the same directory, because rename replaces a file in one step only within a file
  // system.
  std::string temporary = file + ".XXXXXX";
  // mkstemp writes the chosen name over the X characters, so it needs the writable buffer, and
  // `temporary` is the real file name from here on.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  // Set explicitly, since the umask may have taken bits from the mode mkstemp asks for.
  bool ok = ::fchmod(fd, 0600) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    // One write may take only part of the text: if 60 of 100 bytes go out, the next turn sends the
    // remaining 40.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure too, so the loop cannot spin without progress.
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // Close comes first in the expression so the descriptor is released even after a failed write.
  // Its own error counts as well, since it can report data that was not stored.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temporary.c_str(), file.c_str()) == 0) return true;
  // unlink may change errno, and Export prints the reason from it.
  const int saved = errno;
  ::unlink(temporary.c_str());
  errno = saved;
  return false;
}

// Appends the key's section, then its subkeys depth first, so a parent stands before its children
// in the file. On an error `text` holds a partial tree and must be thrown away, as Export does.
LONG ExportKey(HKEY key, const std::string& path, std::string* text) {
  std::vector<Value> values;
  std::vector<std::string> subkeys;
  if (LONG rc = ReadValues(key, &values); rc != 0) return rc;
  if (LONG rc = ReadSubkeys(key, &subkeys); rc != 0) return rc;
  *text += "\n" + FormatRegSection(path) + "\n";
  for (const Value& value : values) *text += FormatRegValue(value.name, value.type, value.data) + "\n";
  for (const std::string& name : subkeys) {
    KeyHolder child;
    if (LONG rc = RegOpenKey(key, name.c_str(), KEY_READ, child.Out()); rc != 0) return rc;
    if (LONG rc = ExportKey(child.Get(), path + "\\" + name, text); rc != 0) return rc;
  }
  return 0;
}

// Builds the whole text in memory before touching the file, so a key that is missing or unreadable
// leaves an existing file alone.
int Export(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  KeyName name;
  if (options.positional.size() != 2 || !ParseKeyName(options.positional[0], &name)) {
    err << "ERROR: Invalid syntax.\nType \"tmreg export KEY FILE [/y]\".\n";
    return kFailed;
  }
  const std::string& file = options.positional[1];
  std::string text(kRegFileHeader);
  text += "\n";
  {
    // One read transaction, so the file shows one state of the tree.
    RegTransaction snapshot;
    // Lives inside the block, so both the key and the read transaction are released before the
    // user is asked about overwriting.
    KeyHolder key;
    LONG rc = RegOpenKey(name.root, name.sub.c_str(), KEY_READ, key.Out());
    std::string path;
    if (rc == 0) rc = RegGetKeyPath(key.Get(), &path);
    if (rc == 0) rc = ExportKey(key.Get(), path, &text);
    if (rc != 0) {
      err << ErrorText(rc) << "\n";
      return kFailed;
    }
  }
  text += "\n";
  // The tests run left to right: the question is put only if the file can be opened and /y was not
  // given.
  if (std::ifstream(file).good() && !options.force && !Confirm("File " + file + " already exists. Overwrite", in, out)) {
    err << "The operation was cancelled.\n";
    return kFailed;
  }
  // The file may hold the passwords the store keeps: owner-only, whatever the umask, and never
  // seen half-written.
  if (!WritePrivateFile(file, text)) {
    err << "ERROR: Cannot write the file " << file << ": " << std::strerror(errno) << "\n";
    return kFailed;
  }
  out << "The operation completed successfully.\n";
  return kOk;
}

// Applies a file's sections and values to the store as the parser hands them over.
class ImportSink final : public RegFileSink {
 public:
  explicit ImportSink(const std::string& file) : m_file(file) {}

  // Opens the section's key for the values that follow, or deletes the tree for [-key]. A root
  // alone is refused, so a file can neither delete a whole root nor set values directly on one.
  bool Section(const RegFileKey& entry) override {
    // Closes the previous section's key first, so no value can land in it if this section is a
    // deletion or fails.
    m_key.reset();
    KeyName name;
    if (!ParseKeyName(entry.path, &name) || name.sub.empty()) {
      return Stop(entry.line, "invalid key name " + entry.path);
    }
    if (entry.remove) {
      const LONG rc = RegDeleteTree(name.root, name.sub.c_str());
      // A key that is already gone is the result the file asked for. Stop returns false, so the
      // last operand both records the message and ends the reading.
      return rc == 0 || rc == ERROR_FILE_NOT_FOUND || Stop(entry.line, rc);
    }
    // A new holder for each section, since a KeyHolder cannot be assigned or reused.
    m_key.emplace();
    const LONG rc = RegCreateKey(name.root, name.sub.c_str(), 0, KEY_ALL_ACCESS, m_key->Out(), nullptr);
    return rc == 0 || Stop(entry.line, rc);
  }

  bool Value(const RegFileValue& value, int line) override {
    if (!m_key) return true;  // the parser refuses values under [-key] sections
    const LONG rc = value.remove ? RegDeleteValue(m_key->Get(), value.name.c_str())
                                 : RegSetValue(m_key->Get(), value.name.c_str(), value.type,
                                               reinterpret_cast<const BYTE*>(value.data.data()),
                                               static_cast<DWORD>(value.data.size()));
    // Deleting a value that does not exist is accepted, as for keys; a missing entry when setting
    // one is still an error.
    return rc == 0 || (value.remove && rc == ERROR_FILE_NOT_FOUND) || Stop(line, rc);
  }

  // Has content only after a call returned false, which the parser reports through Stopped().
  const std::string& Message() const { return m_message; }

 private:
  // Cuts the seven characters of "ERROR: ", which the other overload puts back before the file
  // name: "ERROR: a.reg:12: Access is denied."
  bool Stop(int line, LONG rc) { return Stop(line, ErrorText(rc).substr(7)); }
  bool Stop(int line, const std::string& message) {
    m_message = "ERROR: " + m_file + ":" + std::to_string(line) + ": " + message;
    return false;
  }

  std::string m_file;
  // Empty before the first section and after a [-key] section.
  std::optional<KeyHolder> m_key;
  std::string m_message;
};

// Streams the file through the parser into the sink, so the changes are made while reading and the
// transaction holds them until the whole file has proved good.
int Import(const Options& options, std::ostream& out, std::ostream& err) {
  if (options.positional.size() != 1) {
    err << "ERROR: Invalid syntax.\nType \"tmreg import FILE\".\n";
    return kFailed;
  }
  const std::string& file = options.positional[0];
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    err << "ERROR: Cannot read the file " << file << ": " << std::strerror(errno) << "\n";
    return kFailed;
  }
  // All or nothing: a failure part-way leaves the store as it was.
  RegTransaction transaction;
  ImportSink sink(file);
  RegFileParser parser;
  if (!parser.Read(stream, sink)) {
    // Checked first because the reason then lies with the sink, not the parser. After that,
    // ErrorLine 0 means the file as a whole could not be read or decoded, so no line is printed.
    if (parser.Stopped()) {
      err << sink.Message() << "\n";
    } else if (parser.ErrorLine() == 0) {
      err << "ERROR: " << file << ": " << parser.Error() << ".\n";
    } else {
      err << "ERROR: " << file << ":" << parser.ErrorLine() << ": " << parser.Error() << "\n";
    }
    // Returning without Commit drops what earlier sections already changed.
    return kFailed;
  }
  if (LONG rc = transaction.Commit(); rc != 0) {
    err << ErrorText(rc) << "\n";
    return kFailed;
  }
  out << "The operation completed successfully.\n";
  return kOk;
}

void Usage(std::ostream& out) {
  out << "Usage:\n"
         "  tmreg query  KEY [/v NAME | /ve] [/s]\n"
         "  tmreg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
         "  tmreg delete KEY [/v NAME | /ve | /va] [/f]\n"
         "  tmreg export KEY FILE [/y]\n"
         "  tmreg import FILE\n"
         "KEY is ROOT\\SubKey with ROOT one of HKLM, HKCU, HKCR, HKU, HKCC (or the HKEY_ names).\n";
}

}  // namespace

// `args` starts with the command, without the program's name. Help that was asked for goes to
// `out` with result 0; with no arguments at all the same text goes to `err` and the result is 1.
int RunRegTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  if (args.empty() || args[0] == "/?" || args[0] == "-h" || args[0] == "--help") {
    Usage(args.empty() ? err : out);
    return args.empty() ? kFailed : kOk;
  }
  const std::string& command = args[0];
  Options options;
  auto syntax = [&] {
    err << "ERROR: Invalid syntax.\n";
    Usage(err);
    return kFailed;
  };
  if (EqualNoCase(command, "query")) {
    if (!ParseOptions(args, {"v", "ve", "s"}, &options)) return syntax();
    return Query(options, out, err);
  }
  if (EqualNoCase(command, "add")) {
    // The "s-separator" marker makes /s take an argument here, where query uses it as a plain
    // flag.
    if (!ParseOptions(args, {"v", "ve", "t", "d", "f", "s", "s-separator"}, &options)) return syntax();
    return Add(options, in, out, err);
  }
  if (EqualNoCase(command, "delete")) {
    if (!ParseOptions(args, {"v", "ve", "va", "f"}, &options)) return syntax();
    return Delete(options, in, out, err);
  }
  if (EqualNoCase(command, "export")) {
    if (!ParseOptions(args, {"y"}, &options)) return syntax();
    return Export(options, in, out, err);
  }
  if (EqualNoCase(command, "import")) {
    // With no switches allowed, each further argument becomes an operand, so "import a.reg /y" is
    // refused by Import for having two.
    if (!ParseOptions(args, {}, &options)) return syntax();
    return Import(options, out, err);
  }
  return syntax();
}

}  // namespace platform
