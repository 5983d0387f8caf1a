#pragma once
// The logic of the users page: the users of the web server's users file, added, changed and
// removed in memory and written back whole by Apply, and the "Allow all users" switch. The page
// drives it on the window thread; it shows SortedNames() and maps a chosen name back with Find().
//
// Order of the lines: reading puts each line at the front, and so does Add; Apply writes from the
// front. A save therefore writes the users added since the list was read first, newest first,
// then the users that were read, in the reverse of their order in the file.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct CUserEntry {
  std::string name;      // the text before the first ':' of the record
  std::string password;  // always empty: wiped once hashed
  std::string record;    // the line as it is written to the file
};

enum class UserEditResult {
  Ok,
  EmptyName,      // a user needs a name
  InvalidName,    // ':' (it ends the name in the file), a control character or a line end
  DuplicateName,  // another user has this name
  RecordTooLong,  // name and hash would pass 255 characters
  HashFailed,     // no salt or hash could be made
  NoSuchUser,     // the index names no entry
};

// The text the page shows for a refused change ("" for Ok).
const char* UserEditMessage(UserEditResult result);

struct UsersApplyResult {
  bool written = true;           // the users file was written
  std::string message;           // set when !written: the text of the "ERROR!" box
  bool allowAllChanged = false;  // the caller must now rewrite the configuration
};

class CUserList {
 public:
  // Reads `usersFile` (the page's construction). A missing file gives an empty list; lines
  // without ':' are ignored; lines longer than 255 characters are left out (DroppedLines()) and
  // so not written back. A file that exists but cannot be read gives an empty list that Apply
  // refuses to write, so that the users in it are never lost.
  CUserList(std::string usersFile, bool allowAll);

  const std::deque<CUserEntry>& Entries() const { return m_entries; }
  // The names, sorted as the list box shows them.
  std::vector<std::string> SortedNames() const;
  // The index of the first entry named `name`, or -1.
  int Find(std::string_view name) const;

  // A new user at the front of the list. `password` is wiped in every case.
  UserEditResult Add(std::string_view name, std::string& password);
  // Changes the entry at `index`: a new name, and a new hash of `password` when one is given; an
  // empty password keeps the stored hash. `password` is wiped in every case.
  UserEditResult Edit(std::size_t index, std::string_view name, std::string& password);
  UserEditResult Delete(std::size_t index);

  bool AllowAll() const { return m_allowAll; }
  // The "Allow all users" box was clicked: takes its state and marks it changed.
  void SetAllowAll(bool allowAll);
  // The flag as the configuration holds it (read again when the configuration sheet opens):
  // not a change, and a change not applied before is dropped.
  void ResetAllowAll(bool allowAll) {
    m_allowAll = allowAll;
    m_allowAllChanged = false;
  }

  // Whether there is anything for Apply to write (the page's Apply button).
  bool ApplyEnabled() const { return m_applyEnabled; }
  // Writes every record, one per line, replacing the file in one step (its folder is created
  // when missing). Clears the allow-all change and reports it, so that the caller rewrites the
  // configuration even when the users file could not be written.
  UsersApplyResult Apply();

  const std::string& UsersFile() const { return m_usersFile; }
  bool ReadFailed() const { return m_readFailed; }
  std::size_t DroppedLines() const { return m_droppedLines; }

 private:
  UserEditResult CheckName(std::string_view name, int except) const;

  std::string m_usersFile;
  std::deque<CUserEntry> m_entries;
  bool m_allowAll;
  bool m_allowAllChanged = false;
  bool m_applyEnabled = false;
  bool m_readFailed = false;
  std::size_t m_droppedLines = 0;
};
