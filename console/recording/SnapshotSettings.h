#pragma once
// The rules of the two snapshot dialogs ("Tamrel FTP Upload" and "Local Snapshot") without
// their windows: the checks on OK in their order with their texts and focus, the ".jpg" rule,
// and the host box's optional port.

#include <string>

#include "console/recording/RecordingRecord.h"

// Control ids of the two templates.
namespace SnapshotControl {
inline constexpr int kHost = 1030;
inline constexpr int kUser = 1032;
inline constexpr int kPassword = 1031;
inline constexpr int kDirectory = 1033;  // FTP: server directory; local: folder
inline constexpr int kFileName = 1035;
inline constexpr int kCount = 1039;
inline constexpr int kInterval = 1036;
inline constexpr int kCompression = 1023;
inline constexpr int kFtpPlaySound = 1037;
inline constexpr int kUseRename = 1040;
inline constexpr int kLocalPlaySound = 1074;
inline constexpr int kBrowse = 1045;
inline constexpr int kHelp = 1009;
}  // namespace SnapshotControl

namespace SnapshotText {
inline constexpr char kFtpCaption[] = "FTP Settings";                                // 2182
inline constexpr char kLocalCaption[] = "Local Recording Settings";                  // 2186
inline constexpr char kHostBlank[] = "Server name cannot be blank.";                 // 2183
inline constexpr char kUserBlank[] = "User name cannot be blank.";                   // 2184
inline constexpr char kFileBlank[] = "File name cannot be blank.";                   // 2185
inline constexpr char kFolderBlank[] = "Destination folder cannot be blank.";        // 2187
inline constexpr char kCountRange[] = "The number of frames to save must be 1-65533.";  // 2326
inline constexpr char kIntervalRange[] = "The capture rate must be 1-3600 seconds.";    // 2327
inline constexpr char kCompressionRange[] = "The compression must be 1-100%.";          // 2328
inline constexpr char kPortRange[] = "The port must be 1-65535.";
inline constexpr char kBadCharacter[] = "The settings cannot contain ';' or line breaks.";
inline constexpr char kSecondJpg[] = "Tamrel will add .jpg to the file name.  Add a second copy anyway?";  // 2144
inline constexpr char kQuestionCaption[] = "Local Recording";                        // 2121
inline constexpr char kBrowseTitle[] = "Select the folder where images will be saved.";  // 2127
inline constexpr char kFtpTitle[] = "Tamrel FTP Upload";
inline constexpr char kLocalTitle[] = "Local Snapshot";
}  // namespace SnapshotText

// The boxes as typed.
struct SnapshotBoxes {
  std::string host;       // FTP: host, optionally ":port" ("[v6]:port" for an IPv6 address); local: folder
  std::string user;
  std::string password;
  std::string directory;  // FTP only
  std::string fileName;
  std::string count;
  std::string interval;
  std::string compression;
  bool playSound = false;
  bool useRename = true;
};

// The first failing check: the message, its caption's box and the box to focus; ok when all pass.
struct SnapshotCheck {
  bool ok = true;
  const char* message = nullptr;
  int focus = 0;
};

// FTP: empty host, user, file name; count 1-65533, interval 1-3600, compression 1-100 (the
// numbers must be numbers); the host's port 1-65535; no field with ';' or a control character.
SnapshotCheck CheckFtpBoxes(const SnapshotBoxes& boxes);
// Local: the folder first, then file name and the three numbers, then the field text.
SnapshotCheck CheckLocalBoxes(const SnapshotBoxes& boxes);
// The OK button is enabled while these boxes are non-empty.
bool FtpBoxesFilled(const SnapshotBoxes& boxes);
bool LocalBoxesFilled(const SnapshotBoxes& boxes);

// The file name as shown: a ".jpg" ending of any case cut off.
std::string ShownFileName(const std::string& stored);
bool EndsWithJpg(const std::string& name);

// The host box: "name", "name:port", "[v6]" or "[v6]:port"; a bare IPv6 address (more than one
// ':') is a host without a port. A port below 1 reads 21; none keeps the job's port.
struct HostAndPort {
  std::string host;
  int port = 21;
  bool valid = true;  // false for a port that is no number or above 65535
};
HostAndPort SplitHostBox(const std::string& typed, int currentPort);
// The host box of a job: the host, or "%s:%d" when the port is not 21 ("[%s]:%d" for IPv6).
std::string JoinHostBox(const std::string& host, int port);

// Copies checked boxes into the record; the file name gets ".jpg" appended unless it already
// ends in ".jpg" and addSecondJpg is false.
void ApplyFtpBoxes(const SnapshotBoxes& boxes, bool addSecondJpg, RecordingRecord& record);
void ApplyLocalBoxes(const SnapshotBoxes& boxes, bool addSecondJpg, RecordingRecord& record);
// The boxes of a job as the dialogs show them.
SnapshotBoxes BoxesOf(const RecordingRecord& record);
