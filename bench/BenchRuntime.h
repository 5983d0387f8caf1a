#pragma once
// A runtime folder of the benchmark's own for the suite's shared objects (TAMREL_RUNTIME_DIR),
// in memory as a session's runtime folder is ($XDG_RUNTIME_DIR, else /dev/shm): on a disk file
// system the kernel would also write the frames back to the disk.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace bench {

// Made and put in the environment on the first call, removed when the benchmark ends.
inline const std::string& UseRuntimeFolder() {
  struct Folder {
    Folder() {
      const char* base = std::getenv("XDG_RUNTIME_DIR");
      std::string pattern = std::string(base && *base ? base : "/dev/shm") + "/tamrel-bench-XXXXXX";
      if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
      }
      path = pattern;
      ::setenv("TAMREL_RUNTIME_DIR", path.c_str(), 1);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
  };
  static Folder folder;
  return folder.path;
}

}  // namespace bench
