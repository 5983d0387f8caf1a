/*
 * Builds the list of serial ports, either from an environment variable or from the system's device
 * folders. The scan keeps entries with a known prefix and a short number, checks that hardware and
 * device node are there, and sorts by kind and number before dropping those keys. The variable's
 * list keeps its own order, and its paths are not looked up on disk.
 */
#include "platform/serial/SerialPortList.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <tuple>

namespace platform {
namespace {

struct Kind {
  std::string_view prefix;
  int order;
};
// No prefix here begins another, so a name matches at most one row and the scan can stop at the
// first match. The numbers set the order of the kinds in the list.
constexpr Kind kKinds[] = {{"ttyUSB", 1}, {"ttyACM", 2}, {"ttyS", 0}};

// Four digits at most: the name must still fit a stored port name.
bool ParseNumber(std::string_view digits, int& number) {
  if (digits.empty() || digits.size() > 4) return false;
  number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return true;
}

bool LegacyPortPresent(const std::filesystem::path& entry) {
  std::error_code ec;
  std::ifstream type(entry / "type");
  // When the attribute opens, it alone decides, and an empty one means absent. The device link
  // counts only when it cannot be opened.
  if (type) {
    std::string value;
    type >> value;
    return !value.empty() && value != "0";
  }
  return std::filesystem::exists(entry / "device", ec);
}

}  // namespace

std::vector<SerialPortInfo> ScanSerialPorts(const std::filesystem::path& classDir,
                                            const std::filesystem::path& devDir) {
  struct Found {
    int order;
    int number;
    SerialPortInfo info;
  };
  std::vector<Found> found;
  std::error_code ec;
  // With ec, a folder that cannot be opened gives an empty loop instead of an exception.
  for (const auto& dirent : std::filesystem::directory_iterator(classDir, ec)) {
    const std::string name = dirent.path().filename().string();
    for (const Kind& kind : kKinds) {
      if (name.size() <= kind.prefix.size() || name.compare(0, kind.prefix.size(), kind.prefix) != 0) {
        continue;
      }
      int number = 0;
      // Drops names such as "ttySAC0", which begin with "ttyS" but do not go on with digits only.
      if (!ParseNumber(std::string_view(name).substr(kind.prefix.size()), number)) break;
      const bool legacy = kind.order == 0;
      std::error_code entryEc;
      const bool present = legacy ? LegacyPortPresent(dirent.path())
                                  : std::filesystem::exists(dirent.path() / "device", entryEc);
      const std::filesystem::path node = devDir / name;
      if (!present || !std::filesystem::exists(node, entryEc)) break;
      // The shown name is the device's usual path, whatever folder the scan looked in.
      std::string shown = legacy && number < 100 ? "COM" + std::to_string(number + 1) : "/dev/" + name;
      if (shown.size() > kMaxSerialPortName) break;
      found.push_back({kind.order, number, {std::move(shown), node.string()}});
      break;
    }
  }
  // Compares numbers, not text, so ttyUSB2 comes before ttyUSB10.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::tie(a.order, a.number) < std::tie(b.order, b.number);
  });
  std::vector<SerialPortInfo> ports;
  ports.reserve(found.size());
  for (Found& f : found) ports.push_back(std::move(f.info));
  return ports;
}

std::vector<SerialPortInfo> ParseSerialPortList(std::string_view text) {
  std::vector<SerialPortInfo> ports;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(';'), text.size());
    const std::string_view entry = text.substr(0, end);
    // Skips the separator too, clamped for a last entry without one. In "COM1=/dev/ttyS0;COM2" the
    // first pass removes 16 characters, and "COM2" is then skipped for lack of '='.
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = entry.substr(0, eq);
    const std::string_view path = entry.substr(eq + 1);
    if (name.empty() || name.size() > kMaxSerialPortName || path.empty() || path[0] != '/') continue;
    const bool listed = std::any_of(ports.begin(), ports.end(),
                                    [&](const SerialPortInfo& p) { return p.name == name; });
    if (!listed) ports.push_back({std::string(name), std::string(path)});
  }
  return ports;
}

std::vector<SerialPortInfo> EnumerateSerialPorts() {
  // A list whose entries are all skipped still gives no ports; it does not fall back to the scan.
  if (const char* list = std::getenv("TAMREL_SERIAL_PORTS")) return ParseSerialPortList(list);
  return ScanSerialPorts("/sys/class/tty", "/dev");
}

}  // namespace platform
