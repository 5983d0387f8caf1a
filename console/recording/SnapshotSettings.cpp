/*
 * Converts between a job's record and the text in the dialog boxes, and decides whether that text
 * is acceptable. BoxesOf prepares a record for display; on OK the Check functions run first, and
 * the Apply functions then copy the boxes into the record. The Apply functions report no errors
 * and rely on the checks having passed. Nothing is shared between calls.
 */
#include "console/recording/SnapshotSettings.h"

#include <cctype>
#include <charconv>
#include <strings.h>

namespace {

using namespace SnapshotControl;
using namespace SnapshotText;

// A decimal number of the box (blanks around it allowed), or nothing.
bool ReadNumber(const std::string& text, long long& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  while (first < last && *first == ' ') ++first;
  while (last > first && last[-1] == ' ') --last;
  if (first == last) return false;
  const auto [end, error] = std::from_chars(first, last, value);
  // The whole text must be used up, so "12a" fails, as does a number too large for long long.
  return error == std::errc() && end == last;
}

bool InRange(const std::string& text, long long low, long long high) {
  long long value = 0;
  return ReadNumber(text, value) && value >= low && value <= high;
}

SnapshotCheck Fail(const char* message, int focus) { return SnapshotCheck{false, message, focus}; }

SnapshotCheck CheckCommon(const SnapshotBoxes& b) {
  if (b.fileName.empty()) return Fail(kFileBlank, kFileName);
  if (!InRange(b.count, 1, 65533)) return Fail(kCountRange, kCount);
  if (!InRange(b.interval, 1, 3600)) return Fail(kIntervalRange, kInterval);
  if (!InRange(b.compression, 1, 100)) return Fail(kCompressionRange, kCompression);
  return {};
}

int Number(const std::string& text) {
  long long value = 0;
  // The cast is exact for count, interval and compression once InRange has limited them to 65533
  // at most; text that is no number gives 0.
  return ReadNumber(text, value) ? static_cast<int>(value) : 0;
}

std::string WithJpg(const std::string& typed, bool addSecondJpg) {
  if (EndsWithJpg(typed) && !addSecondJpg) return typed;
  return typed + ".jpg";
}

}  // namespace

SnapshotCheck CheckFtpBoxes(const SnapshotBoxes& b) {
  if (b.host.empty()) return Fail(kHostBlank, kHost);
  if (b.user.empty()) return Fail(kUserBlank, kUser);
  if (auto check = CheckCommon(b); !check.ok) return check;
  // Only the valid flag is used here, so the port passed in does not matter.
  if (!SplitHostBox(b.host, 21).valid) return Fail(kPortRange, kHost);
  const std::pair<const std::string*, int> fields[] = {
      {&b.host, kHost}, {&b.user, kUser}, {&b.password, kPassword}, {&b.directory, kDirectory}, {&b.fileName, kFileName}};
  // The host is tested as typed, port included. The password and directory may be empty but must
  // still be free of separators, since they go into the same line.
  for (const auto& [text, id] : fields) {
    if (!IsRecordFieldText(*text)) return Fail(kBadCharacter, id);
  }
  return {};
}

SnapshotCheck CheckLocalBoxes(const SnapshotBoxes& b) {
  // The folder is in b.host, but the focus goes to kDirectory, the control that shows it.
  if (b.host.empty()) return Fail(kFolderBlank, kDirectory);
  if (auto check = CheckCommon(b); !check.ok) return check;
  if (!IsRecordFieldText(b.host)) return Fail(kBadCharacter, kDirectory);
  if (!IsRecordFieldText(b.fileName)) return Fail(kBadCharacter, kFileName);
  return {};
}

bool FtpBoxesFilled(const SnapshotBoxes& b) {
  // Tests only for emptiness, so the button can be enabled with a count of 0; CheckFtpBoxes
  // refuses that on OK.
  return !b.fileName.empty() && !b.user.empty() && !b.host.empty() && !b.interval.empty() && !b.count.empty() &&
         !b.compression.empty();
}

