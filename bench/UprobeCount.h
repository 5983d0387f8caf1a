/*
 * Finds where a function's code lies in a library file and has the kernel count each time the
 * chosen process reaches that place. ExportedFunctionOffset reads the ELF file for the position,
 * and the UprobeCounter constructor hands it to one perf event per thread. Counting begins in the
 * constructor and is not reset, so the calls of a span are the difference between two Calls()
 * results. Check Usable() first, because Calls() also gives 0 when nothing could be opened.
 */
#pragma once
// Counts the calls a running process makes to one exported function of a shared library, through
// a kernel uprobe (perf_event_open with the "uprobe" event source; needs root or a low
// perf_event_paranoid). One counter per thread the process has when counting starts; threads
// they start later are counted too. A process that cannot be counted says so (Usable() false).
#include <elf.h>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

// The file offset of an exported function of an ELF shared library; 0 when none.
inline std::uint64_t ExportedFunctionOffset(const std::string& library, const std::string& name) {
  const int fd = ::open(library.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  // A failed fstat is turned into a failed map, so both share one exit. An empty file ends there
  // too, as mmap refuses a length of 0.
  void* map = ::fstat(fd, &st) == 0 ? ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                                    : MAP_FAILED;
  ::close(fd);
  if (map == MAP_FAILED) return 0;
  const auto* base = static_cast<const std::uint8_t*>(map);
  const auto size = static_cast<std::size_t>(st.st_size);
  std::uint64_t offset = 0;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
  // Compares by subtraction because at + bytes could wrap around. With a size of 1000, 200 bytes
  // at 900 fail, since only 100 are left.
  auto inside = [&](std::uint64_t at, std::uint64_t bytes) { return at <= size && bytes <= size - at; };
  // The order matters: the header must fit in the file before its fields are read, and both header
  // tables must fit before the loops below walk them.
  if (inside(0, sizeof(Elf64_Ehdr)) && std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 &&
      eh->e_ident[EI_CLASS] == ELFCLASS64 && inside(eh->e_shoff, std::uint64_t{eh->e_shnum} * sizeof(Elf64_Shdr)) &&
      inside(eh->e_phoff, std::uint64_t{eh->e_phnum} * sizeof(Elf64_Phdr))) {
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
    std::uint64_t address = 0;
    for (int i = 0; i < eh->e_shnum && address == 0; ++i) {
      const Elf64_Shdr& symbols = sections[i];
      // The sh_link of a dynamic symbol table is the index of the section that holds its names.
      if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= eh->e_shnum || !inside(symbols.sh_offset, symbols.sh_size))
        continue;
      const Elf64_Shdr& strings = sections[symbols.sh_link];
      if (!inside(strings.sh_offset, strings.sh_size)) continue;
      const auto* table = reinterpret_cast<const Elf64_Sym*>(base + symbols.sh_offset);
      for (std::size_t k = 0; k < symbols.sh_size / sizeof(Elf64_Sym); ++k) {
        const Elf64_Sym& symbol = table[k];
        // Passes over data symbols and functions the library only imports, which have no code in
        // this file.
        if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF || symbol.st_name >= strings.sh_size)
          continue;
        const char* text = reinterpret_cast<const char*>(base + strings.sh_offset + symbol.st_name);
        if (::strnlen(text, strings.sh_size - symbol.st_name) == name.size() && name == text) {
          address = symbol.st_value;
          break;
        }
      }
    }
    const auto* segments = reinterpret_cast<const Elf64_Phdr*>(base + eh->e_phoff);
    for (int i = 0; i < eh->e_phnum && address != 0; ++i) {
      const Elf64_Phdr& p = segments[i];
      if (p.p_type == PT_LOAD && address >= p.p_vaddr && address < p.p_vaddr + p.p_filesz) {
        // A symbol holds a memory address, but a uprobe needs a place in the file. For a segment
        // at address 0x2000 stored at offset 0x1000, the address 0x2340 becomes 0x1340.
        offset = address - p.p_vaddr + p.p_offset;
        break;
      }
    }
  }
  ::munmap(map, size);
  return offset;
}

class UprobeCounter {
 public:
  UprobeCounter(pid_t pid, const std::string& library, const std::string& function) : m_library(library) {
    int type = 0;
    std::ifstream("/sys/bus/event_source/devices/uprobe/type") >> type;
    const std::uint64_t offset = ExportedFunctionOffset(library, function);
    // The type number is given by the running kernel. It stays 0 when the kernel has no uprobe
    // source.
    if (type <= 0 || offset == 0) return;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
      perf_event_attr attr{};
      attr.size = sizeof attr;
      attr.type = static_cast<std::uint32_t>(type);
      attr.config1 = reinterpret_cast<std::uint64_t>(m_library.c_str());
      attr.config2 = offset;
      // Threads that a counted thread starts later add to its counter, so they need no descriptor
      // of their own.
      attr.inherit = 1;
      const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
      const int fd = static_cast<int>(::syscall(SYS_perf_event_open, &attr, tid, -1, -1, PERF_FLAG_FD_CLOEXEC));
      if (fd < 0) {
        // All threads or none: a partial set would give a total that is too low without showing
        // it.
        Close();
        return;
      }
      m_fds.push_back(fd);
    }
  }
  ~UprobeCounter() { Close(); }
  UprobeCounter(const UprobeCounter&) = delete;
  UprobeCounter& operator=(const UprobeCounter&) = delete;

  bool Usable() const { return !m_fds.empty(); }
  // The calls counted since the counter was made.
  std::uint64_t Calls() const {
    std::uint64_t total = 0;
    for (const int fd : m_fds) {
      std::uint64_t value = 0;
      // A counter that cannot be read in full adds nothing to the total.
      if (::read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) total += value;
    }
    return total;
  }

 private:
  void Close() {
    for (const int fd : m_fds) ::close(fd);
    // Emptying the list makes Usable() false and leaves the destructor nothing to close again.
    m_fds.clear();
  }

  std::string m_library;
  std::vector<int> m_fds;
};

}  // namespace bench
