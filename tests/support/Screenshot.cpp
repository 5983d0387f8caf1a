/*
 * Runs headless Chromium as a child process and judges it by the PNG it leaves on disk, not by its
 * exit code.
 */
#include "Screenshot.h"

#include <signal.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace tamrel::testing {

std::filesystem::path PageScreenshot(const std::string& url, const std::string& name, const std::string& windowSize) {
  namespace fs = std::filesystem;
  const std::string chromium = FindExecutable("chromium");
  if (chromium.empty()) {
    ADD_FAILURE() << "chromium is not installed";
    return {};
  }
  const char* shots = std::getenv("TAMREL_SHOT_DIR");
  // A variable that is set but empty counts as unset.
  const fs::path dir = shots && *shots ? fs::path(shots) : MakeTempDir("shots");
  fs::create_directories(dir);
  const fs::path png = dir / (name + ".png");
  // A picture left by an earlier run under the same name would otherwise pass the check below.
  fs::remove(png);
  // A fresh profile for each call keeps state from other Chromium runs out.
  const fs::path profile = MakeTempDir("chromium");
  // Its chatter about the missing desktop bus goes to a file of its own.
  auto run = SpawnProgram({"/bin/sh", "-c", "exec \"$@\" >\"$0\" 2>&1", (profile / "output").string(), chromium,
                           "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                           "--disable-background-networking", "--disable-component-update", "--disable-sync",
                           "--hide-scrollbars", "--user-data-dir=" + profile.string(), "--window-size=" + windowSize,
                           "--screenshot=" + png.string(), url});
  // The shell's exec keeps its pid, so the kill reaches the program it started rather than a shell
  // waiting in front of it.
  if (run.Wait(ScaledMs(120000)) == -1) run.Kill(SIGKILL);
  if (!fs::exists(png) || !ReadFile(png).starts_with("\x89PNG")) {
    ADD_FAILURE() << "Chromium wrote no screenshot of " << url;
    return {};
  }
  return png;
}

}  // namespace tamrel::testing
