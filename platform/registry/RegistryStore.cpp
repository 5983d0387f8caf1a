#include "platform/registry/RegistryStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::registry_detail {
namespace {

// "TMRG": marks a database as a settings store, so another program's database is never taken
// for one (and never written to).
constexpr int kApplicationId = 0x544D5247;
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 10000;

// Handles of open keys count up from here, above the predefined roots, and are never reused.
constexpr std::uintptr_t kFirstHandle = 0x100000;

const char* const kSql[] = {
    // FindChild
    "SELECT id FROM keys WHERE parent = ?1 AND name = ?2",
    // KeyExists
    "SELECT 1 FROM keys WHERE id = ?1",
    // InsertKey
    "INSERT INTO keys(parent, name) VALUES (?1, ?2)",
    // QueryValue
    "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2",
    // SetValue: nothing is inserted under a key that was deleted meanwhile.
    "INSERT INTO vals(key, name, type, data) SELECT ?1, ?2, ?3, ?4 "
    "WHERE EXISTS (SELECT 1 FROM keys WHERE id = ?1) "
    "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data",
    // DeleteValue
    "DELETE FROM vals WHERE key = ?1 AND name = ?2",
    // HasChildren
    "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1",
    // DeleteKeyValues
    "DELETE FROM vals WHERE key = ?1",
    // DeleteKeyRow
    "DELETE FROM keys WHERE id = ?1",
    // DeleteTreeValues (UNION, not UNION ALL: a damaged store with a cycle still ends)
    "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
    "DELETE FROM vals WHERE key IN sub",
    // DeleteTreeKeys: ?2 is a key to keep (the top when only the content goes), else 0.
    "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
    "DELETE FROM keys WHERE id IN sub AND id <> ?2",
    // EnumKey
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY name LIMIT 1 OFFSET ?2",
    // EnumValue
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
    // InfoKeys
    "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?1",
    // InfoValues
    "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), coalesce(max(length(data)), 0) "
    "FROM vals WHERE key = ?1",
    // CopyValues: in creation order, so the copies keep the source's order.
    "INSERT INTO vals(key, name, type, data) SELECT ?2, name, type, data FROM vals WHERE key = ?1 "
    "ORDER BY id ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data",
    // Children
    "SELECT id, name FROM keys WHERE parent = ?1 ORDER BY name",
    // ParentAndName
    "SELECT parent, name FROM keys WHERE id = ?1",
    // AllValues
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id",
};
static_assert(sizeof kSql / sizeof kSql[0] == static_cast<std::size_t>(Sql::Count));

const char* const kHiveNames[] = {"HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE",
                                  "HKEY_USERS",            "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG",
                                  "HKEY_DYN_DATA"};
constexpr std::uintptr_t kPredefinedCount = sizeof kHiveNames / sizeof kHiveNames[0];
static_assert(kPredefinedCount == sizeof kRegHives / sizeof kRegHives[0]);

std::string DefaultPath() {
  if (const char* path = std::getenv("TAMREL_REGISTRY"); path && *path) return path;
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    data = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
    }
    data = std::string(home ? home : "") + "/.local/share";
  }
  return data + "/tamrel/registry.db";
}

// Creates the missing folders of the store's path (0700: the store is private to its user).
bool MakeParents(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return true;
  std::string partial;
  for (const auto& part : parent) {
    partial = (partial.empty() || partial == "/") ? partial + part.string() : partial + "/" + part.string();
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool g_atForkInstalled = false;

}  // namespace

void AfterForkInChild();

Store& Store::Instance() {
  static Store* store = new Store();  // never destroyed: handles may be closed during exit
  return *store;
}

Store::Store() : m_nextHandle(kFirstHandle) {
  if (!g_atForkInstalled) {
    g_atForkInstalled = true;
    ::pthread_atfork([] { Instance().m_mutex.lock(); }, [] { Instance().m_mutex.unlock(); },
                     [] { AfterForkInChild(); });
  }
}

// SQLite connections must not be used across fork: the child opens its own on next use.
void AfterForkInChild() {
  Store& store = Store::Instance();
  store.Abandon();
  // The lock taken before the fork belongs to the parent's thread id, which the child's thread
  // does not have, so it cannot be unlocked here: the only thread of the child starts with a
  // fresh one (a child that forks again would otherwise wait for it for ever).
  store.m_mutex.~recursive_mutex();
  new (&store.m_mutex) std::recursive_mutex();
}

void Store::Abandon() {
  m_db = nullptr;  // leaked on purpose: closing it would disturb the parent's locks
  for (auto& statement : m_statements) statement = nullptr;
  m_depth = 0;
}

const std::string& Store::Path() {
  if (m_path.empty()) m_path = DefaultPath();
  return m_path;
}

void Store::Report(const std::string& reason) {
  if (m_reported) return;
  m_reported = true;
  std::fprintf(stderr, "tamrel: settings store %s: %s; the file was left as it is\n", Path().c_str(),
               reason.c_str());
}

bool Store::Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

LONG Store::Ready() {
  if (m_db) return 0;
  if (m_permanentError) return m_permanentError;
  return Open();
}

LONG Store::Open() {
  const std::string& path = Path();
  if (!MakeParents(path)) {
    Report(std::string("cannot create its folder: ") + std::strerror(errno));
    return ERROR_REGISTRY_IO_FAILED;
  }
  // Created here rather than by SQLite so that it is private to its user from the first moment.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Report(std::string("cannot open it: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    sqlite3_close(db);
    return rc == SQLITE_CANTOPEN && errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_IO_FAILED;
  }
  m_db = db;
  sqlite3_extended_result_codes(m_db, 1);
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  m_readOnly = sqlite3_db_readonly(m_db, "main") == 1;
  LONG result = Initialise();
  if (result != 0) {
    for (auto& statement : m_statements) {
      sqlite3_finalize(statement);
      statement = nullptr;
    }
    sqlite3_close(m_db);
    m_db = nullptr;
  }
  return result;
}

