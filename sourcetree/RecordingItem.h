#pragma once
// CRecordingItem: a snapshot job below its source (type 10 FTP upload, 11 local recording).
// Its record is one text line of 13 fields under "<product key>\Manager\Recording", named by
// its id; the console reads only what places the job: local ("FILE::" prefix), device and input.

#include <optional>
#include <string>
#include <vector>

#include "platform/base/Win32.h"
#include "sourcetree/InputNode.h"

inline constexpr int kFtpRecordingImage = 10;
inline constexpr int kLocalRecordingImage = 11;
// The names of the two kinds of job: "FTP Upload" (2120) and "Local Recording" (2121).
inline constexpr char kFtpUploadName[] = "FTP Upload";
inline constexpr char kLocalRecordingName[] = "Local Recording";

// The fields of a record line: the first character skipped, a field runs to the next ';' or the
// end, one character skipped after each ';', at most 13 fields.
std::vector<std::string> SplitRecordingFields(const std::string& line);

struct RecordingPlace {
  bool local = false;
  int device = -1;  // capture device number
  int video = -1;   // input counted from 0
};
// The place of a job from its record line and id: the device is the id's low 16 bits (ids of
// the older form below 0x10000: the id mod 10), the input field 12. None when the line gives
// fewer than 12 fields or field 12 is no number.
std::optional<RecordingPlace> ParseRecordingPlace(const std::string& line, int id);

class CRecordingItem : public CInputNode {
 public:
  CRecordingItem(const char* name, int image, int type, int id, CSourceNode* parent);
  ~CRecordingItem() override;

  // Reads the record named by the id; sets type, name and place. False when it is missing or
  // malformed.
  bool LoadFromRegistry();

  RecordingPlace m_place;
  platform::HWND m_recorderWindow = 0;
  bool m_stopRequested = false;
  bool m_endedByItself = false;
};
