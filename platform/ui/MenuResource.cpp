/*
 * Turns menu text into Menu objects in one forward pass and keeps the result for later lookups. A
 * tokenizer cuts the text into words and quoted texts, and a state machine fills the current menu
 * through a stack of open popups, then moves it into a map by id at its closing word. The first
 * problem ends the pass, but menus completed before it stay in the map. LoadMenu parses the
 * current program's resource when first needed, holds the map under a mutex and hands out copies.
 */
#include "platform/ui/MenuResource.h"

#include <cstdio>
#include <mutex>
#include <optional>

#include <QByteArray>

#include "platform/ui/Resources.h"
#include "platform/ui/TextEscapes.h"

namespace platform {
namespace {

struct Token {
  enum class Kind { Word, Text, End };
  Kind kind = Kind::End;
  std::string value;  // a word in lower case, or the unescaped text
  std::string raw;    // a word as written
  std::size_t line = 0;
};

// Splits a menus file into words and quoted texts.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : m_text(text) {}

  // False with *problem on an unterminated text or a bad escape.
  bool Next(Token* token, std::string* problem) {
    SkipBlanksAndComments();
    // Taken after the skip, so an error names the line where the token starts, not where the
    // previous one ended.
    token->line = m_line;
    token->value.clear();
    token->raw.clear();
    if (m_pos >= m_text.size()) {
      token->kind = Token::Kind::End;
      return true;
    }
    if (m_text[m_pos] == '"') return ReadText(token, problem);
    token->kind = Token::Kind::Word;
    // A quote or '#' ends a word as a blank does: item 7"Open"#x gives the tokens item, 7 and
    // Open.
    while (m_pos < m_text.size() && !IsBlank(m_text[m_pos]) && m_text[m_pos] != '"' && m_text[m_pos] != '#') {
      const char c = m_text[m_pos++];
      token->raw.push_back(c);
      token->value.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return true;
  }

 private:
  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  void SkipBlanksAndComments() {
    while (m_pos < m_text.size()) {
      const char c = m_text[m_pos];
      if (c == '\n') {
        ++m_line;
        ++m_pos;
      } else if (IsBlank(c)) {
        ++m_pos;
      } else if (c == '#') {
        while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
      } else {
        return;
      }
    }
  }

  bool ReadText(Token* token, std::string* problem) {
    token->kind = Token::Kind::Text;
    // A backslash takes the next character with it, so \" does not end the text. That double step
    // can carry end past the last character, which is why the check below uses >= before it reads
    // m_text[end].
    std::size_t end = ++m_pos;
    while (end < m_text.size() && m_text[end] != '"' && m_text[end] != '\n') end += m_text[end] == '\\' ? 2 : 1;
    if (end >= m_text.size() || m_text[end] != '"') {
      *problem = "a text without its closing quote";
      return false;
    }
    const bool ok = UnescapeC(m_text.substr(m_pos, end - m_pos), &token->value, problem);
    m_pos = end + 1;
    return ok;
  }

  std::string_view m_text;
  std::size_t m_pos = 0;
  std::size_t m_line = 1;
};

// Accepts digits only, with no sign. The limit of five characters keeps the sum at 99999 or less,
// so it cannot overflow before the range check: "00131" gives 131, "000131" is refused for its
// length, and 70000 fails against a highest of 65535.
std::optional<UINT> ParseNumber(const Token& t, UINT lowest, UINT highest) {
  if (t.kind != Token::Kind::Word || t.raw.empty() || t.raw.size() > 5) return std::nullopt;
  UINT value = 0;
  for (char c : t.raw) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<UINT>(c - '0');
  }
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

// The grammar as a machine: between menus, inside a menu or popup (a stack of open menus), and
// after an item or popup header while its flags may follow.
class MenuParser {
 public:
  MenuParser(std::string_view text, std::map<UINT, Menu>* menus) : m_tokens(text), m_menus(menus) {}

