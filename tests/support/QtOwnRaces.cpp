// The ThreadSanitizer build (scripts/test --tsan) links this file into every program and test.
//
// Qt's core library is not built with the sanitizer: it hands its own objects between threads
// (the events it posts, its thread pool's tasks and queue, its D-Bus thread's data) under a
// futex-based QMutex that the sanitizer does not see, so the C library calls it makes on them
// (malloc, free, memmove, ...) look unordered. A suppression cannot single those out: the frames
// that make the calls are mostly unnamed, and a suppression of the whole library would also hide
// a race between the suite's code and a copy that Qt makes of the suite's buffer.
//
// So the sanitizer asks this file about each report that tests/tsan.supp leaves: a data race is
// overlooked only when it lies wholly inside Qt's core library, that is when every access of it
// is a C library call that the library makes, and the memory is a block the library allocated
// or its own static data. A race in which either access is the suite's own code (or a call that
// the suite's code makes), or on memory the suite's code allocated, is reported as always.
//
// The file itself is built without the sanitizer: the runtime calls it while it writes a report.

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace __tsan {
struct ReportDesc;
// The runtime's hook, called for every report with whether a suppression matched it; true
// drops the report. The runtime's own definition is weak.
bool OnReport(const ReportDesc* report, bool suppressed);
}  // namespace __tsan

// The runtime's report inspection interface (compiler-rt tsan_debugging.cpp).
extern "C" {
int __tsan_get_report_data(void* report, const char** description, int* count, int* stack_count, int* mop_count,
                           int* loc_count, int* mutex_count, int* thread_count, int* unique_tid_count,
                           void** sleep_trace, std::size_t trace_size);
int __tsan_get_report_mop(void* report, std::size_t idx, int* tid, void** addr, int* size, int* write, int* atomic,
                          void** trace, std::size_t trace_size);
int __tsan_get_report_loc(void* report, std::size_t idx, const char** type, void** addr, std::size_t* start,
                          std::size_t* size, int* tid, int* fd, int* suppressable, void** trace,
                          std::size_t trace_size);
}

namespace {

constexpr std::size_t kFrames = 2;

struct Range {
  std::uintptr_t from = 0, to = 0;
  bool operator<(const Range& other) const { return from < other.from; }
};

bool InRanges(const std::vector<Range>& ranges, const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  auto after = std::upper_bound(ranges.begin(), ranges.end(), Range{at, at});
  return after != ranges.begin() && at < (--after)->to;
}

// Where Qt's core library lies, and the functions of the sanitizer's runtime (its hooks of the C
// library among them): the runtime is linked into each program, and the programs export nothing
// of their own, so the functions a program exports are the runtime's. Both are read once at
// start-up: while the runtime writes a report it holds its own locks, and asking the dynamic
// loader then (dladdr) waits for the loader's lock, which a thread loading a plugin holds while
// it waits for the runtime. They are never freed: a report can come while the program ends.
struct Places {
  std::vector<Range> qtCore;
  std::vector<Range> runtime;
  bool program = true;  // the next module is the program itself, which comes first
};
const Places* g_places = nullptr;

// The exported functions of the program's file, moved by the program's load address.
void ReadRuntimeFunctions(std::uintptr_t base, std::vector<Range>& runtime) {
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const auto readAt = [fd](void* into, std::size_t size, off_t at) {
    return ::pread(fd, into, size, at) == static_cast<ssize_t>(size);
  };
  Elf64_Ehdr header{};
  if (readAt(&header, sizeof header, 0) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
      header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_shentsize == sizeof(Elf64_Shdr)) {
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (readAt(sections.data(), sections.size() * sizeof(Elf64_Shdr), static_cast<off_t>(header.e_shoff))) {
      for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM || section.sh_entsize != sizeof(Elf64_Sym)) continue;
        std::vector<Elf64_Sym> symbols(section.sh_size / sizeof(Elf64_Sym));
        if (!readAt(symbols.data(), symbols.size() * sizeof(Elf64_Sym), static_cast<off_t>(section.sh_offset))) break;
        for (const Elf64_Sym& symbol : symbols) {
          if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF || symbol.st_size == 0) continue;
          runtime.push_back({base + symbol.st_value, base + symbol.st_value + symbol.st_size});
        }
      }
    }
  }
  ::close(fd);
  std::sort(runtime.begin(), runtime.end());
}

int NoteModule(dl_phdr_info* info, std::size_t, void* data) {
  Places& places = *static_cast<Places*>(data);
  if (places.program) {
    places.program = false;
    ReadRuntimeFunctions(info->dlpi_addr, places.runtime);
    return 0;
  }
  const char* slash = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
  if (slash == nullptr || std::strncmp(slash + 1, "libQt6Core.so", 13) != 0) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t from = info->dlpi_addr + segment.p_vaddr;
    places.qtCore.push_back({from, from + segment.p_memsz});
  }
  std::sort(places.qtCore.begin(), places.qtCore.end());
  return 0;
}

__attribute__((constructor)) void FindPlaces() {
  auto* places = new Places;
  ::dl_iterate_phdr(NoteModule, places);
  g_places = places;
}

// A stack whose innermost frame is the runtime's hook of a C library function and whose next one
// is Qt's core library: a call that the library made.
bool CalledByQtCore(void* const (&trace)[kFrames]) {
  return trace[0] != nullptr && trace[1] != nullptr && InRanges(g_places->runtime, trace[0]) &&
         InRanges(g_places->qtCore, trace[1]);
}

bool WhollyInsideQtCore(void* report) {
  const char* description = nullptr;
  int count = 0, stacks = 0, mops = 0, locations = 0, mutexes = 0, threads = 0, tids = 0;
  void* sleep[kFrames] = {};
  if (__tsan_get_report_data(report, &description, &count, &stacks, &mops, &locations, &mutexes, &threads, &tids,
                             sleep, kFrames) == 0 ||
      description == nullptr || std::strcmp(description, "data-race") != 0 || mops < 2 || g_places == nullptr) {
    return false;
  }
  for (int i = 0; i < mops; ++i) {
    int tid = 0, size = 0, write = 0, atomic = 0;
    void* addr = nullptr;
    void* trace[kFrames] = {};
    if (__tsan_get_report_mop(report, static_cast<std::size_t>(i), &tid, &addr, &size, &write, &atomic, trace,
                              kFrames) == 0 ||
        !CalledByQtCore(trace)) {
      return false;
    }
  }
  for (int i = 0; i < locations; ++i) {
    const char* type = nullptr;
    void* addr = nullptr;
    std::size_t start = 0, size = 0;
    int tid = 0, fd = 0, suppressable = 0;
    void* trace[kFrames] = {};
    if (__tsan_get_report_loc(report, static_cast<std::size_t>(i), &type, &addr, &start, &size, &tid, &fd,
                              &suppressable, trace, kFrames) == 0 ||
        type == nullptr) {
      return false;
    }
    const bool own = (std::strcmp(type, "heap") == 0 && CalledByQtCore(trace)) ||
                     (std::strcmp(type, "global") == 0 && InRanges(g_places->qtCore, reinterpret_cast<const void*>(start)));
    if (!own) return false;
  }
  return true;
}

}  // namespace

bool __tsan::OnReport(const ReportDesc* report, bool suppressed) {
  return suppressed || WhollyInsideQtCore(const_cast<ReportDesc*>(report));
}
