#include "platform/kernel/ObjectTable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/base/PercentEncoding.h"
#include "platform/kernel/RuntimeDir.h"

namespace platform::detail {
namespace {

constexpr auto kNamespaceLockWait = std::chrono::seconds(10);
constexpr int kSweepEntries = 4096;

LONG ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    default: return ERROR_ACCESS_DENIED;
  }
}

std::uint64_t Fnv1a64(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string KernelDir() {
  std::string runtime = RuntimeDir();
  if (runtime.empty()) return {};
  std::string dir = runtime + "/kobj";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
  return dir;
}

// The namespace-wide creation lock: flock(LOCK_EX) on <dir>/.lock, polled so that a stopped
// holder cannot hang us; a killed holder's lock goes with it.
class NamespaceLock {
 public:
  explicit NamespaceLock(const std::string& dir) {
    m_fd = ::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kNamespaceLockWait;
    auto pause = std::chrono::microseconds(50);
    for (;;) {
      if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_locked = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      if (std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
  }
  ~NamespaceLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
  }
  NamespaceLock(const NamespaceLock&) = delete;
  NamespaceLock& operator=(const NamespaceLock&) = delete;
  explicit operator bool() const { return m_locked; }

 private:
  int m_fd = -1;
  bool m_locked = false;
};

// For robust mutexes the futex word holds the owner's thread id (the kernel's robust-futex
// ABI); a dead owner's id is cleared by the kernel, so a non-zero id names a live thread.
bool OwnedByLiveThreadHere(const SharedObject& object) {
  const int word = __atomic_load_n(&object.Header().mutex.mutex.__data.__lock, __ATOMIC_ACQUIRE);
  const pid_t tid = word & FUTEX_TID_MASK;
  if (tid == 0) return false;
  if (tid == ::gettid()) return true;
  return ::syscall(SYS_tgkill, ::getpid(), tid, 0) == 0;
}

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  explicit operator bool() const { return m_fd >= 0; }
  int Get() const { return m_fd; }
  int Release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

ObjectHeader* MapHeader(int fd) {
  void* base = ::mmap(nullptr, kHeaderPage, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return base == MAP_FAILED ? nullptr : static_cast<ObjectHeader*>(base);
}

// Sizes a fresh file and fills its header. The file is ours alone while this runs.
LONG InitialiseFile(int fd, ObjectKind kind, std::string_view name, std::uint64_t dataSize,
                    const ObjectInit& init, ObjectHeader** header) {
  const std::uint64_t total = kHeaderPage + (kind == ObjectKind::Mapping ? dataSize : 0);
  if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(total)) != 0) return ErrorFromErrno(errno);
  // Reserve the bytes now: a full file system must fail here, not as SIGBUS on a later write.
  if (const int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(total)); rc != 0 && rc != EOPNOTSUPP) {
    return ErrorFromErrno(rc);
  }
  ObjectHeader* h = MapHeader(fd);
  if (!h) return ErrorFromErrno(errno);
  h->layoutVersion = kLayoutVersion;
  h->kind = static_cast<std::uint32_t>(kind);
  h->nameLength = static_cast<std::uint32_t>(name.size());
  if (!name.empty()) std::memcpy(h->name, name.data(), name.size());
  h->dataSize = kind == ObjectKind::Mapping ? dataSize : 0;
  if (init) init(*h);
  h->magic.store(kObjectMagic, std::memory_order_release);
  *header = h;
  return ERROR_SUCCESS;
}

// Checks the header of a live object before anything in it is trusted.
LONG ValidateHeader(const ObjectHeader& h, ObjectKind kind, std::string_view name, off_t fileSize) {
  if (h.magic.load(std::memory_order_acquire) != kObjectMagic || h.layoutVersion != kLayoutVersion) {
    return ERROR_INVALID_HANDLE;
  }
  if (h.kind != static_cast<std::uint32_t>(kind)) return ERROR_INVALID_HANDLE;
  if (h.nameLength != name.size() || (!name.empty() && std::memcmp(h.name, name.data(), name.size()) != 0)) {
    return ERROR_INVALID_HANDLE;
  }
  if (kind == ObjectKind::Mapping) {
    if (h.dataSize == 0 || h.dataSize > kMaxMappingSize) return ERROR_INVALID_HANDLE;
    if (static_cast<std::uint64_t>(fileSize) < kHeaderPage + h.dataSize) return ERROR_INVALID_HANDLE;
  }
  return ERROR_SUCCESS;
}

}  // namespace

class ObjectTable {
 public:
  static ObjectTable& Instance() {
    // Never destroyed: handles in static objects may close after exit handlers have run.
    static ObjectTable* table = new ObjectTable;
    return *table;
  }

