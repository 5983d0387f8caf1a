#pragma once
// The settings of one snapshot job and their record: the REG_SZ line of 13 fields named by the
// job's id under "<product key>\Manager\Recording", which the recording program reads itself:
//   " %s%s; %s; %s; %s; %s; %d; %d; 1; %d; %d; %d; %d; %d"
//   host or "FILE::" folder, user, password, server directory, file name, compression,
//   interval, 1, play sound, count, use rename, video input, port.
// Main window's thread only; nothing locks a record against the recording program's reads.

#include <optional>
#include <string>

struct RecordingRecord {
  bool local = false;
  std::string host;        // FTP server name, or the local folder
  std::string user;
  std::string password;
  std::string directory;   // FTP: directory on the server
  std::string fileName;    // ends in ".jpg" once the dialog stored it
  int compression = 65;    // 1-100 %
  int interval = 1;        // seconds, 1-3600
  bool playSound = false;
  int count = 60;          // 1-65533
  bool useRename = true;
  int video = -1;          // input counted from 0
  int port = 21;

  // The defaults of a new job: FTP 20 s and 1 snapshot, local the folder given.
  static RecordingRecord NewFtp();
  static RecordingRecord NewLocal(const std::string& folder);
};

std::string EncodeRecordingRecord(const RecordingRecord& record);
// None unless the line gives 12 or 13 fields; a missing or 0 port reads 21, numbers that are
// none read 0.
std::optional<RecordingRecord> ParseRecordingRecord(const std::string& line);

// The device of a job id: its low 16 bits, or id mod 10 for the older ids below 0x10000.
int RecordingDeviceOfId(int id);
// A job id from a RID ("MaxRID") and the device.
int MakeRecordingId(int rid, int device);

// Store access under the product key: the next RID (read "MaxRID", 1 when absent, plus 1,
// written back; -1 when "Manager" cannot be opened or created, or the RID would not leave the
// id a positive int32), and the record of an id.
inline constexpr int kMaxRecordingRid = 0x7FFF;
int AllocateRecordingRid();
bool SaveRecordingRecord(int id, const RecordingRecord& record);
std::optional<RecordingRecord> LoadRecordingRecord(int id);

// A field of the record must not carry the separator or a line break: the recording program
// would read the fields after it shifted.
bool IsRecordFieldText(const std::string& text);
