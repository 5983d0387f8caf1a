// Fuzzes the clip reader over arbitrary file bytes: every lookup from a few file positions,
// the title by both calls, the first-frame search with both end-block rules, and the walk over
// every frame that a clip's player makes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "publishing/ClipReader.h"

namespace {

const std::string& Path() {
  static const std::string path = [] {
    char pattern[] = "/tmp/clip_fuzz.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    return std::string(made) + "/clip.tmc";
  }();
  return path;
}

void Lookups(ClipFileHandle f) {
  ClipChunkEntry entry;
  for (std::uint32_t type = 1; type <= 3; ++type) {
    FindClipChunk(f, type, 0, &entry, ClipSubtype::Match);
    FindClipChunk(f, type, 1, &entry, ClipSubtype::Ignore);
  }
  SeekClipMedia(f);
  std::uint32_t length = 0;
  if (ReadClipTitle(f, nullptr, &length) == ClipResult::Success && length > 0) {
    // The reader bounds the length by the file size; a fuzz input is small.
    if (length > (1u << 20)) std::abort();
    std::vector<char> title(length);
    ReadClipTitle(f, title.data(), &length);
  }
  char small[5];
  length = sizeof small;
  ReadClipTitle(f, small, &length);
  std::uint32_t ms = 0;
  ReadClipDuration(f, &ms);
  ::lseek(f, 0, SEEK_SET);
  length = sizeof small;
  ReadLegacyClipTitle(f, small, &length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(Path().c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  const CScopedClipFile file(OpenClipFile(Path(), ClipAccess::Read));
  if (!file) return 0;
  for (off_t start : {off_t{0}, off_t{6}, static_cast<off_t>(size)}) {
    ::lseek(file.Get(), start, SEEK_SET);
    Lookups(file.Get());
  }
  std::uint64_t fileSize = 0;
  GetClipFileSize(file.Get(), &fileSize);
  for (ClipEndBlock rule : {ClipEndBlock::EndsSearch, ClipEndBlock::PassedOver}) {
    const std::optional<ClipFrame> frame = ReadFirstClipFrame(Path(), rule);
    if (frame && (frame->width <= 0 || frame->height <= 0 || frame->jpeg.size() > size)) std::abort();
  }
  // Each frame lies in its own block of the file, so there are fewer frames than bytes.
  CClipFrameReader reader;
  if (reader.Open(Path())) {
    for (int pass = 0; pass < 2; ++pass) {
      std::size_t frames = 0, bytes = 0;
      while (std::optional<ClipFrame> frame = reader.Next()) {
        if (frame->width <= 0 || frame->height <= 0 || ++frames > size) std::abort();
        bytes += frame->jpeg.size();
        if (bytes > size) std::abort();
      }
      reader.Rewind();
    }
  }
  return 0;
}