  ObjectResult Create(ObjectKind kind, std::string_view name, std::uint64_t dataSize, const ObjectInit& init) {
    if (name.empty()) return CreateUnnamed(kind, dataSize, init);
    return Attach(kind, name, /*create=*/true, dataSize, init);
  }

  ObjectResult Open(ObjectKind kind, std::string_view name) {
    if (name.empty()) return {nullptr, ERROR_INVALID_NAME, false};
    return Attach(kind, name, /*create=*/false, 0, nullptr);
  }

  void AddRef(SharedObject* object) {
    std::lock_guard lock(m_mutex);
    ++object->m_refs;
  }

  void Release(SharedObject* object) {
    std::lock_guard lock(m_mutex);
    if (--object->m_refs > 0) return;
    if (object->m_kind == ObjectKind::Mutex && OwnedByLiveThreadHere(*object)) {
      if (!object->m_pinned) m_pinned.push_back(object);
      object->m_pinned = true;
      return;
    }
    CloseLocked(object);
    SweepPinnedLocked();
  }

 private:
  ObjectResult CreateUnnamed(ObjectKind kind, std::uint64_t dataSize, const ObjectInit& init) {
    const int fd = ::memfd_create("tamrel-object", MFD_CLOEXEC);
    if (fd < 0) return {nullptr, ErrorFromErrno(errno), false};
    ObjectHeader* header = nullptr;
    if (const LONG rc = InitialiseFile(fd, kind, {}, dataSize, init, &header); rc != ERROR_SUCCESS) {
      ::close(fd);
      return {nullptr, rc, false};
    }
    auto* object = new SharedObject;
    object->m_kind = kind;
    object->m_header = header;
    object->m_fd = fd;
    object->m_dataSize = header->dataSize;
    object->m_refs = 1;
    return {object, ERROR_SUCCESS, false};
  }

