/*
 * Implements registry calls in the Windows style on top of an SQLite store. A typical call locks
 * the store through Call, resolves the handle to a key id with its granted rights, then runs SQL
 * statements and maps their result to an error code. Changes that take several statements run
 * inside a WriteScope, and a return before its Commit keeps none of them. RegTransaction holds the
 * same recursive mutex from constructor to destructor, so calls made by its thread nest inside it
 * while other threads wait. Keys form a tree by parent id, where parent 0 marks a root.
 */
#include "platform/registry/Registry.h"

#include <cstring>
#include <vector>

#include <sqlite3.h>

#include "platform/registry/RegistryStore.h"

namespace platform {
namespace {

using registry_detail::OpenKey;
using registry_detail::Sql;
using registry_detail::Statement;
using registry_detail::Store;
using registry_detail::WriteScope;

// The limit as an int, to compare with the signed level counters below.
constexpr int kMaxDepth = static_cast<int>(kRegMaxKeyDepth);

// The store, locked for one call. Ready() is the store's state.
class Call {
 public:
  Call() : m_store(Store::Instance()), m_lock(m_store.Mutex()), m_ready(m_store.Ready()) {}
  Store& store() { return m_store; }
  LONG Ready() const { return m_ready; }
  // Resolves a handle and checks that it carries every right in `needed`.
  LONG Key(HKEY key, REGSAM needed, OpenKey* out) {
    // A store that is not ready answers with its own state before the handle is even looked at.
    if (m_ready != 0) return m_ready;
    if (LONG rc = m_store.Resolve(key, out); rc != 0) return rc;
    // All the needed bits must be present, not just one of them; a `needed` of 0 accepts any
    // handle that resolves.
    return (out->access & needed) == needed ? 0 : ERROR_ACCESS_DENIED;
  }

