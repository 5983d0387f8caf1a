/*
 * Turns a line of text into fake video devices and serves them through the same enumerate-and-open
 * interface as real ones. Parse splits the text into entries, names and options, and small parsers
 * check the values, leaving a spec's default in place when a value is bad. The constructor wraps
 * the specs in shared states, and a state's place in m_states is its identity: Enumerate writes
 * that place into the path and Open reads it back. Entries are never removed from m_states, so a
 * path keeps its meaning after other devices vanish.
 */
#include "platform/video/TestVideoDeviceSet.h"

#include <charconv>
#include <optional>
#include <string>

namespace platform {

namespace {

constexpr std::size_t kMaxDevices = 16;
constexpr std::size_t kMaxListEntries = 16;

// Yields at least one part: an empty text gives one empty part, and "a,,b" gives "a", "" and "b".
// The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole trimmed text must be digits: "12x" stops from_chars short of the end, and an empty,
// signed or overflowing text sets ec. The bounds are inclusive.
std::optional<std::uint32_t> Number(std::string_view s, std::uint32_t lo, std::uint32_t hi) {
  s = Trim(s);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size() || value < lo || value > hi) return std::nullopt;
  return value;
}

// A whole list or nothing: one bad entry drops the option.
std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> Sizes(std::string_view s) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
  for (std::string_view entry : Split(s, ',')) {
    const std::size_t x = entry.find('x');
    // An entry is cut at its first 'x', so "640x480x2" leaves "480x2" as the height, which Number
    // rejects. The count is checked before adding, so a seventeenth entry drops the list.
    if (x == std::string_view::npos || list.size() == kMaxListEntries) return std::nullopt;
    const auto w = Number(entry.substr(0, x), 16, 4096);
    const auto h = Number(entry.substr(x + 1), 8, 4096);
    // libv4lconvert works in widths of 8 pixels.
    if (!w || !h || *w % 8 != 0) return std::nullopt;
    list.emplace_back(*w, *h);
  }
  return list;
}

std::optional<std::vector<std::uint32_t>> Rates(std::string_view s) {
  std::vector<std::uint32_t> list;
  // An empty value still yields one empty entry, which Number rejects, so "fps=" keeps the rates
  // the spec had.
  for (std::string_view entry : Split(s, ',')) {
    const auto fps = Number(entry, 1, 240);
    if (!fps || list.size() == kMaxListEntries) return std::nullopt;
    list.push_back(*fps);
  }
  return list;
}

std::optional<std::vector<std::string>> Names(std::string_view s) {
  std::vector<std::string> list;
  for (std::string_view entry : Split(s, ',')) {
    entry = Trim(entry);
    // A name that is too long is rejected here, not cut as the device name is in Parse.
    if (entry.empty() || entry.size() > 31 || list.size() == kMaxListEntries) return std::nullopt;
    list.emplace_back(entry);
  }
  return list;
}

// Options apply in text order, so a later valid "fps=" replaces an earlier one. The flag options
// look at the key alone: "tuner=0" turns the tuner on as well.
void ApplyOption(TestVideoDeviceSpec& spec, std::string_view option) {
  const std::size_t eq = option.find('=');
  const std::string_view key = Trim(option.substr(0, eq));
  const std::string_view value = eq == std::string_view::npos ? std::string_view{} : option.substr(eq + 1);
  if (key == "sizes") {
    if (auto v = Sizes(value)) spec.sizes = std::move(*v);
  } else if (key == "fps") {
    if (auto v = Rates(value)) spec.framesPerSecond = std::move(*v);
  } else if (key == "format") {
    if (Trim(value) == "YUYV") spec.nativeFormat = FourCc('Y', 'U', 'Y', 'V');
    if (Trim(value) == "RGB3") spec.nativeFormat = kPixelFormatRgb24;
  } else if (key == "pad") {
    if (auto v = Number(value, 0, 256)) spec.rowPadding = *v;
  } else if (key == "inputs") {
    if (auto v = Names(value)) spec.inputs = std::move(*v);
  } else if (key == "tuner") {
    spec.tuner = true;
  } else if (key == "nocontrols") {
    spec.controls = false;
  } else if (key == "noformats") {
    spec.formats = false;
  } else if (key == "stall") {
    if (auto v = Number(value, 0, 1'000'000)) spec.stallAfter = static_cast<int>(*v);
  } else if (key == "vanish") {
    if (auto v = Number(value, 0, 1'000'000)) spec.vanishAfter = static_cast<int>(*v);
  }
}

}  // namespace