int Store::QueryInt(const char* sql, int* value) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      *value = sqlite3_column_int(stmt, 0);
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(stmt);
  return rc;
}

LONG Store::Initialise() {
  int appId = 0;
  int rc = QueryInt("PRAGMA application_id", &appId);
  if (rc != SQLITE_OK) {
    LONG code = MapError(rc);
    if (code == ERROR_BADDB || code == ERROR_REGISTRY_CORRUPT) m_permanentError = code;
    return code;
  }
  if (appId != 0 && appId != kApplicationId) {
    Report("it is a database of another program");
    return m_permanentError = ERROR_BADDB;
  }
  int tables = 0;
  if (appId == 0) {
    if ((rc = QueryInt("SELECT count(*) FROM sqlite_master", &tables)) != SQLITE_OK) return MapError(rc);
    if (tables != 0) {
      Report("it is a database of another program");
      return m_permanentError = ERROR_BADDB;
    }
  }
  if (!m_readOnly) {
    // WAL lets readers in other processes go on while one writes. Set only on our own store:
    // it rewrites the file's header.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
  }
  if (appId == kApplicationId) {
    int version = 0;
    if ((rc = QueryInt("PRAGMA user_version", &version)) != SQLITE_OK) return MapError(rc);
    if (version > kSchemaVersion) {
      Report("it was written by a newer version");
      return m_permanentError = ERROR_BADDB;
    }
    return 0;
  }
  return m_readOnly ? ERROR_ACCESS_DENIED : CreateSchema();
}

LONG Store::CreateSchema() {
  if (!Exec("BEGIN IMMEDIATE")) return MapError(sqlite3_errcode(m_db));
  auto fail = [this](int code) {
    Exec("ROLLBACK");
    return MapError(code);
  };
  // Another process may have created it between the first look and the lock.
  int appId = 0, tables = 0;
  int rc = QueryInt("PRAGMA application_id", &appId);
  if (rc != SQLITE_OK) return fail(rc);
  if (appId == kApplicationId) return Exec("COMMIT") ? 0 : MapError(sqlite3_errcode(m_db));
  if ((rc = QueryInt("SELECT count(*) FROM sqlite_master", &tables)) != SQLITE_OK) return fail(rc);
  if (tables != 0) {
    Exec("ROLLBACK");
    Report("it is a database of another program");
    return m_permanentError = ERROR_BADDB;
  }
  const char* schema =
      "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
      " name TEXT NOT NULL COLLATE NOCASE, UNIQUE(parent, name));"
      "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL,"
      " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, name));"
      "CREATE INDEX vals_by_key ON vals(key);";
  if (!Exec(schema)) return fail(sqlite3_errcode(m_db));
  for (std::uintptr_t i = 0; i < kPredefinedCount; ++i) {
    std::string insert = "INSERT INTO keys(id, parent, name) VALUES (" + std::to_string(i + 1) + ", 0, '" +
                         kHiveNames[i] + "')";
    if (!Exec(insert.c_str())) return fail(sqlite3_errcode(m_db));
  }
  std::string stamp = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                      "; PRAGMA user_version=" + std::to_string(kSchemaVersion);
  if (!Exec(stamp.c_str())) return fail(sqlite3_errcode(m_db));
  if (!Exec("COMMIT")) return fail(sqlite3_errcode(m_db));
  return 0;
}