  ObjectResult Attach(ObjectKind kind, std::string_view name, bool create, std::uint64_t dataSize,
                      const ObjectInit& init) {
    if (name.size() > kMaxObjectName) return {nullptr, ERROR_FILENAME_EXCED_RANGE, false};
    std::lock_guard lock(m_mutex);
    SweepPinnedLocked();
    const std::string dir = KernelDir();
    if (dir.empty()) return {nullptr, ERROR_PATH_NOT_FOUND, false};
    NamespaceLock nsLock(dir);
    if (!nsLock) return {nullptr, ERROR_TIMEOUT, false};
    if (!m_swept) {
      m_swept = true;
      SweepDeadFiles(dir);
    }

    const std::string path = dir + "/" + ObjectFileName(name);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600));
    if (!fd) return {nullptr, ErrorFromErrno(errno), false};
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      return {nullptr, ERROR_ACCESS_DENIED, false};
    }
    if (auto it = m_open.find({st.st_dev, st.st_ino}); it != m_open.end()) {
      SharedObject* object = it->second;
      const LONG rc = ValidateHeader(object->Header(), kind, name, st.st_size);
      if (rc != ERROR_SUCCESS) return {nullptr, rc, false};
      Unpin(object);
      ++object->m_refs;
      return {object, ERROR_SUCCESS, true};
    }

    ObjectHeader* header = nullptr;
    bool existed = false;
    if (const LONG rc = Claim(fd.Get(), path, kind, name, create, dataSize, init, &header, &existed);
        rc != ERROR_SUCCESS) {
      return {nullptr, rc, false};
    }
    auto* object = new SharedObject;
    object->m_kind = kind;
    object->m_header = header;
    object->m_fd = fd.Release();
    object->m_dev = st.st_dev;
    object->m_ino = st.st_ino;
    object->m_path = path;
    object->m_dataSize = header->dataSize;
    object->m_refs = 1;
    m_open[{st.st_dev, st.st_ino}] = object;
    return {object, ERROR_SUCCESS, existed};
  }

  // With the namespace locked: initialises the file of a name that no live process holds, or
  // maps and checks the live object. On success `fd` holds LOCK_SH and *header is mapped.
  static LONG Claim(int fd, const std::string& path, ObjectKind kind, std::string_view name, bool create,
                    std::uint64_t dataSize, const ObjectInit& init, ObjectHeader** header, bool* existed) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // No live process holds this file: what it holds is left over from dead holders.
      const LONG rc = create ? InitialiseFile(fd, kind, name, dataSize, init, header) : ERROR_FILE_NOT_FOUND;
      if (rc != ERROR_SUCCESS) {
        ::unlink(path.c_str());
        return rc;
      }
      *existed = false;
    } else if (errno == EWOULDBLOCK) {
      *existed = true;
    } else {
      return ErrorFromErrno(errno);
    }
    // Converting EX to SH is not atomic, which is safe here: every exclusive attempt on object
    // files happens under the namespace lock we hold.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
      const LONG rc = ErrorFromErrno(errno);
      if (*header) ::munmap(*header, kHeaderPage);
      *header = nullptr;
      return rc;
    }
    if (!*existed) return ERROR_SUCCESS;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < kHeaderPage || !(*header = MapHeader(fd))) {
      return ERROR_INVALID_HANDLE;
    }
    if (const LONG rc = ValidateHeader(**header, kind, name, st.st_size); rc != ERROR_SUCCESS) {
      ::munmap(*header, kHeaderPage);
      *header = nullptr;
      return rc;
    }
    return ERROR_SUCCESS;
  }

  // With the namespace locked, once per process: killed holders leave their objects' files (a
  // frame channel's mapping of each killed capture program, its generation in the name); a file
  // that no live process holds (its exclusive lock free: every holder keeps a shared one) is
  // removed. Bounded, like the bus's sweep: a folder of more entries is swept over several starts.
  static void SweepDeadFiles(const std::string& dir) {
    DIR* folder = ::opendir(dir.c_str());
    if (!folder) return;
    int examined = 0;
    while (const dirent* entry = ::readdir(folder)) {
      if (++examined > kSweepEntries) break;
      if (entry->d_name[0] == '.') continue;  // ".", "..", the namespace lock
      const std::string path = dir + "/" + entry->d_name;
      UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
      struct stat st {};
      if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
      if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    }
    ::closedir(folder);
  }

  void Unpin(SharedObject* object) {
    if (!object->m_pinned) return;
    object->m_pinned = false;
    m_pinned.erase(std::remove(m_pinned.begin(), m_pinned.end(), object), m_pinned.end());
  }

  void SweepPinnedLocked() {
    for (std::size_t i = 0; i < m_pinned.size();) {
      SharedObject* object = m_pinned[i];
      if (OwnedByLiveThreadHere(*object)) {
        ++i;
        continue;
      }
      m_pinned.erase(m_pinned.begin() + static_cast<std::ptrdiff_t>(i));
      object->m_pinned = false;
      CloseLocked(object);
    }
  }

  void CloseLocked(SharedObject* object) {
    ::munmap(object->m_header, kHeaderPage);
    if (!object->m_path.empty()) {
      m_open.erase({object->m_dev, object->m_ino});
      // The last holder anywhere removes the file; without the namespace lock the file stays,
      // which is harmless: the next creator finds no holder and starts afresh.
      const std::string dir = object->m_path.substr(0, object->m_path.rfind('/'));
      NamespaceLock nsLock(dir);
      struct stat st {};
      if (nsLock && ::flock(object->m_fd, LOCK_EX | LOCK_NB) == 0 && ::stat(object->m_path.c_str(), &st) == 0 &&
          st.st_dev == object->m_dev && st.st_ino == object->m_ino) {
        ::unlink(object->m_path.c_str());
      }
    }
    ::close(object->m_fd);
    delete object;
  }

  std::mutex m_mutex;
  std::map<std::pair<dev_t, ino_t>, SharedObject*> m_open;
  std::vector<SharedObject*> m_pinned;
  bool m_swept = false;
};

ObjectResult CreateObject(ObjectKind kind, std::string_view name, std::uint64_t dataSize, const ObjectInit& init) {
  return ObjectTable::Instance().Create(kind, name, dataSize, init);
}

ObjectResult OpenObject(ObjectKind kind, std::string_view name) { return ObjectTable::Instance().Open(kind, name); }

void AddRef(SharedObject* object) { ObjectTable::Instance().AddRef(object); }

void ReleaseRef(SharedObject* object) { ObjectTable::Instance().Release(object); }

std::string ObjectFileName(std::string_view name) {
  std::string encoded = PercentEncodeExcept(name, [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  constexpr std::size_t kMaxPlain = 200;
  constexpr std::size_t kKept = 160;
  if (encoded.size() > kMaxPlain) {
    std::size_t cut = kKept;
    // Do not split a "%XX" escape.
    if (encoded[cut - 1] == '%') cut -= 1;
    else if (encoded[cut - 2] == '%') cut -= 2;
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a64(name)));
    // '~' never appears in a plain encoding, so hashed names cannot meet plain ones.
    encoded = encoded.substr(0, cut) + "~" + hash;
  }
  return "o-" + encoded;
}

}  // namespace platform::detail