std::vector<TestVideoDeviceSpec> TestVideoDeviceSet::Parse(std::string_view text) {
  std::vector<TestVideoDeviceSpec> specs;
  // Blank text means no devices, but an empty entry beside a ';' still counts: "A;" gives two, the
  // second with the default name.
  if (Trim(text).empty()) return specs;
  for (std::string_view entry : Split(text, ';')) {
    if (specs.size() == kMaxDevices) break;
    const std::size_t q = entry.find('?');
    TestVideoDeviceSpec spec;
    // V4L2 card names hold at most 31 bytes; so do ours.
    const std::string_view name = Trim(entry.substr(0, q)).substr(0, 31);
    if (!name.empty()) spec.name = std::string(name);
    if (q != std::string_view::npos)
      for (std::string_view option : Split(entry.substr(q + 1), '&')) ApplyOption(spec, option);
    specs.push_back(std::move(spec));
  }
  return specs;
}

TestVideoDeviceSet::TestVideoDeviceSet(std::vector<TestVideoDeviceSpec> specs) {
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // The place in the set keeps the bus strings of equally named devices apart.
    if (specs[i].busInfo.empty()) specs[i].busInfo = "test:" + std::to_string(i);
    m_states.push_back(std::make_shared<TestDeviceState>(std::move(specs[i])));
  }
}

std::vector<VideoDeviceInfo> TestVideoDeviceSet::Enumerate() {
  std::vector<VideoDeviceInfo> list;
  for (std::size_t i = 0; i < m_states.size(); ++i) {
    // A vanished device is skipped without renumbering: if the second of three goes, the list
    // holds test:0 and test:2.
    if (m_states[i]->Vanished()) continue;
    const TestVideoDeviceSpec& spec = m_states[i]->Spec();
    list.push_back({"test:" + std::to_string(i), spec.name, spec.busInfo, "tamrel-test"});
  }
  return list;
}

std::unique_ptr<VideoDevice> TestVideoDeviceSet::Open(const VideoDeviceInfo& info, VideoResult* result) {
  auto fail = [&](VideoResult r) -> std::unique_ptr<VideoDevice> {
    if (result != nullptr) *result = r;
    return nullptr;
  };
  if (info.path.rfind("test:", 0) != 0) return fail(VideoResult::Failed);
  std::uint32_t n = 0;
  const char* begin = info.path.data() + 5;
  const char* end = info.path.data() + info.path.size();
  const auto [ptr, ec] = std::from_chars(begin, end, n);
  // Rejects a bare "test:", trailing characters as in "test:2x", and numbers beyond the set.
  if (ec != std::errc{} || ptr != end || begin == end || n >= m_states.size()) return fail(VideoResult::Failed);
  const std::shared_ptr<TestDeviceState>& state = m_states[n];
  if (state->Vanished()) return fail(VideoResult::Vanished);
  const TestVideoDeviceSpec& spec = state->Spec();
  if (result != nullptr) *result = VideoResult::Ok;
  // Just the path comes from the caller; name and bus are taken afresh from the spec. The handle
  // gets the same state the set holds, so tests can watch and unplug it through State.
  return std::make_unique<TestVideoDevice>(state, VideoDeviceInfo{info.path, spec.name, spec.busInfo, "tamrel-test"});
}

}  // namespace platform
