#pragma once
// Internal to platform/registry: the process's one connection to the store, its cached
// statements, write scopes and the table of open handles. Every member is used with Mutex()
// held (recursively); RegistryCalls take it on entry.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/registry/Registry.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::registry_detail {

// The statements the store runs; each is prepared once per connection.
enum class Sql {
  FindChild,
  KeyExists,
  InsertKey,
  QueryValue,
  SetValue,
  DeleteValue,
  HasChildren,
  DeleteKeyValues,
  DeleteKeyRow,
  DeleteTreeValues,
  DeleteTreeKeys,
  EnumKey,
  EnumValue,
  InfoKeys,
  InfoValues,
  CopyValues,
  Children,
  ParentAndName,
  AllValues,
  Count
};

struct OpenKey {
  std::int64_t id = 0;
  REGSAM access = 0;
};

// True for the predefined roots; hive gets their index (may be null).
bool IsPredefined(HKEY key, int* hive);

class Store {
 public:
  static Store& Instance();

  std::recursive_mutex& Mutex() { return m_mutex; }

  // Opens the store on first use (and again in a forked child). 0 or the Win32 code of the
  // failure, which stays for the life of the process when the file is not a usable store.
  LONG Ready();
  bool ReadOnly() const { return m_readOnly; }
  sqlite3* Db() const { return m_db; }
  const std::string& Path();

  // A cached statement, reset and ready for binding; null when it cannot be prepared.
  sqlite3_stmt* Prepare(Sql id);

  // Maps an SQLite result to a Win32 code (and reports a damaged store once).
  LONG MapError(int sqliteResult);

  // Write scopes: the outermost begins an IMMEDIATE transaction, inner ones are savepoints.
  LONG BeginWrite();
  LONG EndWrite(bool commit);
  int Depth() const { return m_depth; }

  // Handles: predefined roots map to their hive rows; others live in the table.
  LONG Resolve(HKEY key, OpenKey* out) const;
  HKEY AddHandle(const OpenKey& key);
  bool RemoveHandle(HKEY key);

 private:
  Store();
  LONG Open();
  LONG Initialise();
  LONG CreateSchema();
  int QueryInt(const char* sql, int* value);
  void Abandon();
  void Report(const std::string& reason);
  bool Exec(const char* sql);

  std::recursive_mutex m_mutex;
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_statements[static_cast<int>(Sql::Count)] = {};
  std::string m_path;
  LONG m_permanentError = 0;
  bool m_readOnly = false;
  bool m_reported = false;
  int m_depth = 0;
  std::unordered_map<std::uintptr_t, OpenKey> m_handles;
  std::uintptr_t m_nextHandle;

  friend void AfterForkInChild();
};

// A cached statement in use: binds, steps and resets on destruction.
class Statement {
 public:
  Statement(Store& store, Sql id);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Valid() const { return m_stmt != nullptr; }
  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, std::string_view text);
  Statement& BindBlob(int index, const void* data, std::size_t size);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  std::int64_t Int(int column) const;
  std::string_view Text(int column) const;
  const BYTE* Blob(int column, std::size_t* size) const;

 private:
  sqlite3_stmt* m_stmt;
};

// A write scope for one call: commits on Commit(), rolls back otherwise.
class WriteScope {
 public:
  explicit WriteScope(Store& store) : m_store(store), m_status(store.BeginWrite()) {}
  ~WriteScope() {
    if (m_status == 0 && !m_done) m_store.EndWrite(false);
  }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;
  LONG Status() const { return m_status; }
  LONG Commit() {
    m_done = true;
    return m_store.EndWrite(true);
  }

 private:
  Store& m_store;
  LONG m_status;
  bool m_done = false;
};

}  // namespace platform::registry_detail
