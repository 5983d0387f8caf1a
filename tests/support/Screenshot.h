#pragma once
// Screenshots of web pages by headless Chromium, for tests that look at what they serve.

#include <filesystem>
#include <string>

namespace tamrel::testing {

// Chromium's screenshot of the page at `url` in a window of `windowSize` ("width,height"),
// as <name>.png in $TAMREL_SHOT_DIR when that is set (so it can be looked at after the run),
// else in a fresh temporary folder. The PNG's path, or empty (with the test failed) when
// Chromium is missing or wrote no PNG.
std::filesystem::path PageScreenshot(const std::string& url, const std::string& name,
                                     const std::string& windowSize = "1000,720");

}  // namespace tamrel::testing
