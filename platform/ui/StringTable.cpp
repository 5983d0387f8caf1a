/*
 * Serves string lookups from one process-wide table, parsed from strings.txt on first use and kept
 * until ResourceProgram() names another set. Lookups and the error query take the table's mutex,
 * let EnsureLoaded bring the table up to date, and copy their answer out before the lock is
 * released. ParseStringTable works on its arguments alone and needs no lock.
 */
#include "platform/ui/StringTable.h"

#include <cstdio>
#include <mutex>

#include <QByteArray>

#include "platform/ui/Resources.h"
#include "platform/ui/TextEscapes.h"

namespace platform {
namespace {

// The five-digit cap keeps value at 99999 or less, so the sum cannot overflow before the 0xFFFF
// test. "65536" fails that test, "00012" gives 12, and *id is written on success only.
bool ParseId(std::string_view digits, UINT* id) {
  if (digits.empty() || digits.size() > 5) return false;
  UINT value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<UINT>(c - '0');
  }
  if (value > 0xFFFF) return false;
  *id = value;
  return true;
}

struct LoadedTable {
  std::mutex mutex;
  std::string program;
  bool loaded = false;
  std::map<UINT, std::string> table;
  std::vector<std::string> errors;
};

LoadedTable& Table() {
  static LoadedTable table;
  return table;
}

// Loads the program's table once (again when the resource program changed); caller holds the lock.
void EnsureLoaded(LoadedTable& t) {
  const std::string program = ResourceProgram();
  if (t.loaded && t.program == program) return;
  t.table.clear();
  t.errors.clear();
  t.program = program;
  // Set before the read, so that a missing strings.txt counts as an empty table and is not
  // searched for again at each lookup.
  t.loaded = true;
  QByteArray bytes;
  if (!ReadResource("strings.txt", &bytes)) return;
  ParseStringTable(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), &t.table, &t.errors);
  for (const auto& e : t.errors) std::fprintf(stderr, "strings.txt of %s: %s\n", program.c_str(), e.c_str());
}

}  // namespace

void ParseStringTable(std::string_view text, std::map<UINT, std::string>* table, std::vector<std::string>* errors) {
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a further LF the rest becomes empty, so a last line that lacks its LF is still
    // parsed before the loop ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    auto fail = [&](const std::string& what) {
      if (errors) errors->push_back("line " + std::to_string(lineNumber) + ": " + what);
    };
    const std::size_t tab = line.find('\t');
    UINT id = 0;
    if (tab == std::string_view::npos || !ParseId(line.substr(0, tab), &id)) {
      fail("expected a decimal id (0-65535), a TAB and the text");
      continue;
    }
    std::string value;
    std::string problem;
    if (!UnescapeC(line.substr(tab + 1), &value, &problem)) {
      fail(problem);
      continue;
    }
    // emplace leaves an existing entry alone: the first text of a repeated id stays and the later
    // one is dropped.
    if (!table->emplace(id, std::move(value)).second) fail("id " + std::to_string(id) + " given twice");
  }
}

bool LoadString(UINT id, std::string* text) {
  LoadedTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  EnsureLoaded(t);
  auto it = t.table.find(id);
  if (it == t.table.end()) {
    if (text) text->clear();
    return false;
  }
  if (text) *text = it->second;
  return true;
}

std::string LoadString(UINT id) {
  std::string text;
  LoadString(id, &text);
  return text;
}

std::vector<std::string> StringTableErrors() {
  LoadedTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  EnsureLoaded(t);
  return t.errors;
}

}  // namespace platform