  bool Run(std::string* problem, std::size_t* line) {
    enum class State { BetweenMenus, InMenu, AfterItem, AfterPopup };
    State state = State::BetweenMenus;
    Token t;
    for (;;) {
      if (!m_tokens.Next(&t, problem)) return Fail(t, line);
      const bool end = t.kind == Token::Kind::End;
      switch (state) {
        case State::BetweenMenus:
          if (end) return true;
          if (t.value != "menu") return Fail(t, line, problem, "expected \"menu <id>\"");
          if (!m_tokens.Next(&t, problem)) return Fail(t, line);
          if (auto id = ParseNumber(t, 1, 0xFFFF)) {
            m_id = *id;
            m_current = Menu();
            // The stack points into m_current and into popups nested in it, with the innermost
            // open one at the back. It starts anew with each menu.
            m_open = {&m_current};
            state = State::InMenu;
            break;
          }
          return Fail(t, line, problem, "a menu id must be a number from 1 to 65535");
        case State::AfterItem:
        case State::AfterPopup:
          // A flag word keeps the state, so several may follow one text. Another token is not
          // consumed here: it falls through and is handled as the next entry of the menu.
          if (!end && t.kind == Token::Kind::Word && ApplyFlag(t.value, state == State::AfterPopup)) break;
          // A popup is entered only once its flags are over, because ApplyFlag works on the last
          // entry of the menu that holds it.
          if (state == State::AfterPopup) m_open.push_back(m_open.back()->GetSubMenu(m_open.back()->GetMenuItemCount() - 1));
          state = State::InMenu;
          [[fallthrough]];
        case State::InMenu:
          if (end) return Fail(t, line, problem, "the file ends inside a menu (missing \"end\")");
          if (t.value == "end") {
            m_open.pop_back();
            if (m_open.empty()) {
              // A repeated id keeps the menu already in the map and ends the parse. This also
              // applies to ids the caller's map held beforehand.
              if (!m_menus->emplace(m_id, std::move(m_current)).second) {
                return Fail(t, line, problem, "menu " + std::to_string(m_id) + " given twice");
              }
              state = State::BetweenMenus;
            }
          } else if (t.value == "separator") {
            m_open.back()->AppendMenu(MF_SEPARATOR);
          } else if (t.value == "item") {
            if (!m_tokens.Next(&t, problem)) return Fail(t, line);
            const auto id = ParseNumber(t, 0, 0xFFFF);
            if (!id) return Fail(t, line, problem, "an item's command id must be a number from 0 to 65535");
            if (!m_tokens.Next(&t, problem)) return Fail(t, line);
            if (t.kind != Token::Kind::Text) return Fail(t, line, problem, "expected the item's quoted text");
            m_open.back()->AppendMenu(MF_STRING, *id, t.value);
            state = State::AfterItem;
          } else if (t.value == "popup") {
            if (!m_tokens.Next(&t, problem)) return Fail(t, line);
            if (t.kind != Token::Kind::Text) return Fail(t, line, problem, "expected the popup's quoted text");
            // Added empty; its items are then appended in place through the pointer pushed after
            // the flags.
            m_open.back()->AppendPopup(t.value, Menu());
            state = State::AfterPopup;
          } else {
            return Fail(t, line, problem, "expected item, popup, separator or end");
          }
          break;
      }
    }
  }

 private:
  // A flag word after an item (or popup): sets it on the last entry of the open menu.
  bool ApplyFlag(const std::string& word, bool popup) {
    Menu* menu = m_open.back();
    // Addressed by position because command ids may repeat, and a search by id would find the
    // first match instead of the entry just added.
    const UINT last = static_cast<UINT>(menu->GetMenuItemCount() - 1);
    if (word == "grayed" || word == "disabled") {
      menu->EnableMenuItem(last, MF_BYPOSITION | (word == "grayed" ? MF_GRAYED : MF_DISABLED));
      return true;
    }
    // False sends "checked" or "default" after a popup's text back to Run, which rejects it as an
    // unexpected entry.
    if (popup) return false;
    if (word == "checked") {
      menu->CheckMenuItem(last, MF_BYPOSITION | MF_CHECKED);
      return true;
    }
    if (word == "default") {
      menu->SetMenuDefaultItem(last, true);
      return true;
    }
    return false;
  }

  // For failures of the tokenizer, which has already written the problem text; only the line is
  // added.
  static bool Fail(const Token& t, std::size_t* line) {
    *line = t.line;
    return false;
  }
  static bool Fail(const Token& t, std::size_t* line, std::string* problem, const std::string& what) {
    *problem = what;
    return Fail(t, line);
  }

  Tokenizer m_tokens;
  std::map<UINT, Menu>* m_menus;
  UINT m_id = 0;
  Menu m_current;
  std::vector<Menu*> m_open;
};

struct LoadedMenus {
  std::mutex mutex;
  std::string program;
  bool loaded = false;
  std::map<UINT, Menu> menus;
};

}  // namespace

// Adds to *menus without clearing it, and puts at most one message in *errors, which may be null.
bool ParseMenuResources(std::string_view text, std::map<UINT, Menu>* menus, std::vector<std::string>* errors) {
  std::string problem;
  std::size_t line = 0;
  MenuParser parser(text, menus);
  if (parser.Run(&problem, &line)) return true;
  if (errors) errors->push_back("line " + std::to_string(line) + ": " + problem);
  return false;
}

bool LoadMenu(UINT id, Menu* menu) {
  static LoadedMenus loaded;
  std::lock_guard<std::mutex> lock(loaded.mutex);
  const std::string program = ResourceProgram();
  // The cache holds one program's menus at a time; a change of the program name discards them and
  // reads again.
  if (!loaded.loaded || loaded.program != program) {
    loaded.menus.clear();
    loaded.program = program;
    // Set before the read, so a missing resource is not tried again on each call: every id then
    // answers false until the program changes.
    loaded.loaded = true;
    QByteArray bytes;
    if (ReadResource("menus.txt", &bytes)) {
      std::vector<std::string> errors;
      ParseMenuResources(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), &loaded.menus, &errors);
      // A problem is reported once per load and is not fatal: if the third menu is faulty, the
      // first two can still be loaded.
      for (const auto& e : errors) std::fprintf(stderr, "menus.txt of %s: %s\n", program.c_str(), e.c_str());
    }
  }
  auto it = loaded.menus.find(id);
  if (it == loaded.menus.end()) return false;
  // A deep copy, so checking or greying items in the caller's menu leaves the cached one as it
  // was. With a null menu the call only tells whether the id exists.
  if (menu) *menu = it->second;
  return true;
}

}  // namespace platform