bool LocalBoxesFilled(const SnapshotBoxes& b) {
  return !b.interval.empty() && !b.count.empty() && !b.compression.empty() && !b.fileName.empty() && !b.host.empty();
}

bool EndsWithJpg(const std::string& name) {
  // The length test comes first because size() - 4 would wrap around for a shorter name.
  return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".jpg") == 0;
}

std::string ShownFileName(const std::string& stored) {
  // Cuts one ending only: "shot.JPG.jpg" is shown as "shot.JPG".
  return EndsWithJpg(stored) ? stored.substr(0, stored.size() - 4) : stored;
}

HostAndPort SplitHostBox(const std::string& typed, int currentPort) {
  HostAndPort out;
  out.port = currentPort;
  std::string portText;
  bool hasPort = false;
  if (!typed.empty() && typed.front() == '[') {
    const std::size_t close = typed.find(']');
    if (close == std::string::npos) {
      out.host = typed;
      return out;
    }
    // For "[::1]:2121" the bracket closes at index 4, so the host is the three characters "::1"
    // and the port text starts at index 6.
    out.host = typed.substr(1, close - 1);
    if (close + 1 < typed.size() && typed[close + 1] == ':') {
      hasPort = true;
      portText = typed.substr(close + 2);
    }
  } else {
    const std::size_t colon = typed.find(':');
    // Exactly one colon separates a port; with two or more, the text is taken whole as an address.
    if (colon == std::string::npos || typed.find(':', colon + 1) != std::string::npos) {
      out.host = typed;  // no port, or a bare IPv6 address
      return out;
    }
    out.host = typed.substr(0, colon);
    hasPort = true;
    portText = typed.substr(colon + 1);
  }
  if (!hasPort) return out;
  long long port = 0;
  // "name:" counts as port 0 and so becomes 21 below, unlike "name" without a colon, which keeps
  // currentPort.
  if (portText.empty()) {
    port = 0;
  } else if (!ReadNumber(portText, port) || port > 65535) {
    out.valid = false;
    return out;
  }
  out.port = port < 1 ? 21 : static_cast<int>(port);
  return out;
}

std::string JoinHostBox(const std::string& host, int port) {
  // Port 21 is left out, so an IPv6 host then appears without brackets, and SplitHostBox reads it
  // back as a bare address.
  if (port == 21) return host;
  // Without brackets "::1" and 2121 would join to "::1:2121", which reads back as one address.
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

void ApplyFtpBoxes(const SnapshotBoxes& b, bool addSecondJpg, RecordingRecord& r) {
  // The record's old port goes in as the fallback, so this must run before r.port is set. The
  // local and video members are left as they were.
  const HostAndPort hp = SplitHostBox(b.host, r.port);
  r.host = hp.host;
  r.port = hp.port;
  r.user = b.user;
  r.password = b.password;
  r.directory = b.directory;
  r.fileName = WithJpg(b.fileName, addSecondJpg);
  r.count = Number(b.count);
  r.interval = Number(b.interval);
  r.compression = Number(b.compression);
  r.playSound = b.playSound;
  r.useRename = b.useRename;
}

void ApplyLocalBoxes(const SnapshotBoxes& b, bool addSecondJpg, RecordingRecord& r) {
  // The user, password, directory, port and rename members are not touched, as the local dialog
  // has no boxes for them.
  r.host = b.host;
  r.fileName = WithJpg(b.fileName, addSecondJpg);
  r.count = Number(b.count);
  r.interval = Number(b.interval);
  r.compression = Number(b.compression);
  r.playSound = b.playSound;
}

SnapshotBoxes BoxesOf(const RecordingRecord& r) {
  SnapshotBoxes b;
  b.host = r.local ? r.host : JoinHostBox(r.host, r.port);
  b.user = r.user;
  b.password = r.password;
  b.directory = r.directory;
  // Hiding the ending lets an unchanged name go through OK without the question about a second
  // ".jpg".
  b.fileName = ShownFileName(r.fileName);
  b.count = std::to_string(r.count);
  b.interval = std::to_string(r.interval);
  b.compression = std::to_string(r.compression);
  b.playSound = r.playSound;
  b.useRename = r.useRename;
  return b;
}