sqlite3_stmt* Store::Prepare(Sql id) {
  sqlite3_stmt*& slot = m_statements[static_cast<int>(id)];
  if (!slot && m_db) {
    if (sqlite3_prepare_v3(m_db, kSql[static_cast<int>(id)], -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) !=
        SQLITE_OK) {
      slot = nullptr;
    }
  }
  return slot;
}

LONG Store::MapError(int sqliteResult) {
  switch (sqliteResult & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return 0;
    case SQLITE_NOTADB:
      Report("it is not a settings store (not a database)");
      return ERROR_BADDB;
    case SQLITE_CORRUPT:
      Report("it is damaged");
      return ERROR_REGISTRY_CORRUPT;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_TIMEOUT;
    case SQLITE_NOMEM:
      return ERROR_OUTOFMEMORY;
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
      return ERROR_INVALID_PARAMETER;
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
      Report(std::string("input/output error: ") + sqlite3_errstr(sqliteResult));
      return ERROR_REGISTRY_IO_FAILED;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

LONG Store::BeginWrite() {
  if (LONG ready = Ready(); ready != 0) return ready;
  if (m_readOnly) return ERROR_ACCESS_DENIED;
  const std::string sql = m_depth == 0 ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT s" + std::to_string(m_depth);
  if (!Exec(sql.c_str())) return MapError(sqlite3_errcode(m_db));
  ++m_depth;
  return 0;
}

LONG Store::EndWrite(bool commit) {
  if (m_depth <= 0 || !m_db) return ERROR_INVALID_PARAMETER;
  --m_depth;
  if (m_depth == 0) {
    if (commit && Exec("COMMIT")) return 0;
    const int failure = commit ? sqlite3_errcode(m_db) : SQLITE_OK;
    Exec("ROLLBACK");
    return MapError(failure);
  }
  const std::string name = "s" + std::to_string(m_depth);
  if (commit && Exec(("RELEASE " + name).c_str())) return 0;
  const int failure = commit ? sqlite3_errcode(m_db) : SQLITE_OK;
  Exec(("ROLLBACK TO " + name + "; RELEASE " + name).c_str());
  return MapError(failure);
}

bool IsPredefined(HKEY key, int* hive) {
  for (int i = 0; i < static_cast<int>(kPredefinedCount); ++i) {
    if (key == &kRegHives[i]) {
      if (hive) *hive = i;
      return true;
    }
  }
  return false;
}

LONG Store::Resolve(HKEY key, OpenKey* out) const {
  int hive = 0;
  if (IsPredefined(key, &hive)) {
    out->id = hive + 1;  // the hive rows have ids 1..7
    out->access = KEY_ALL_ACCESS;
    return 0;
  }
  const auto value = reinterpret_cast<std::uintptr_t>(key);
  auto it = m_handles.find(value);
  if (it == m_handles.end()) return ERROR_INVALID_HANDLE;
  *out = it->second;
  return 0;
}

HKEY Store::AddHandle(const OpenKey& key) {
  const std::uintptr_t value = m_nextHandle++;
  m_handles.emplace(value, key);
  return reinterpret_cast<HKEY>(value);
}

bool Store::RemoveHandle(HKEY key) { return m_handles.erase(reinterpret_cast<std::uintptr_t>(key)) == 1; }

Statement::Statement(Store& store, Sql id) : m_stmt(store.Prepare(id)) {}

Statement::~Statement() {
  if (m_stmt) sqlite3_reset(m_stmt);
}

Statement& Statement::Bind(int index, std::int64_t value) {
  sqlite3_bind_int64(m_stmt, index, value);
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  // A null pointer would bind NULL, which equals no name; the empty name is the default value.
  sqlite3_bind_text(m_stmt, index, text.data() ? text.data() : "", static_cast<int>(text.size()), SQLITE_STATIC);
  return *this;
}

Statement& Statement::BindBlob(int index, const void* data, std::size_t size) {
  // A null pointer would bind NULL; the data column holds a (possibly empty) blob.
  static const char kEmpty = 0;
  sqlite3_bind_blob(m_stmt, index, size ? data : &kEmpty, static_cast<int>(size), SQLITE_STATIC);
  return *this;
}

int Statement::Step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE; }

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(m_stmt, column); }

std::string_view Statement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
  const int size = sqlite3_column_bytes(m_stmt, column);
  return text ? std::string_view(text, static_cast<std::size_t>(size)) : std::string_view();
}

const BYTE* Statement::Blob(int column, std::size_t* size) const {
  const auto* data = static_cast<const BYTE*>(sqlite3_column_blob(m_stmt, column));
  *size = static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column));
  return data;
}

}  // namespace platform::registry_detail
