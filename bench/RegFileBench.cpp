// tmreg import and export of registry files of 50,000 to 200,000 values (5 to 20 MB) in
// ten keys, run in this process against a fresh store: "s_per_MB" is the time per megabyte of
// the file, which stays flat as the file grows when both run in linear time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "platform/registry/Registry.h"
#include "platform/registry/tools/RegTool.h"

namespace {

constexpr int kKeys = 10;
constexpr std::size_t kValueBytes = 28;  // about 100 bytes a line with its name and hex form

struct Folder {
  Folder() {
    char tmpl[] = "/tmp/tamrel-bench-XXXXXX";
    path = ::mkdtemp(tmpl);
    ::setenv("TAMREL_REGISTRY", (path + "/registry.db").c_str(), 1);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::string path;
};

const std::string& Dir() {
  static Folder folder;
  return folder.path;
}

// A registry file of `values` binary values; its size in bytes.
std::size_t WriteFile(const std::string& file, int values) {
  std::ofstream out(file, std::ios::binary);
  out << "Windows Registry Editor Version 5.00\n";
  const int perKey = values / kKeys;
  for (int k = 0; k < kKeys; ++k) {
    out << "\n[HKEY_CURRENT_USER\\Bench\\Key" << k << "]\n";
    for (int v = 0; v < perKey; ++v) {
      out << "\"Value" << v << "\"=hex:";
      for (std::size_t b = 0; b < kValueBytes; ++b) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>((v * 7 + b) & 0xFF));
        out << byte << (b + 1 < kValueBytes ? "," : "\n");
      }
    }
  }
  out.close();
  return std::filesystem::file_size(file);
}

int Tool(const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  return platform::RunRegTool(args, in, out, err);
}

void Clear() { platform::RegDeleteTree(platform::HKEY_CURRENT_USER, "Bench"); }

void Import(benchmark::State& state) {
  const std::string file = Dir() + "/import.reg";
  const std::size_t bytes = WriteFile(file, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    Clear();
    state.ResumeTiming();
    if (Tool({"import", file}) != 0) {
      state.SkipWithError("import failed");
      return;
    }
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["s_per_MB"] = benchmark::Counter(static_cast<double>(state.iterations()) * bytes / 1e6,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Export(benchmark::State& state) {
  const std::string source = Dir() + "/source.reg";
  const std::string file = Dir() + "/export.reg";
  WriteFile(source, static_cast<int>(state.range(0)));
  Clear();
  if (Tool({"import", source}) != 0) {
    state.SkipWithError("import failed");
    return;
  }
  for (auto _ : state) {
    if (Tool({"export", "HKCU\\Bench", file, "/y"}) != 0) {
      state.SkipWithError("export failed");
      return;
    }
  }
  const double megabytes = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
  state.counters["MB"] = megabytes;
  state.counters["s_per_MB"] = benchmark::Counter(static_cast<double>(state.iterations()) * megabytes,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
}

}  // namespace

BENCHMARK(Import)->Name("RegFileImport/tmreg")->Apply(Sizes);
BENCHMARK(Export)->Name("RegFileExport/tmreg")->Apply(Sizes);

BENCHMARK_MAIN();
