/*
 * Checks how serial ports are found and named, without touching the machine's own devices.
 * AddEntry builds a fake class directory and device directory under a temporary root, and
 * ScanSerialPorts is pointed at both. The other tests cover the text list that can stand in for a
 * scan, first through its parser and then through the environment variable.
 */
#include "platform/serial/SerialPortList.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using tamrel::testing::MakeTempDir;
using tamrel::testing::WriteFile;

// A /sys/class/tty entry: a directory with an optional "type" file and "device" link, and its
// node in the device directory.
void AddEntry(const fs::path& sys, const fs::path& dev, const std::string& name, const char* type,
              bool deviceLink, bool node = true) {
  // Also creates the class directory itself on the first call; the device directory is left to the
  // caller.
  fs::create_directories(sys / name);
  if (type) WriteFile(sys / name / "type", std::string(type) + "\n");
  // The link points back at the class directory, so it resolves to something that exists.
  if (deviceLink) fs::create_directory_symlink(sys, sys / name / "device");
  if (node) WriteFile(dev / name, "");
}

// Entries are added out of order, and the whole vector is compared, so a wrong order, a missing
// port or an extra one fails.
TEST(SerialPortList, ScanNamesAndOrdersRealPorts) {
  const fs::path root = MakeTempDir("sys");
  const fs::path sys = root / "class";
  const fs::path dev = root / "dev";
  fs::create_directories(dev);
  AddEntry(sys, dev, "ttyS1", "4", true);
  AddEntry(sys, dev, "ttyS0", "4", true);
  AddEntry(sys, dev, "ttyS2", "0", true);       // an unprobed legacy slot
  AddEntry(sys, dev, "ttyS3", nullptr, true);   // no type attribute, but a device
  AddEntry(sys, dev, "ttyS4", nullptr, false);  // neither
  AddEntry(sys, dev, "ttyS150", "4", true);     // beyond COM100: its path
  AddEntry(sys, dev, "ttyACM0", nullptr, true);
  AddEntry(sys, dev, "ttyUSB10", nullptr, true);
  AddEntry(sys, dev, "ttyUSB2", nullptr, true);
  AddEntry(sys, dev, "ttyUSB3", nullptr, false);  // no device link
  AddEntry(sys, dev, "ttyUSB4", nullptr, true, false);  // no device node
  AddEntry(sys, dev, "tty1", nullptr, true);
  AddEntry(sys, dev, "ttySX", "4", true);
  AddEntry(sys, dev, "ttyS", "4", true);
  AddEntry(sys, dev, "ttyUSB12345", nullptr, true);  // would not fit a stored name

  const auto path = [&](const char* name) { return (dev / name).string(); };
  // Numbers sort by value, so ttyUSB2 comes before ttyUSB10. ttyS3 stays COM4 although COM3 is
  // absent: the name is the slot number plus one, not a position in the list. Names keep the /dev
  // prefix while the paths lead into the temporary directory.
  const std::vector<SerialPortInfo> expected = {
      {"COM1", path("ttyS0")},
      {"COM2", path("ttyS1")},
      {"COM4", path("ttyS3")},
      {"/dev/ttyS150", path("ttyS150")},
      {"/dev/ttyUSB2", path("ttyUSB2")},
      {"/dev/ttyUSB10", path("ttyUSB10")},
      {"/dev/ttyACM0", path("ttyACM0")},
  };
  EXPECT_EQ(ScanSerialPorts(sys, dev), expected);
}

TEST(SerialPortList, AMissingClassFolderGivesNoPorts) {
  EXPECT_TRUE(ScanSerialPorts(MakeTempDir("sys") / "missing", "/dev").empty());
}

TEST(SerialPortList, ParsesTheOverrideList) {
  EXPECT_EQ(ParseSerialPortList("COM1=/dev/pts/3;COM2=/dev/pts/4"),
            (std::vector<SerialPortInfo>{{"COM1", "/dev/pts/3"}, {"COM2", "/dev/pts/4"}}));
  // Only the first COM5 survives. The others fall out as an empty piece, one without an equals
  // sign, an empty name, a relative path, a 17-character name, a repeated name and an empty path.
  EXPECT_EQ(ParseSerialPortList(";bad;=/dev/x;COM3=rel/path;COM1234567890123X=/dev/x;"
                                "COM5=/dev/a;COM5=/dev/b;COM6="),
            (std::vector<SerialPortInfo>{{"COM5", "/dev/a"}}));
  EXPECT_TRUE(ParseSerialPortList("").empty());
}

TEST(SerialPortList, TheEnvironmentReplacesTheScan) {
  ::setenv("TAMREL_SERIAL_PORTS", "COM7=/dev/pts/9", 1);
  EXPECT_EQ(EnumerateSerialPorts(), (std::vector<SerialPortInfo>{{"COM7", "/dev/pts/9"}}));
  ::setenv("TAMREL_SERIAL_PORTS", "", 1);
  // A variable that is set but empty means an empty list; it does not bring the scan back.
  EXPECT_TRUE(EnumerateSerialPorts().empty());
}

}  // namespace
}  // namespace platform