 private:
  // Members are initialised in the order declared here. The lock has to stand between the store
  // and m_ready, so that Ready() is read with the mutex held.
  Store& m_store;
  std::lock_guard<std::recursive_mutex> m_lock;
  LONG m_ready;
};

// Makes a null name and an empty one the same thing for the callers.
std::string_view NameOf(const char* name) { return name ? std::string_view(name) : std::string_view(); }

// Splits "a\b\\c" into its non-empty components; ERROR_INVALID_PARAMETER for an over-long one.
LONG SplitPath(const char* path, std::vector<std::string_view>* parts) {
  // The parts are views into `path`, so the caller's string must outlive them. Empty pieces are
  // dropped, so `\a\\b\` gives a and b, and a null or empty path gives no parts and succeeds.
  std::string_view rest = NameOf(path);
  while (!rest.empty()) {
    const std::size_t cut = rest.find('\\');
    std::string_view part = rest.substr(0, cut);
    if (part.size() > kRegMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    if (!part.empty()) parts->push_back(part);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return 0;
}

// How many levels `id` lies below its root (a root is 0). A chain longer than the limit (a
// store written before the limit held, or a damaged one) counts as too deep.
LONG KeyDepth(Store& store, std::int64_t id, int* depth) {
  // Climbs the parent links until a row has parent 0. For root\a\b, starting at b: level 0 finds
  // a, level 1 finds the root, level 2 finds 0, so the depth is 2. The bound also ends the climb
  // if damaged links form a circle.
  std::int64_t current = id;
  for (int levels = 0; levels <= kMaxDepth; ++levels) {
    Statement s(store, Sql::ParentAndName);
    s.Bind(1, current);
    const int rc = s.Step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? ERROR_KEY_DELETED : store.MapError(rc);
    current = s.Int(0);
    if (current == 0) {
      *depth = levels;
      return 0;
    }
  }
  return ERROR_INVALID_PARAMETER;
}

// Splits a path below `parent` and checks that its end lies within the depth limit.
LONG SplitPathBelow(Store& store, std::int64_t parent, const char* path, std::vector<std::string_view>* parts) {
  if (LONG rc = SplitPath(path, parts); rc != 0) return rc;
  // An empty path names the parent itself and adds no level, so nothing is climbed; whether that
  // key still exists is left to the caller.
  if (parts->empty()) return 0;
  // Refuses a hopeless path before any query is made.
  if (parts->size() > kRegMaxKeyDepth) return ERROR_INVALID_PARAMETER;
  int depth = 0;
  if (LONG rc = KeyDepth(store, parent, &depth); rc != 0) return rc;
  // A parent at depth 3 with the path `a\b` ends at depth 5, and it is this sum that must stay
  // within the limit.
  return depth + parts->size() > kRegMaxKeyDepth ? ERROR_INVALID_PARAMETER : 0;
}

bool KeyExists(Store& store, std::int64_t id) {
  Statement s(store, Sql::KeyExists);
  s.Bind(1, id);
  return s.Step() == SQLITE_ROW;
}

// The code for "not found below this key": the key itself may have been deleted meanwhile.
LONG Missing(Store& store, std::int64_t id, LONG notFound) {
  // Asked only after a lookup has failed, so the usual successful path costs no extra query.
  return KeyExists(store, id) ? notFound : ERROR_KEY_DELETED;
}

// The id of a direct child, 0 when there is none, negative on a store error.
std::int64_t FindChild(Store& store, std::int64_t parent, std::string_view name, int* error) {
  // A store error comes back through *error together with a result of 0. Callers therefore set
  // their variable to 0 first and test it before they take the 0 to mean that there is no such
  // child.
  Statement s(store, Sql::FindChild);
  s.Bind(1, parent).Bind(2, name);
  const int rc = s.Step();
  if (rc == SQLITE_ROW) return s.Int(0);
  if (rc != SQLITE_DONE) *error = rc;
  return 0;
}

// Walks parent\path down to an existing key.
LONG Walk(Store& store, std::int64_t parent, const char* path, std::int64_t* id) {
  std::vector<std::string_view> parts;
  if (LONG rc = SplitPathBelow(store, parent, path, &parts); rc != 0) return rc;
  std::int64_t current = parent;
  for (std::string_view part : parts) {
    int error = 0;
    const std::int64_t child = FindChild(store, current, part, &error);
    if (error) return store.MapError(error);
    // Asks about the key the walk began at, not the last one reached: a wrong path is "not found",
    // while a starting key that has vanished is "deleted".
    if (child == 0) return Missing(store, parent, ERROR_FILE_NOT_FOUND);
    current = child;
  }
  // With no parts no lookup has touched the key, so its existence must be checked here.
  if (parts.empty() && !KeyExists(store, parent)) return ERROR_KEY_DELETED;
  *id = current;
  return 0;
}

// Lets a read-only store refuse such rights when the handle is opened, rather than at the first
// write.
bool WantsWrite(REGSAM access) { return (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE)) != 0; }

LONG CopyOut(const BYTE* data, std::size_t size, BYTE* out, DWORD* capacity) {
  // A null `out` only asks for the size. Otherwise a value of 10 bytes with a capacity of 4 copies
  // nothing, sets the capacity to 10 and returns ERROR_MORE_DATA. Callers make sure that
  // `capacity` is there whenever `out` is.
  if (out) {
    if (size > *capacity) {
      *capacity = static_cast<DWORD>(size);
      return ERROR_MORE_DATA;
    }
    // SQLite gives a null pointer for an empty blob, which must not reach memcpy.
    if (size) std::memcpy(out, data, size);
  }
  if (capacity) *capacity = static_cast<DWORD>(size);
  return 0;
}

// On entry the length counts the terminator, on return it does not: "abc" needs room for 4 and
// reports 3. It reports 3 as well when the buffer is too small, so a caller adds one before trying
// again.
LONG CopyName(std::string_view name, char* out, DWORD* length) {
  if (!out || !length) return ERROR_INVALID_PARAMETER;
  if (name.size() + 1 > *length) {
    *length = static_cast<DWORD>(name.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = '\0';
  *length = static_cast<DWORD>(name.size());
  return 0;
}

// True when `key` is `ancestor` or lies below it.
LONG IsWithin(Store& store, std::int64_t key, std::int64_t ancestor, bool* within) {
  // Climbs from `key` towards the root; meeting `ancestor` on the way means inside, and arriving
  // at 0, above the root, means outside.
  std::int64_t current = key;
  for (int depth = 0; depth <= kMaxDepth; ++depth) {
    if (current == ancestor) {
      *within = true;
      return 0;
    }
    if (current == 0) {
      *within = false;
      return 0;
    }
    Statement s(store, Sql::ParentAndName);
    s.Bind(1, current);
    const int rc = s.Step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? ERROR_KEY_DELETED : store.MapError(rc);
    current = s.Int(0);
  }
  return ERROR_INVALID_PARAMETER;
}

// Copies the values and subkeys of `source` into `destination`, which lies `depth` levels deep;
// a copy that would reach past the depth limit fails (the caller's transaction keeps nothing).
LONG CopyKey(Store& store, std::int64_t source, std::int64_t destination, int depth) {
  {
    Statement copy(store, Sql::CopyValues);
    copy.Bind(1, source).Bind(2, destination);
    if (int rc = copy.Step(); rc != SQLITE_DONE) return store.MapError(rc);
  }
  // The children are read into memory before anything is inserted. SQLite leaves it open whether a
  // running SELECT sees rows added meanwhile, and the recursion below inserts into the same tree.
  // The names are copied because a row's text does not outlive its statement.
  std::vector<std::pair<std::int64_t, std::string>> children;
  {
    Statement list(store, Sql::Children);
    list.Bind(1, source);
    int rc;
    while ((rc = list.Step()) == SQLITE_ROW) children.emplace_back(list.Int(0), std::string(list.Text(1)));
    if (rc != SQLITE_DONE) return store.MapError(rc);
  }
  // A destination at the limit may still receive values, just no subkeys.
  if (!children.empty() && depth + 1 > kMaxDepth) return ERROR_INVALID_PARAMETER;
  for (const auto& [childId, name] : children) {
    int error = 0;
    std::int64_t target = FindChild(store, destination, name, &error);
    if (error) return store.MapError(error);
    // A child that is already there is reused, so the copy merges into the destination instead of
    // replacing it.
    if (target == 0) {
      Statement insert(store, Sql::InsertKey);
      insert.Bind(1, destination).Bind(2, name);
      if (int rc = insert.Step(); rc != SQLITE_DONE) return store.MapError(rc);
      // Must be read before another insert on this connection, such as one made by the recursion,
      // changes it.
      target = sqlite3_last_insert_rowid(store.Db());
    }
    if (LONG rc = CopyKey(store, childId, target, depth + 1); rc != 0) return rc;
  }
  return 0;
}

}  // namespace

LONG RegOpenKey(HKEY parent, const char* subKey, REGSAM access, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Call call;
  OpenKey base;
  // The parent needs no particular right here; the new handle carries those asked for in `access`.
  if (LONG rc = call.Key(parent, 0, &base); rc != 0) return rc;
  if (WantsWrite(access) && call.store().ReadOnly()) return ERROR_ACCESS_DENIED;
  std::int64_t id = 0;
  // An empty subKey gives a further handle to the same key, with its own rights.
  if (LONG rc = Walk(call.store(), base.id, subKey, &id); rc != 0) return rc;
  *result = call.store().AddHandle(OpenKey{id, access});
  return 0;
}

LONG RegCreateKey(HKEY parent, const char* subKey, DWORD /*options*/, REGSAM access, HKEY* result,
                  DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Call call;
  Store& store = call.store();
  OpenKey base;
  if (LONG rc = call.Key(parent, 0, &base); rc != 0) return rc;
  if (WantsWrite(access) && store.ReadOnly()) return ERROR_ACCESS_DENIED;
  std::vector<std::string_view> parts;
  if (LONG rc = SplitPathBelow(store, base.id, subKey, &parts); rc != 0) return rc;

  WriteScope scope(store);
  if (scope.Status() != 0) return scope.Status();
  // For an empty path the loop below does nothing, so only this check notices a key deleted
  // meanwhile.
  if (!KeyExists(store, base.id)) return ERROR_KEY_DELETED;
  std::int64_t current = base.id;
  bool created = false;
  for (std::string_view part : parts) {
    int error = 0;
    std::int64_t child = FindChild(store, current, part, &error);
    if (error) return store.MapError(error);
    if (child == 0) {
      // The right matters only at the first missing component. For `a\b\c` with only `a` present,
      // b is tested and inserted, and c then lies below a key made by this call and is not tested
      // again. A path that exists in full opens without the right.
      if (!created && !(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      Statement insert(store, Sql::InsertKey);
      insert.Bind(1, current).Bind(2, part);
      if (int rc = insert.Step(); rc != SQLITE_DONE) return store.MapError(rc);
      child = sqlite3_last_insert_rowid(store.Db());
      created = true;
    }
    current = child;
  }
  // The handle is added only after the commit, so a failed one hands out no handle to keys that
  // were not kept.
  if (LONG rc = scope.Commit(); rc != 0) return rc;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = store.AddHandle(OpenKey{current, access});
  return 0;
}

LONG RegCloseKey(HKEY key) {
  // Predefined keys are not closed: the call succeeds and changes nothing.
  if (registry_detail::IsPredefined(key, nullptr)) return 0;
  Store& store = Store::Instance();
  // Takes the mutex directly instead of through Call, so a handle can be closed even when the
  // store is not ready.
  std::lock_guard<std::recursive_mutex> lock(store.Mutex());
  return store.RemoveHandle(key) ? 0 : ERROR_INVALID_HANDLE;
}

LONG RegQueryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  const std::string_view valueName = NameOf(name);
  if (valueName.size() > kRegMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  Call call;
  OpenKey k;
  if (LONG rc = call.Key(key, KEY_QUERY_VALUE, &k); rc != 0) return rc;
  Statement s(call.store(), Sql::QueryValue);
  s.Bind(1, k.id).Bind(2, valueName);
  const int rc = s.Step();
  if (rc == SQLITE_ROW) {
    // Set before the copy, so the caller learns the type even when the buffer turns out too small
    // or only the size was asked for.
    if (type) *type = static_cast<DWORD>(s.Int(0));
    std::size_t bytes = 0;
    const BYTE* blob = s.Blob(1, &bytes);
    return CopyOut(blob, bytes, data, size);
  }
  if (rc != SQLITE_DONE) return call.store().MapError(rc);
  return Missing(call.store(), k.id, ERROR_FILE_NOT_FOUND);
}

LONG RegSetValue(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size) {
  const std::string_view valueName = NameOf(name);
  // Null data is accepted only with a size of 0, which stores an empty value.
  if (valueName.size() > kRegMaxValueNameLength || size > kRegMaxValueDataSize || (!data && size)) {
    return ERROR_INVALID_PARAMETER;
  }
  Call call;
  OpenKey k;
  if (LONG rc = call.Key(key, KEY_SET_VALUE, &k); rc != 0) return rc;
  Statement s(call.store(), Sql::SetValue);
  s.Bind(1, k.id).Bind(2, valueName).Bind(3, static_cast<std::int64_t>(type)).BindBlob(4, data, size);
  const int rc = s.Step();
  if (rc != SQLITE_DONE) return call.store().MapError(rc);
  // The statement can succeed without touching a row, and that is how a key deleted behind the
  // handle shows up. The count belongs to the latest change on the connection, so nothing may run
  // in between.
  return sqlite3_changes(call.store().Db()) == 0 ? ERROR_KEY_DELETED : 0;
}

LONG RegDeleteValue(HKEY key, const char* name) {
  const std::string_view valueName = NameOf(name);
  if (valueName.size() > kRegMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  Call call;
  OpenKey k;
  if (LONG rc = call.Key(key, KEY_SET_VALUE, &k); rc != 0) return rc;
  Statement s(call.store(), Sql::DeleteValue);
  s.Bind(1, k.id).Bind(2, valueName);
  const int rc = s.Step();
  if (rc != SQLITE_DONE) return call.store().MapError(rc);
  // No row removed means either that the value was absent or that the key itself is gone.
  if (sqlite3_changes(call.store().Db()) == 0) return Missing(call.store(), k.id, ERROR_FILE_NOT_FOUND);
  return 0;
}

LONG RegDeleteKey(HKEY parent, const char* subKey) {
  std::vector<std::string_view> parts;
  if (LONG rc = SplitPath(subKey, &parts); rc != 0) return rc;
  // An empty path would name the handle's own key, which this call does not delete.
  if (parts.empty()) return ERROR_INVALID_PARAMETER;
  Call call;
  Store& store = call.store();
  OpenKey base;
  if (LONG rc = call.Key(parent, 0, &base); rc != 0) return rc;
  WriteScope scope(store);
  if (scope.Status() != 0) return scope.Status();
  std::int64_t id = 0;
  if (LONG rc = Walk(store, base.id, subKey, &id); rc != 0) return rc;
  {
    // Only a key without subkeys may go; RegDeleteTree is the call for a whole branch. The check
    // runs in the same write scope as the deletion.
    Statement children(store, Sql::HasChildren);
    children.Bind(1, id);
    const int rc = children.Step();
    if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
    if (rc != SQLITE_DONE) return store.MapError(rc);
  }
  // Values and key row go in one scope, so a failure in the second statement also brings the
  // values back.
  for (Sql sql : {Sql::DeleteKeyValues, Sql::DeleteKeyRow}) {
    Statement s(store, sql);
    s.Bind(1, id);
    if (int rc = s.Step(); rc != SQLITE_DONE) return store.MapError(rc);
  }
  return scope.Commit();
}

LONG RegDeleteTree(HKEY parent, const char* subKey) {
  std::vector<std::string_view> parts;
  if (LONG rc = SplitPath(subKey, &parts); rc != 0) return rc;
  Call call;
  Store& store = call.store();
  OpenKey base;
  // Emptying a key through its own handle changes it; deleting a subkey is checked by the store.
  if (LONG rc = call.Key(parent, parts.empty() ? KEY_SET_VALUE : 0, &base); rc != 0) return rc;
  WriteScope scope(store);
  if (scope.Status() != 0) return scope.Status();
  std::int64_t id = 0;
  if (LONG rc = Walk(store, base.id, subKey, &id); rc != 0) return rc;
  {
    // This statement gets only the top id and finds the branch through the key rows, so it has to
    // run before those are deleted.
    Statement values(store, Sql::DeleteTreeValues);
    values.Bind(1, id);
    if (int rc = values.Step(); rc != SQLITE_DONE) return store.MapError(rc);
  }
  {
    Statement keys(store, Sql::DeleteTreeKeys);
    // The second parameter is the key to spare. With an empty path it is the key itself, which is
    // emptied but stays; 0 is no key's id, so otherwise the top goes as well.
    keys.Bind(1, id).Bind(2, parts.empty() ? id : std::int64_t{0});
    if (int rc = keys.Step(); rc != SQLITE_DONE) return store.MapError(rc);
  }
  return scope.Commit();
}

LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD* nameLength) {
  if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
  Call call;
  OpenKey k;
  if (LONG rc = call.Key(key, KEY_ENUMERATE_SUB_KEYS, &k); rc != 0) return rc;
  // Each call queries afresh and keeps no cursor, so adding or deleting subkeys between calls can
  // shift what an index refers to.
  Statement s(call.store(), Sql::EnumKey);
  s.Bind(1, k.id).Bind(2, static_cast<std::int64_t>(index));
  const int rc = s.Step();
  if (rc == SQLITE_ROW) return CopyName(s.Text(0), name, nameLength);
  if (rc != SQLITE_DONE) return call.store().MapError(rc);
  return Missing(call.store(), k.id, ERROR_NO_MORE_ITEMS);
}

LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD* type, BYTE* data,
                  DWORD* dataSize) {
  if (!name || !nameLength || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  Call call;
  OpenKey k;
  if (LONG rc = call.Key(key, KEY_QUERY_VALUE, &k); rc != 0) return rc;
  Statement s(call.store(), Sql::EnumValue);
  s.Bind(1, k.id).Bind(2, static_cast<std::int64_t>(index));
  const int rc = s.Step();
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE) return call.store().MapError(rc);
    return Missing(call.store(), k.id, ERROR_NO_MORE_ITEMS);
  }
  // The blob and the name point into the current row of the statement, so both must be used before
  // it steps again or ends.
  std::size_t bytes = 0;
  const BYTE* blob = s.Blob(2, &bytes);
  const std::string_view valueName = s.Text(0);
  // Both buffers are checked before either is filled, so a caller never gets a name without its
  // data.
  if (valueName.size() + 1 > *nameLength || (data && bytes > *dataSize)) {
    // Report both needed sizes; write nothing.
    if (valueName.size() + 1 > *nameLength) *nameLength = static_cast<DWORD>(valueName.size());
    if (dataSize) *dataSize = static_cast<DWORD>(bytes);
    return ERROR_MORE_DATA;
  }
  // The room was checked above, so this cannot fail and its result is not needed.
  CopyName(valueName, name, nameLength);
  if (type) *type = static_cast<DWORD>(s.Int(1));
  return CopyOut(blob, bytes, data, dataSize);
}

LONG RegQueryInfoKey(HKEY key, RegKeyInfo* info) {
  Call call;
  OpenKey k;
  if (LONG rc = call.Key(key, info ? KEY_QUERY_VALUE : 0, &k); rc != 0) return rc;
  Store& store = call.store();
  // A null `info` turns the call into a test for existence, for which no right is required.
  if (!info) return KeyExists(store, k.id) ? 0 : ERROR_KEY_DELETED;
  // Filled locally first, so the caller's structure stays unchanged if a later step fails.
  RegKeyInfo result;
  {
    Statement s(store, Sql::InfoKeys);
    s.Bind(1, k.id);
    // A counting query returns a row even when it counts nothing, so a result without one is an
    // error and not an empty key.
    if (int rc = s.Step(); rc != SQLITE_ROW) return store.MapError(rc);
    result.subKeys = static_cast<DWORD>(s.Int(0));
    result.maxSubKeyLength = static_cast<DWORD>(s.Int(1));
  }
  {
    Statement s(store, Sql::InfoValues);
    s.Bind(1, k.id);
    if (int rc = s.Step(); rc != SQLITE_ROW) return store.MapError(rc);
    result.values = static_cast<DWORD>(s.Int(0));
    result.maxValueNameLength = static_cast<DWORD>(s.Int(1));
    result.maxValueDataSize = static_cast<DWORD>(s.Int(2));
  }
  // Counting nothing may also mean that the key is gone.
  if (result.subKeys == 0 && result.values == 0 && !KeyExists(store, k.id)) return ERROR_KEY_DELETED;
  *info = result;
  return 0;
}

LONG RegCopyTree(HKEY source, const char* subKey, HKEY destination) {
  Call call;
  Store& store = call.store();
  OpenKey from, to;
  if (LONG rc = call.Key(source, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, &from); rc != 0) return rc;
  if (LONG rc = call.Key(destination, KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &to); rc != 0) return rc;
  WriteScope scope(store);
  if (scope.Status() != 0) return scope.Status();
  std::int64_t top = 0;
  if (LONG rc = Walk(store, from.id, subKey, &top); rc != 0) return rc;
  bool within = false;
  if (LONG rc = IsWithin(store, to.id, top, &within); rc != 0) return rc;
  // Copying into itself would copy its own copies without end.
  if (within) return ERROR_INVALID_PARAMETER;
  // CopyKey counts levels from the real depth of the destination: below one at depth 3, the
  // source's subkeys land at 4 and theirs at 5.
  int depth = 0;
  if (LONG rc = KeyDepth(store, to.id, &depth); rc != 0) return rc;
  if (LONG rc = CopyKey(store, top, to.id, depth); rc != 0) return rc;
  return scope.Commit();
}

namespace {

// Runs `sql` bound to the key's id and hands each row to `row` until it returns false.
template <typename Row>
LONG ForEachRow(HKEY key, REGSAM needed, Sql sql, Row row) {
  // The lock is held for the whole loop, so the visitor runs under it. The mutex is recursive, so
  // the visitor may make registry calls on this thread, but other threads wait until it is
  // finished.
  Call call;
  OpenKey k;
  if (LONG rc = call.Key(key, needed, &k); rc != 0) return rc;
  // Without this a deleted key would look like one that has no rows.
  if (!KeyExists(call.store(), k.id)) return ERROR_KEY_DELETED;
  Statement s(call.store(), sql);
  s.Bind(1, k.id);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    // Stopping early is the visitor's choice and counts as success.
    if (!row(s)) return 0;
  }
  return rc == SQLITE_DONE ? 0 : call.store().MapError(rc);
}

}  // namespace

LONG RegForEachValue(HKEY key, const std::function<bool(std::string_view, DWORD, std::string_view)>& visit) {
  // The views given to the visitor point into the current row, so it must copy what it wants to
  // keep.
  return ForEachRow(key, KEY_QUERY_VALUE, Sql::AllValues, [&](const Statement& s) {
    std::size_t bytes = 0;
    const BYTE* blob = s.Blob(2, &bytes);
    return visit(s.Text(0), static_cast<DWORD>(s.Int(1)), std::string_view(reinterpret_cast<const char*>(blob), bytes));
  });
}

LONG RegForEachSubkey(HKEY key, const std::function<bool(std::string_view)>& visit) {
  return ForEachRow(key, KEY_ENUMERATE_SUB_KEYS, Sql::Children, [&](const Statement& s) { return visit(s.Text(1)); });
}

LONG RegGetKeyPath(HKEY key, std::string* path) {
  if (!path) return ERROR_INVALID_PARAMETER;
  Call call;
  OpenKey k;
  if (LONG rc = call.Key(key, 0, &k); rc != 0) return rc;
  std::vector<std::string> names;
  // Names are gathered from the key upwards, the root's own included, then joined in reverse: c,
  // b, root becomes `root\b\c`.
  std::int64_t current = k.id;
  for (int depth = 0; current != 0; ++depth) {
    if (depth > kMaxDepth) return ERROR_INVALID_PARAMETER;
    Statement s(call.store(), Sql::ParentAndName);
    s.Bind(1, current);
    const int rc = s.Step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? ERROR_KEY_DELETED : call.store().MapError(rc);
    names.emplace_back(s.Text(1));
    current = s.Int(0);
  }
  // The caller's string is touched only once the whole climb has succeeded.
  path->clear();
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path->empty()) path->push_back('\\');
    path->append(*it);
  }
  return 0;
}

RegTransaction::RegTransaction() {
  Store& store = Store::Instance();
  store.Mutex().lock();  // held until the destructor: other threads wait for this transaction
  m_status = store.BeginWrite();
  // Remembers the nesting level, so that this object ends only its own level. While an inner
  // transaction is still open the store's depth differs, and neither Commit nor the destructor
  // ends anything.
  m_depth = store.Depth();
}

RegTransaction::~RegTransaction() {
  Store& store = Store::Instance();
  if (m_status == 0 && !m_done && store.Depth() == m_depth) store.EndWrite(false);
  // Unlocked whatever the status, as the constructor locks even when BeginWrite fails. A recursive
  // mutex must be released by the thread that took it, so the object has to be destroyed on the
  // thread that made it.
  store.Mutex().unlock();
}

LONG RegTransaction::Commit() {
  if (m_status != 0) return m_status;
  // A transaction can be committed once; a second call is an error and leaves the store alone.
  if (m_done) return ERROR_INVALID_PARAMETER;
  m_done = true;
  Store& store = Store::Instance();
  if (store.Depth() != m_depth) return ERROR_INVALID_PARAMETER;
  return store.EndWrite(true);
}

std::string RegStorePath() {
  Store& store = Store::Instance();
  // Does not look at Ready(), so the path can be had, for a message say, even when the store is
  // not ready.
  std::lock_guard<std::recursive_mutex> lock(store.Mutex());
  return store.Path();
}

}  // namespace platform
