// IndexPage32: the dynamic index of 32 webcast cameras as the page writer makes it (a frame
// template with a body at its "Body" sub point, the body's "Cams" loop with two cells a row,
// one cell template run per camera), against the same bytes written directly with stdio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "publishing/TemplateEngine.h"

namespace {

// Both writers take their camera count from here. An even count fills every table row with two
// cells. A much smaller count would bring the page under the 10000 bytes CheckSamePage asks for.
constexpr int kCameras = 32;
constexpr const char* kRunTag = "tm__48213377";
constexpr const char* kVersion = "3.5.0, Jan  1 2025, 12:00:00";

// The page frame. WriteDirectly repeats its text by hand, so a change here needs the same change
// there. A line that holds only a marker leaves no blank line in the page, and a section whose
// flag is false goes with all its lines: with HasBack off, the logo row is followed directly by
// the closing table tag.
const char kMainTpl[] =
    "<!-- Tamrel Dynamic Index : Do not delete this line -->\n"
    "<html>\n"
    "<head>\n"
    "<title>%!HTMLTitle!%</title>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n"
    "%!if_DeleteWarning!%\n"
    "<!-- Written by Tamrel: changes are lost when the page is written again. -->\n"
    "%!fi_DeleteWarning!%\n"
    "<link rel=\"stylesheet\" href=\"%!RootPath!%%!ImagePath!%/tamrel.css\">\n"
    "</head>\n"
    "<body bgcolor=\"#FFFFFF\">\n"
    "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n"
    "<tr><td><img src=\"%!ImagePath!%/top.gif\" alt=\"Tamrel\"></td></tr>\n"
    "%!if_HasBack!%\n"
    "<tr><td><a href=\"%!BackLink!%\">Back</a></td></tr>\n"
    "%!fi_HasBack!%\n"
    "</table>\n"
    "%!sub_Body!%\n"
    "<table width=\"100%\">\n"
    "<tr>\n"
    "%!if_Clip!%\n"
    "<td><a href=\"/cgi/nph-reel.exe?-index\">Clips</a></td>\n"
    "%!fi_Clip!%\n"
    "%!if_MotDet!%\n"
    "<td><a href=\"motdet/windex.html\">Motion Logs</a></td>\n"
    "%!fi_MotDet!%\n"
    "%!if_Mirror!%\n"
    "<td><a href=\"mirror.html\">Mirror</a></td>\n"
    "%!fi_Mirror!%\n"
    "</tr>\n"
    "</table>\n"
    "%!if_ShowVersion!%\n"
    "<p class=\"version\">%!VersionText!%</p>\n"
    "%!fi_ShowVersion!%\n"
    "</body>\n"
    "</html>\n";

// One pass of the Cams loop makes one table row. The engine stops at each VideoSource point so
// that the caller can write a cell there, and the second point is reached only while 2Cam is true.
// The text between com and moc does not reach the page.
const char kTableIndexTpl[] =
    "%!com!%\n"
    "Body of the dynamic index: two cameras a row.\n"
    "%!moc!%\n"
    "%!if_Nothing!%\n"
    "<p>No camera is being webcast.</p>\n"
    "%!fi_Nothing!%\n"
    "%!if_Cams!%\n"
    "<table border=\"0\" cellspacing=\"4\" cellpadding=\"0\">\n"
    "%!wh_Cams!%\n"
    "<tr>\n"
    "%!sub_VideoSource!%\n"
    "%!if_2Cam!%\n"
    "%!sub_VideoSource!%\n"
    "%!fi_2Cam!%\n"
    "</tr>\n"
    "%!hw_Cams!%\n"
    "</table>\n"
    "%!fi_Cams!%\n"
    "%!if_Audio!%\n"
    "<p><a href=\"dynamicindex/aonly.html\">Audio only</a></p>\n"
    "%!fi_Audio!%\n";

// One camera's cell. It has variables and one if/else but no sub point and no loop, so the caller
// has nothing to fill in halfway.
const char kTableFrameTpl[] =
    "<td valign=\"top\" align=\"center\">\n"
    "%!if_JScript!%\n"
    "<a href=\"javascript:openCam('%!CamIndex!%','%!AVLink!%',%!JSWidth!%,%!JSHeight!%,%!JSX!%,%!JSY!%)\">\n"
    "%!el_JScript!%\n"
    "<a href=\"%!AVLink!%\">\n"
    "%!fi_JScript!%\n"
    "<img src=\"/cgi/%!CGIName!%?%!CGIParams!%\" width=\"%!PicWidth!%\" height=\"%!PicHeight!%\" border=\"0\" "
    "alt=\"Camera\"></a><br>\n"
    "<a href=\"%!VOLink!%\"><img src=\"%!FramePath!%/%!VOPic!%\" border=\"0\" alt=\"Video only\"></a>\n"
    "<a href=\"%!AVLink!%\"><img src=\"%!FramePath!%/%!AudioIcon!%\" border=\"0\" alt=\"Audio\"></a>\n"
    "<applet archive=\"%!Archive!%.jar\" code=\"%!Class!%.class\"><param name=\"PRIVACY\" "
    "value=\"%!PrivacyVal!%\"></applet>\n"
    "</td>\n";

struct Camera {
  int device, input, width, height;
};

// Spreads the cameras over devices with four inputs each, numbered from 1, and makes every third
// picture wider. For i = 6 this gives device 22, input 3, 352 x 240; for i = 7 it gives device 22,
// input 4, 320 x 240.
Camera CameraAt(int i) { return {21 + i / 4, i % 4 + 1, i % 3 == 0 ? 352 : 320, 240}; }

// Fits a camera's picture into 192 x 144 and keeps its proportions, cutting fractions off. 320 x
// 240 has the ratio 4/3 and gives 192 x 144. 352 x 240 is wider, so the width is held at 192 and
// the height becomes 192 / 1.467 = 130.
void PictureSize(const Camera& c, int* w, int* h) {
  // A size that is not known gets the full box, which also keeps a zero height out of the division
  // below.
  if (c.width == 0 || c.height == 0) {
    *w = 192;
    *h = 144;
    return;
  }
  const double r = static_cast<double>(c.width) / c.height;
  if (r <= 4.0 / 3.0) {
    *h = 144;
    *w = static_cast<int>(144 * r);
  } else {
    *w = 192;
    *h = static_cast<int>(192 / r);
  }
}

struct Files {
  std::string root, main, tableIndex, tableFrame, out;
};

// Makes the temporary folder and the template files on the first call and returns the same paths
// afterwards, so the wait at the end is paid once per process. Both benchmarks write to the same
// output path, each over the other's page.
const Files& Setup() {
  static const Files files = [] {
    char pattern[] = "/tmp/template_bench.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    Files f;
    f.root = made;
    const std::string templates = f.root + "/programs/templates";
    std::filesystem::create_directories(templates);
    std::filesystem::create_directories(f.root + "/webcast");
    // The stream is a temporary that closes at the end of its statement, so the text is in the
    // file before the path is returned.
    const auto write = [](const std::string& path, const char* text) {
      std::ofstream(path, std::ios::binary) << text;
      return path;
    };
    f.main = write(templates + "/main.tpl", kMainTpl);
    f.tableIndex = write(templates + "/tableindex.tpl", kTableIndexTpl);
    f.tableFrame = write(templates + "/tableframe.tpl", kTableFrameTpl);
    f.out = f.root + "/webcast/index.htm_";
    // Installed templates are old; the engine rereads files changed in the last seconds.
    std::this_thread::sleep_for(std::chrono::seconds(CTemplateText::kSettledSeconds + 1));
    return f;
  }();
  return files;
}

// Makes one whole page with three nested engines: e1 runs the frame, e2 the body, e3 one cell per
// camera. They are built anew on each call, so their construction and the setting of variables
// belong to the measured time.
void WriteWithEngine(const Files& f) {
  const bool audio = true;
  CTemplateEngine e1(f.root);
  e1.SetVar("BackLink", "");
  e1.SetVar("ImagePath", "dynamicindex/images");
  e1.SetVar("RootPath", "");
  e1.SetVar("DynPageName", "index");
  e1.SetVar("HTMLTitle", "Tamrel Main Page");
  e1.SetVar("VersionText", kVersion);
  e1.SetFlag("Clip", true);
  e1.SetFlag("MotDet", false);
  e1.SetFlag("Mirror", false);
  e1.SetFlag("HasBack", false);
  e1.SetFlag("DeleteWarning", true);
  e1.SetFlag("ShowVersion", true);

  CTemplateEngine e2(f.root);
  e2.SetFlag("Cams", true);
  e2.SetFlag("2Cam", kCameras > 1);
  e2.SetFlag("Audio", audio);
  e2.SetFlag("JScript", false);
  e2.SetFlag("Clips", true);
  e2.SetFlag("Nothing", false);

  CTemplateEngine e3(f.root);
  e3.SetVar("AudioIcon", audio ? "avright.gif" : "voright.gif");
  e3.SetVarInt("PrivacyVal", 0);
  e3.SetVar("Archive", audio ? "Quorvex_av" : "Quorvex");
  e3.SetVar("Class", audio ? "QuorvexAVideo" : "QuorCAM");
  e3.SetFlag("JScript", false);
  e3.SetVar("CGIName", "nph-still.exe");
  e3.SetVar("FramePath", "dynamicindex/images");
  e3.SetVar("VOPic", "avleft.gif");

  int k = 0;
  // Each pass runs the frame on to its next stop. The first should stop at Body, and a later one
  // finishes the page. The guard bounds the loop should the engine keep stopping without an end.
  for (int guard = 0; guard < 16; ++guard) {
    const TemplateResult r1 = e1.Run(f.out, f.main);
    if (r1 == TemplateResult::Done || r1 == TemplateResult::Error) break;
    if (!e1.IsStoppedAt("Body")) continue;
    // The body needs 32 stops for cells, 16 loop ends and a final run, 49 in all, well under the
    // limit of 136.
    for (int steps = 0; steps < 4 * kCameras + 8; ++steps) {
      // The body goes to the output e1 has open, so it lands exactly where the frame stopped.
      const TemplateResult r2 = e2.RunOnFile(e1.Output(), f.tableIndex);
      if (r2 == TemplateResult::Done || r2 == TemplateResult::Error) break;
      // The flags for the next row are settled at the end of the current one. After row 16, k is
      // 32, so Cams goes off and the loop ends. With five cameras, k would be 4 after the second
      // row: one camera is left, 2Cam goes off, and the last row gets a single cell.
      if (r2 == TemplateResult::LoopEnd && e2.GetStopName() == "Cams") {
        if (k == kCameras) e2.SetFlag("Cams", false);
        if (kCameras - k < 2) e2.SetFlag("2Cam", false);
      } else if (e2.IsStoppedAt("VideoSource") && k < kCameras) {
        const Camera c = CameraAt(k);
        int pw, ph;
        PictureSize(c, &pw, &ph);
        // The URL counts inputs from 0 while Camera counts them from 1, hence the minus one.
        // WriteDirectly does the same.
        e3.SetVarF("CGIParams", "-device+%d+-video+%d", c.device, c.input - 1);
        e3.SetVarF("AVLink", audio ? "dynamicindex/cam%dav.html" : "dynamicindex/cam%dvo.html", k);
        e3.SetVarF("VOLink", "dynamicindex/cam%dvo.html", k);
        // The window sizes, positions and CamIndex are used only in the JScript branch, which is
        // off here. They do not show in the page, but setting them is part of the measured work.
        e3.SetVarInt("JSWidth", c.width);
        e3.SetVarInt("JSHeight", c.height);
        e3.SetVarF("CamIndex", "%s%d", kRunTag, k);
        e3.SetVarInt("JSX", 22 * k + 202);
        e3.SetVarInt("JSY", 22 * k + 22);
        e3.SetVarInt("PicWidth", pw);
        e3.SetVarInt("PicHeight", ph);
        // Runs the cell to its end. An error has to leave the loop by itself, since Done would
        // then not come.
        while (e3.RunOnFile(e1.Output(), f.tableFrame) != TemplateResult::Done) {
          if (e3.GetState() == TemplateState::Error) break;
        }
        // Counts the camera even after an error in its cell, so the body moves on; the page
        // comparison then shows the difference.
        ++k;
      }
    }
  }
}

// The same page, each piece written where the templates put it.
void WriteDirectly(const Files& f) {
  std::FILE* out = std::fopen(f.out.c_str(), "we");
  if (out == nullptr) std::abort();
  std::fputs("<!-- Tamrel Dynamic Index : Do not delete this line -->\n"
             "<html>\n"
             "<head>\n"
             "<title>Tamrel Main Page</title>\n"
             "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n"
             "<!-- Written by Tamrel: changes are lost when the page is written again. -->\n"
             "<link rel=\"stylesheet\" href=\"dynamicindex/images/tamrel.css\">\n"
             "</head>\n"
             "<body bgcolor=\"#FFFFFF\">\n"
             "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n"
             "<tr><td><img src=\"dynamicindex/images/top.gif\" alt=\"Tamrel\"></td></tr>\n"
             "</table>\n"
             "<table border=\"0\" cellspacing=\"4\" cellpadding=\"0\">\n",
             out);
  // Even k opens a row and odd k closes it. The test for the last camera closes a row left half
  // full by an odd count.
  for (int k = 0; k < kCameras; ++k) {
    if (k % 2 == 0) std::fputs("<tr>\n", out);
    const Camera c = CameraAt(k);
    int pw, ph;
    PictureSize(c, &pw, &ph);
    std::fprintf(out,
                 "<td valign=\"top\" align=\"center\">\n"
                 "<a href=\"dynamicindex/cam%dav.html\">\n"
                 "<img src=\"/cgi/nph-still.exe?-device+%d+-video+%d\" width=\"%d\" height=\"%d\" border=\"0\" "
                 "alt=\"Camera\"></a><br>\n"
                 "<a href=\"dynamicindex/cam%dvo.html\"><img src=\"dynamicindex/images/avleft.gif\" border=\"0\" "
                 "alt=\"Video only\"></a>\n"
                 "<a href=\"dynamicindex/cam%dav.html\"><img src=\"dynamicindex/images/avright.gif\" border=\"0\" "
                 "alt=\"Audio\"></a>\n"
                 "<applet archive=\"Quorvex_av.jar\" code=\"QuorvexAVideo.class\"><param name=\"PRIVACY\" "
                 "value=\"0\"></applet>\n"
                 "</td>\n",
                 k, c.device, c.input - 1, pw, ph, k, k);
    if (k % 2 == 1 || k == kCameras - 1) std::fputs("</tr>\n", out);
  }
  // This text goes through fprintf for the version, so a literal percent sign is doubled here,
  // unlike in the fputs text above.
  std::fprintf(out,
               "</table>\n"
               "<p><a href=\"dynamicindex/aonly.html\">Audio only</a></p>\n"
               "<table width=\"100%%\">\n"
               "<tr>\n"
               "<td><a href=\"/cgi/nph-reel.exe?-index\">Clips</a></td>\n"
               "</tr>\n"
               "</table>\n"
               "<p class=\"version\">%s</p>\n"
               "</body>\n"
               "</html>\n",
               kVersion);
  std::fclose(out);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Both variants must write the same page, or the comparison means nothing.
void CheckSamePage(benchmark::State& state) {
  const Files& f = Setup();
  WriteWithEngine(f);
  const std::string engine = ReadAll(f.out);
  WriteDirectly(f);
  const std::string direct = ReadAll(f.out);
  // The size test catches what equality alone would miss: two empty or badly cut pages are also
  // equal.
  if (engine != direct || engine.size() < 10000) {
    state.SkipWithError("the engine's page differs from the direct page");
  }
  state.counters["page_bytes"] = static_cast<double>(engine.size());
}

// The check and the set-up come before the loop, so they are not timed. If the check reported an
// error, the loop body does not run.
void IndexPage32Engine(benchmark::State& state) {
  CheckSamePage(state);
  const Files& f = Setup();
  for (auto _ : state) WriteWithEngine(f);
}

void IndexPage32Peer(benchmark::State& state) {
  CheckSamePage(state);
  const Files& f = Setup();
  for (auto _ : state) WriteDirectly(f);
}

// Real time also counts waiting for the file system, which CPU time would leave out. Both variants
// must use the same clock and unit to be comparable.
BENCHMARK(IndexPage32Engine)->Name("IndexPage32/CTemplateEngine")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(IndexPage32Peer)->Name("IndexPage32/peer")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
