// A string read and a DWORD write through CRegKeyEntry (and a read through CRegKeyTree),
// against the same lookup done with a prepared SQLite statement on the same database ("peer").
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sqlite3.h>
#include <unistd.h>

#include "common/RegKeyEntry.h"
#include "common/RegKeyTree.h"

namespace {

using namespace platform;

// Store creates this key and Peer walks the same path part by part, so both must use the one
// constant.
const char kManager[] = "Software\\Quorvex, Inc.\\Tamrel\\3.5\\Manager";
const char kText[] = "C:\\Tamrel\\webcast\\index.html";

// One store per run in a temporary folder, filled once.
struct Store {
  // The environment variable is set before the first registry call, so that the entries below land
  // in this run's own file, the one Peer later opens through `path`.
  Store() {
    char tmpl[] = "/tmp/tamrel-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    path = dir + "/registry.db";
    ::setenv("TAMREL_REGISTRY", path.c_str(), 1);
    CRegKeyEntry entry;
    // The calls are chained, so the first non-zero result ends the run before a benchmark can
    // measure a half-filled store.
    if (entry.Create(HKEY_LOCAL_MACHINE, kManager, 0, KEY_ALL_ACCESS) != 0 || entry.SetString("Page", kText) != 0 ||
        entry.SetDword("Counter", 0) != 0) {
      std::abort();
    }
    // Some neighbours, so the lookups do not run on a nearly empty table.
    for (int i = 0; i < 200; ++i) {
      // With ten values in each of the 200 keys, this adds 2000 rows around the two being
      // measured.
      CRegKeyEntry other;
      other.Create(HKEY_LOCAL_MACHINE, ("Software\\Quorvex, Inc.\\Tamrel\\3.5\\Key" + std::to_string(i)).c_str(), 0,
                   KEY_ALL_ACCESS);
      for (int v = 0; v < 10; ++v) other.SetDword(("Value" + std::to_string(v)).c_str(), static_cast<DWORD>(v));
    }
  }
  ~Store() { std::filesystem::remove_all(dir); }
  std::string dir;
  std::string path;
};

// Built on the first call and removed at program exit. Each benchmark calls this first, so any one
// of them can run alone under a filter.
Store& TheStore() {
  static Store store;
  return store;
}

// The peer: its own connection, the row id of the key found once, one prepared statement.
struct Peer {
  // Needs a filled store, because the walk below aborts on a key that is not there. The lookup of
  // the key id and the preparing of `sql` both happen here, outside the timed loop.
  explicit Peer(const char* sql) {
    if (sqlite3_open_v2(TheStore().path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
    // Waits up to ten seconds for a lock held by another connection instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 10000);
    // This setting belongs to the connection, not to the database file, so it has to be made here
    // as well.
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* find = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2", -1, &find, nullptr);
    key = 3;  // HKEY_LOCAL_MACHINE
    std::string rest = kManager;
    // Each round goes one level down: "Software" is looked up under parent 3, and the id found
    // becomes the parent for the next part.
    while (!rest.empty()) {
      const std::size_t cut = rest.find('\\');
      // For the last part `cut` is npos, so substr takes all that remains and `rest` becomes
      // empty, which ends the loop.
      const std::string part = rest.substr(0, cut);
      rest = cut == std::string::npos ? "" : rest.substr(cut + 1);
      sqlite3_bind_int64(find, 1, key);
      sqlite3_bind_text(find, 2, part.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(find) != SQLITE_ROW) std::abort();
      key = sqlite3_column_int64(find, 0);
      // A statement that has been stepped must be reset before new values can be bound to it.
      sqlite3_reset(find);
    }
    sqlite3_finalize(find);
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) std::abort();
  }
  // The statement goes first, as sqlite3_close refuses to close a connection that still has
  // unfinalized statements.
  ~Peer() {
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_int64 key = 0;
};

void ReadStringEntry(benchmark::State& state) {
  TheStore();
  CRegKeyEntry entry;
  if (entry.Open(HKEY_LOCAL_MACHINE, kManager, KEY_READ) != 0) std::abort();
  char buffer[256];
  for (auto _ : state) {
    if (entry.QueryStringBuffer("Page", buffer, sizeof buffer, nullptr) != 0) std::abort();
    benchmark::DoNotOptimize(buffer);
  }
}

void ReadStringTree(benchmark::State& state) {
  TheStore();
  CRegKeyTree tree;
  // Opens the parent of the Manager key, so each timed read also names the subkey, unlike the read
  // through CRegKeyEntry.
  if (!tree.OpenRoot("Software\\Quorvex, Inc.\\Tamrel\\3.5", KEY_READ)) std::abort();
  char buffer[256];
  for (auto _ : state) {
    if (tree.GetStringBuffer("Manager", "Page", buffer, sizeof buffer, nullptr) != 0) std::abort();
    benchmark::DoNotOptimize(buffer);
  }
}

void ReadStringPeer(benchmark::State& state) {
  TheStore();
  Peer peer("SELECT type, data FROM vals WHERE key = ?1 AND name = ?2");
  char buffer[256];
  for (auto _ : state) {
    sqlite3_bind_int64(peer.stmt, 1, peer.key);
    // The length 4 leaves out the terminating null. SQLITE_STATIC avoids a copy, which is fine for
    // a literal that outlives the statement.
    sqlite3_bind_text(peer.stmt, 2, "Page", 4, SQLITE_STATIC);
    if (sqlite3_step(peer.stmt) != SQLITE_ROW || sqlite3_column_int(peer.stmt, 0) != REG_SZ) std::abort();
    const int size = sqlite3_column_bytes(peer.stmt, 1);
    if (size > static_cast<int>(sizeof buffer)) std::abort();
    // The copy has to come before the reset, since the blob pointer is valid only while the
    // statement stands on this row.
    std::memcpy(buffer, sqlite3_column_blob(peer.stmt, 1), static_cast<std::size_t>(size));
    sqlite3_reset(peer.stmt);
    benchmark::DoNotOptimize(buffer);
  }
}

void WriteDwordEntry(benchmark::State& state) {
  TheStore();
  CRegKeyEntry entry;
  if (entry.Open(HKEY_LOCAL_MACHINE, kManager, KEY_ALL_ACCESS) != 0) std::abort();
  DWORD value = 0;
  for (auto _ : state) {
    // Counting up first makes each write store a value different from the one before, starting at
    // 1.
    if (entry.SetDword("Counter", ++value) != 0) std::abort();
  }
}

void WriteDwordPeer(benchmark::State& state) {
  TheStore();
  // Store has already created "Counter", so the insert meets the existing row and takes the update
  // branch.
  Peer peer(
      "INSERT INTO vals(key, name, type, data) VALUES (?1, ?2, 4, ?3) "
      "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
  DWORD value = 0;
  for (auto _ : state) {
    ++value;
    // Lowest byte first, whatever the machine's own order: 258 becomes 2, 1, 0, 0.
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    sqlite3_bind_int64(peer.stmt, 1, peer.key);
    sqlite3_bind_text(peer.stmt, 2, "Counter", 7, SQLITE_STATIC);
    // SQLite keeps only the pointer here, so `bytes` must stay alive until the step below has run.
    sqlite3_bind_blob(peer.stmt, 3, bytes, 4, SQLITE_STATIC);
    // No transaction is opened around the loop, so each step commits by itself and the commit is
    // part of the measured time.
    if (sqlite3_step(peer.stmt) != SQLITE_DONE) std::abort();
    sqlite3_reset(peer.stmt);
  }
}

}  // namespace

BENCHMARK(ReadStringEntry)->Name("RegReadString/CRegKeyEntry");
BENCHMARK(ReadStringTree)->Name("RegReadString/CRegKeyTree");
BENCHMARK(ReadStringPeer)->Name("RegReadString/peer");
BENCHMARK(WriteDwordEntry)->Name("RegWriteDword/CRegKeyEntry");
BENCHMARK(WriteDwordPeer)->Name("RegWriteDword/peer");
