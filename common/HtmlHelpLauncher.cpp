/*
 * Turns a help path with an optional page and fragment into a percent-encoded file URL and starts
 * the viewer on it. HtmlHelp binds the viewer first, by checking that its path is absolute and
 * executable, then gets the URL from HelpTopicUrl and passes both to OpenWith. The viewer path and
 * the bound and failed flags are shared by the callers of a launcher, so the mutex is held through
 * the whole call, the start of the viewer included.
 */
#include "common/HtmlHelpLauncher.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "platform/base/PercentEncoding.h"
#include "platform/shell/Shell.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTopicSeparator = "::/";

// Compares whole segments, so "a/.." is refused while "a..b" passes.
bool HasParentSegment(std::string_view path) {
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(pos, end - pos) == "..") return true;
    pos = end + 1;
  }
  return false;
}

bool HasControl(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// '#', '?' and '%' are not in the kept set, so such a character in a folder name cannot start a
// fragment or a query in the URL.
std::string EncodePath(std::string_view path) {
  return platform::PercentEncodeExcept(path, [](unsigned char c) {
    return std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

}  // namespace

std::string HelpTopicUrl(std::string_view fileAndTopic) {
  std::string_view file = fileAndTopic;
  std::string_view page;
  if (const auto at = fileAndTopic.find(kTopicSeparator); at != std::string_view::npos) {
    file = fileAndTopic.substr(0, at);
    page = fileAndTopic.substr(at + kTopicSeparator.size());
  }
  std::string_view fragment;
  if (const auto hash = page.find('#'); hash != std::string_view::npos) {
    fragment = page.substr(hash + 1);
    page = page.substr(0, hash);
  }
  // A page with a leading '/' has to be refused here, because appending an absolute path with /=
  // below would replace the help folder altogether.
  if (file.empty() || file.front() == '-' || HasControl(fileAndTopic) || HasParentSegment(file) ||
      HasParentSegment(page) || page.starts_with('/')) {
    return {};
  }
  std::error_code ec;
  fs::path path = fs::absolute(fs::path(file), ec);
  if (ec) return {};
  if (!page.empty()) {
    if (!fs::is_directory(path, ec)) path = path.parent_path();
    path /= fs::path(page);
  }
  std::string url = "file://" + EncodePath(path.string());
  if (!fragment.empty()) url += "#" + EncodePath(fragment);
  return url;
}

HtmlHelpLauncher::HtmlHelpLauncher(std::string viewer) : m_viewer(std::move(viewer)) {}

platform::HWND HtmlHelpLauncher::HtmlHelp(platform::HWND /*owner*/, std::string_view fileAndTopic,
                                          platform::UINT command, std::uintptr_t /*data*/) {
  std::lock_guard lock(m_mutex);
  if (!m_bound && m_failed) return 0;
  // Binding comes before the command check, so even a call with another command fixes the viewer
  // or sets the latch.
  if (!m_bound) {
    if (m_viewer.empty()) m_viewer = platform::ShellOpenerPath();
    if (m_viewer.front() != '/' || ::access(m_viewer.c_str(), X_OK) != 0) {
      m_failed = true;
      return 0;
    }
    m_bound = true;
  }
  if (command != HH_DISPLAY_TOPIC) return 0;
  const std::string url = HelpTopicUrl(fileAndTopic);
  if (url.empty()) return 0;
  const int started = platform::OpenWith(m_viewer, url);
  if (started == ENOENT || started == EACCES) {
    // The viewer went away since it was bound: silence from now on, as for a missing one.
    m_bound = false;
    m_failed = true;
  }
  return started == 0 ? 1 : 0;
}

bool HtmlHelpLauncher::FailureLatched() const {
  std::lock_guard lock(m_mutex);
  return m_failed;
}

HtmlHelpLauncher& HtmlHelpLauncher::ForProcess() {
  static HtmlHelpLauncher launcher;
  return launcher;
}

