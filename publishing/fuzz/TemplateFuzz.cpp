// Fuzzes the template engine over arbitrary template bytes: loading (with includes of the
// template itself through "~/" and beside it), every directive, substitution with both kinds
// of values, and a nested engine at every sub point.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "publishing/TemplateEngine.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/template_fuzz.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    return std::string(made);
  }();
  return folder;
}

void Setup(CTemplateEngine& e) {
  e.SetVar("Title", "cam %!Title!% 100%!");
  e.SetMarkupVar("Link", "<a href=\"%!Path!%\">%!Title!%</a>");
  e.SetVarF("Path", "dynamicindex/cam%dav.html", 3);
  e.SetVarInt("Width", 320);
  e.SetFlag("Cams", true);
  e.SetFlag("Audio", true);
  e.SetFlag("2Cam", false);
}

// Runs to the end, ending every loop at its first pass; the first few sub points get a nested
// engine (one level deep) over the same template, with the sub point's name as its block.
void Drive(CTemplateEngine& e, std::FILE* out, const std::string& path, std::string_view block, int depth) {
  int nested = 0;
  for (int call = 0; call < 256; ++call) {
    const TemplateResult r = e.RunOnFile(out, path, block);
    if (r == TemplateResult::Done || r == TemplateResult::Error) return;
    if (r == TemplateResult::LoopEnd) {
      e.SetFlag(e.GetStopName(), false);
    } else if (depth == 0 && nested++ < 4) {
      CTemplateEngine inner(Folder());
      Setup(inner);
      Drive(inner, out, path, e.GetStopName(), depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* const sink = std::fopen("/dev/null", "w");
  const std::string path = Folder() + "/t.tpl";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  CTemplateEngine e(Folder());
  Setup(e);
  Drive(e, sink, path, CTemplateEngine::kMainBlock, 0);
  Drive(e, sink, path, "Email", 0);
  // A run to a file of its own, stopped half-way and reset.
  if (e.Run(Folder() + "/out.html", path) != TemplateResult::Error) e.Reset();
  return 0;
}
