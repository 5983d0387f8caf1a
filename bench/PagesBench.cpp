// DynamicIndex32: WriteDynamicIndex for 32 webcast cameras on 8 capture devices, with the
// shipped templates of the installation (frame, body, one cell per camera), the swap into place
// and the mobile index pages it writes as well; against the index's own bytes written to the
// same folder with one write() (the peer).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "publishing/DynamicIndex.h"
#include "sourcetree/MediaSourceNode.h"
#include "sourcetree/SwitchNode.h"

namespace {

namespace fs = std::filesystem;

// Setup hands out the cameras in groups of four, one group per source node, so this has to stay a
// multiple of four: 32 / 4 gives 8 devices.
constexpr int kCameras = 32;

// `sources` has to live as long as `input`, because `input.cameras` holds plain pointers to nodes
// made under those sources. Moving a Site moves only the owning pointers, so the nodes keep their
// addresses.
struct Site {
  std::vector<std::unique_ptr<CMediaSourceNode>> sources;
  DynamicIndexInput input;
  std::string page;   // the index as written
  std::string bytes;  // its contents
};

// The lambda runs on the first call only, and both benchmarks then share the one Site. Its cost
// falls outside the timed loops because each benchmark calls it before its loop.
Site& Setup() {
  static Site site = [] {
    char pattern[] = "/tmp/pages_bench.XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array.
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    Site s;
    const fs::path install = made;
    const fs::path shipped = fs::path(TAMREL_SOURCE_DIR) / "install";
    fs::create_directories(install / "programs");
    fs::copy(shipped / "programs/templates", install / "programs/templates", fs::copy_options::recursive);
    fs::create_directories(install / "webcast");
    fs::copy(shipped / "webcast", install / "webcast", fs::copy_options::recursive);
    s.input.site.installFolder = install.string();
    s.input.site.versionText = "3.5, Jan  1 2026, 12:00:00";
    s.input.site.runTag = "tm__48213377";
    s.input.audioWebcast = true;
    for (int device = 0; device < kCameras / 4; ++device) {
      auto source = std::make_unique<CMediaSourceNode>("source", 2, kNodeMediaSource, device + 1);
      source->m_captureDevice = 21 + device;
      for (int input = 1; input <= 4; ++input) {
        // Numbers run on across devices: device 7 with input 4 gives 7 * 4 + 4, "Camera 32".
        const std::string name = "Camera " + std::to_string(device * 4 + input);
        CSourceNode* camera =
            source->AddChild(std::make_unique<CSwitchNode>(name.c_str(), 4, kNodeVideoInput, input, nullptr));
        camera->m_autostart = 1;
        s.input.cameras.push_back(camera);
        // Pushed in step with `cameras`, so both lists have the same length and order. Only input
        // 3 of each device gets the width 352.
        s.input.frameSizes.push_back({input % 3 == 0 ? 352 : 320, 240});
      }
      s.sources.push_back(std::move(source));
    }
    s.page = (install / "webcast/index.html").string();
    // One index is written before any timing, since the peer needs the finished page's bytes to
    // write.
    if (WriteDynamicIndex(s.input, {}) != DynamicIndexResult::Written) std::abort();
    std::ifstream in(s.page, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    s.bytes = text.str();
    return s;
  }();
  return site;
}

void DynamicIndexWriter(benchmark::State& state) {
  Site& s = Setup();
  for (auto _ : state) {
    if (WriteDynamicIndex(s.input, {}) != DynamicIndexResult::Written) state.SkipWithError("index not written");
  }
  state.counters["page_bytes"] = static_cast<double>(s.bytes.size());
}

void DynamicIndexPeer(benchmark::State& state) {
  Site& s = Setup();
  // A name of its own beside the index keeps the peer on the same file system without overwriting
  // the page.
  const std::string path = s.page + ".peer";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A short write counts as a failure too, so an accepted round has written the whole page.
    if (fd < 0 || ::write(fd, s.bytes.data(), s.bytes.size()) != static_cast<ssize_t>(s.bytes.size())) {
      state.SkipWithError("write failed");
    }
    ::close(fd);
  }
  state.counters["page_bytes"] = static_cast<double>(s.bytes.size());
}

// Wall-clock time is used so that waiting on the file system counts, which CPU time would leave
// out.
BENCHMARK(DynamicIndexWriter)->Name("DynamicIndex32/WriteDynamicIndex")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(DynamicIndexPeer)->Name("DynamicIndex32/peer")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
