/*
 * Keeps the users file as a deque of whole records, edited in memory and saved by Apply as one
 * complete replacement. Add and Edit pass the name through CheckName, take the record from
 * MakeUserRecord or, in Edit, from the stored hash, and touch the list only once a full record
 * exists. A failed read is remembered in m_readFailed, so that Apply does not overwrite users that
 * never reached the list. Add and Delete shift the indexes, so an index must be looked up again
 * after either.
 */
#include "webserverconf/UserList.h"

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

#include "webserverconf/ConfFile.h"
#include "webserverconf/UserRecord.h"

namespace {

// Read and write for the owner, read for the group.
constexpr mode_t kUsersFileMode = 0640;

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Without the cast, a signed char from 0x80 up would be negative and count as below 0x20, so
    // names with UTF-8 letters would be refused.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

UserEditResult FromRecordResult(int result) {
  if (result == kUserRecordOk) return UserEditResult::Ok;
  return result == kUserRecordTooLong ? UserEditResult::RecordTooLong : UserEditResult::HashFailed;
}

}  // namespace

const char* UserEditMessage(UserEditResult result) {
  switch (result) {
    case UserEditResult::Ok: return "";
    case UserEditResult::EmptyName: return "Please enter a user name.";
    case UserEditResult::InvalidName: return "A user name must not contain ':' or control characters.";
    case UserEditResult::DuplicateName: return "A user with this name already exists.";
    case UserEditResult::RecordTooLong: return kUserRecordTooLongText;
    case UserEditResult::HashFailed: return kUserRecordNoHashText;
    case UserEditResult::NoSuchUser: return "No such user.";
  }
  return "";
}

CUserList::CUserList(std::string usersFile, bool allowAll) : m_usersFile(std::move(usersFile)), m_allowAll(allowAll) {
  std::string text;
  const ConfFile::FileRead read = ConfFile::ReadWholeFile(m_usersFile, text);
  // Only Unreadable blocks Apply; a missing file leaves the flag clear, so the first save can
  // create it.
  m_readFailed = read == ConfFile::FileRead::Unreadable;
  if (read != ConfFile::FileRead::Ok) return;
  for (auto& line : ConfFile::SplitLines(text)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (line.size() > kMaxUserRecord) {
      ++m_droppedLines;
      continue;
    }
    // Names read here are not checked for duplicates. Lines a:1, b:2, a:3 give the list a:3, b:2,
    // a:1, and Find("a") returns 0, the line read last.
    m_entries.push_front(CUserEntry{line.substr(0, colon), {}, line});
  }
  ::explicit_bzero(text.data(), text.size());
}

std::vector<std::string> CUserList::SortedNames() const {
  std::vector<std::string> names;
  for (const auto& e : m_entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

int CUserList::Find(std::string_view name) const {
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

UserEditResult CUserList::CheckName(std::string_view name, int except) const {
  if (name.empty()) return UserEditResult::EmptyName;
  if (name.find(':') != std::string_view::npos || HasControlCharacter(name)) return UserEditResult::InvalidName;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    // Edit passes its own index as except, so an unchanged name does not clash with itself; Add
    // passes -1, which matches no index.
    if (static_cast<int>(i) != except && m_entries[i].name == name) return UserEditResult::DuplicateName;
  }
  return UserEditResult::Ok;
}

UserEditResult CUserList::Add(std::string_view name, std::string& password) {
  if (const UserEditResult check = CheckName(name, -1); check != UserEditResult::Ok) {
    WipeSecret(password);
    return check;
  }
  CUserEntry entry{std::string(name), {}, {}};
  // MakeUserRecord wipes the password itself and on failure leaves message text in the record, so
  // the entry is then thrown away.
  const UserEditResult made = FromRecordResult(MakeUserRecord(entry.record, name, password));
  if (made != UserEditResult::Ok) return made;
  m_entries.push_front(std::move(entry));
  m_applyEnabled = true;
  return UserEditResult::Ok;
}

UserEditResult CUserList::Edit(std::size_t index, std::string_view name, std::string& password) {
  if (index >= m_entries.size()) {
    WipeSecret(password);
    return UserEditResult::NoSuchUser;
  }
  if (const UserEditResult check = CheckName(name, static_cast<int>(index)); check != UserEditResult::Ok) {
    WipeSecret(password);
    return check;
  }
  CUserEntry& entry = m_entries[index];
  std::string record;
  if (password.empty()) {
    // An empty field means "keep the password": hashing it would open the account to anyone.
    const auto colon = entry.record.find(':');
    const std::string_view hash = colon == std::string::npos ? std::string_view() : std::string_view(entry.record).substr(colon + 1);
    // The 1 is for the ':'. Even with the hash unchanged, a longer name can push the record past
    // the limit.
    if (name.size() + 1 + hash.size() > kMaxUserRecord) return UserEditResult::RecordTooLong;
    record = std::string(name) + ":" + std::string(hash);
  } else {
    // The hash goes into a local record first, since a failure fills it with message text that
    // must not replace the stored line.
    const UserEditResult made = FromRecordResult(MakeUserRecord(record, name, password));
    if (made != UserEditResult::Ok) return made;
  }
  entry.name = std::string(name);
  entry.record = std::move(record);
  m_applyEnabled = true;
  return UserEditResult::Ok;
}

UserEditResult CUserList::Delete(std::size_t index) {
  if (index >= m_entries.size()) return UserEditResult::NoSuchUser;
  m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
  m_applyEnabled = true;
  return UserEditResult::Ok;
}

void CUserList::SetAllowAll(bool allowAll) {
  m_allowAll = allowAll;
  m_allowAllChanged = true;
  m_applyEnabled = true;
}

UsersApplyResult CUserList::Apply() {
  UsersApplyResult result;
  if (m_readFailed) {
    result.written = false;
    result.message = "Could not read users file: " + m_usersFile;
  } else {
    std::string text;
    for (const auto& e : m_entries) text += e.record + "\n";
    const auto slash = m_usersFile.rfind('/');
    // The result is not looked at: usually the folder exists already, and if it is still missing
    // the write below fails and reports it.
    if (slash != std::string::npos && slash > 0) ::mkdir(m_usersFile.substr(0, slash).c_str(), 0755);
    // Its lines hold password hashes: the owner and the web server's group read it (tws gives it
    // the server account's group when it starts Apache as root), nobody else. The write keeps an
    // existing file's mode, so a wider one is narrowed first.
    struct stat old {};
    // lstat sees a symbolic link as a link, not a regular file, so its target's mode is left
    // alone. Mode 0644 has the extra bit 0004 and becomes 0640; 0600 has none and stays.
    if (::lstat(m_usersFile.c_str(), &old) == 0 && S_ISREG(old.st_mode) && (old.st_mode & 07777 & ~kUsersFileMode) != 0) {
      ::chmod(m_usersFile.c_str(), old.st_mode & kUsersFileMode);
    }
    if (ConfFile::WriteFileAtomically(m_usersFile, text, kUsersFileMode, ConfFile::ExistingFile::Replace) != 0) {
      result.written = false;
      result.message = "Could not open users file: " + m_usersFile;
    }
    ::explicit_bzero(text.data(), text.size());
  }
  result.allowAllChanged = m_allowAllChanged;
  m_allowAllChanged = false;
  m_applyEnabled = false;
  return result;
}
