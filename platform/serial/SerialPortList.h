#pragma once
// The computer's serial ports and the names the suite shows and stores for them.
//
// Names: a built-in port /dev/ttyS<n> is "COM<n+1>" (COM1 to COM100, the names the suite's
// settings and texts use); every other port (ttyS above 99, ttyUSB<n>, ttyACM<n>) is named by
// its device path, e.g. "/dev/ttyUSB0". Every name fits the 15 characters a stored port name
// may hold.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct SerialPortInfo {
  std::string name;  // the name shown and stored ("COM1", "/dev/ttyUSB0")
  std::string path;  // the device to open
  friend bool operator==(const SerialPortInfo&, const SerialPortInfo&) = default;
};

// The longest port name a stored setting may hold (a 16-byte field with its zero).
inline constexpr std::size_t kMaxSerialPortName = 15;

// The serial ports of this computer, in order: built-in ports by number, then USB serial
// adapters, then USB modems (ACM). When the environment variable TAMREL_SERIAL_PORTS is set
// (even to an empty text) its list replaces the scan; see ParseSerialPortList. Ports are listed
// whether or not another program holds them. Never fails: no ports gives an empty list.
std::vector<SerialPortInfo> EnumerateSerialPorts();

// The scan behind EnumerateSerialPorts: the entries of classDir (normally /sys/class/tty) named
// ttyS<n>, ttyUSB<n> or ttyACM<n> whose device node devDir/<entry> exists; the path is that
// node, the name as above (a path name always reads "/dev/<entry>"). A ttyS entry counts
// only when its "type" attribute is not 0 (the kernel keeps unprobed legacy slots with type 0),
// or, without that attribute, when it has a "device" link; ttyUSB and ttyACM entries need their
// "device" link.
std::vector<SerialPortInfo> ScanSerialPorts(const std::filesystem::path& classDir,
                                            const std::filesystem::path& devDir);

// Parses "NAME=PATH;NAME=PATH": entries with an empty name, a name longer than
// kMaxSerialPortName, a relative path, or a name already listed are skipped.
std::vector<SerialPortInfo> ParseSerialPortList(std::string_view text);

}  // namespace platform
