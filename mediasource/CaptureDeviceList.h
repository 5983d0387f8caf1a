#pragma once
// CCaptureDeviceList: the one list of capture devices the wizard offers, DirectShow devices
// (on Linux the V4L2 devices, stored as "DirectShow Device" all the same) and Video for
// Windows drivers together; the conversions between its display entries and the stored
// "CaptureDevice" texts; the numbering of DirectShow devices when the media sources are saved;
// and the "SettingsDialogs" value of a DirectShow media source.
//
//   display entry                     stored text before saving     after saving    PrivateStruct
//   "Screen Capture Device"           "12. Screen Capture Device"   same            (4, 2)
//   "DirectShow 8.0+: " + name        "%1d. DirectShow Device:"+name "21. ..." etc. (2, 0x201)
//   "VideoForWindows: " + description the description               same            (3, 0x301)
//
// Used by the wizard's window thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mediasource/MediaSourceRecords.h"
#include "mediasource/RegSettings.h"
#include "mediasource/VideoDeviceList.h"
#include "platform/base/Win32.h"

inline constexpr char kDirectShowEntryPrefix[] = "DirectShow 8.0+: ";
inline constexpr char kVfwEntryPrefix[] = "VideoForWindows: ";

// True when the text contains "DirectShow".
bool IsDirectShowEntry(std::string_view text);

enum class EntryStep { First = 1, Next = 2 };

class CCaptureDeviceList {
 public:
  using VersionProbe = std::function<platform::DWORD()>;

  // devices: the machine's capture devices (none: a machine without any); versionProbe: the
  // media stack's version (GetDirectXVersion when empty). Not built, counter at 21.
  explicit CCaptureDeviceList(std::unique_ptr<VideoDeviceList> devices = nullptr, VersionProbe versionProbe = {});
  virtual ~CCaptureDeviceList();
  CCaptureDeviceList(const CCaptureDeviceList&) = delete;
  CCaptureDeviceList& operator=(const CCaptureDeviceList&) = delete;

  // Not built, iterators idle, the numbering counter back at 21.
  void Reset();

  // Builds the display list anew: when the version probe answers 0x800 or more, one entry
  // "DirectShow 8.0+: " + name per device (equal names numbered "(1)", "(2)", ...); then one
  // entry "VideoForWindows: " + description per driver description (the media-source tree's
  // list). Sets the built flag and the counts.
  void Build(const std::vector<std::string>& vfwDrivers);

  // Walks the display list: First gives the first entry, Next the one after the last given.
  // 1 with `entry` set; 0 at the end (the walk is then over); -1 when not built, for a Next
  // with no walk under way, or for another step.
  int EnumEntries(int step, std::string& entry);
  int EnumEntries(EntryStep step, std::string& entry) { return EnumEntries(static_cast<int>(step), entry); }
  const std::vector<std::string>& Entries() const { return m_entries; }

  // The counts of the last build.
  int GetDShowCount() const { return m_dshowCount; }
  int GetCount() const { return m_count; }
  int GetVfwCount() const { return m_vfwCount; }

  // The stored text of a display entry (table above): "" for "", "12. Screen Capture Device"
  // for "Screen Capture Device", "%1d. DirectShow Device:" + the rest for an entry containing
  // "DirectShow 8.0+: ", the rest for one containing "VideoForWindows: "; none otherwise.
  static std::optional<std::string> ToCaptureDeviceText(std::string_view entry);
  // The display entry of a stored text (the reverse): "Screen Capture Device" for
  // "12. Screen Capture Device", "DirectShow 8.0+: " + name for a text containing
  // ". DirectShow Device:", "" for "", "VideoForWindows: " + the text otherwise.
  static std::string DisplayTextFromDevice(std::string_view text);
  // The device name after ". DirectShow Device:", none when the text does not contain it.
  static std::optional<std::string> DShowNameFromText(std::string_view text);

  // At saving, for each media source in turn: an empty CaptureDevice does nothing. The screen
  // text normalises the PrivateStruct to (4, 2). A DirectShow text gets the next device number
  // (21 for the first of this catalogue's life, then 22, ...) in place of its "%1d" (the name
  // after it is copied as it stands); one already numbered keeps its number. Both normalise to
  // (2, 0x201). Any other text is a Video for Windows driver: (3, 0x301). Texts other than the
  // screen's join NumberedTexts(); the text handled is remembered for SaveSettingsDialogs.
  void AssignDeviceNumber(MediaSourceRecord& record);
  // After AssignDeviceNumber of the same record: when the record has a device text and the
  // text AssignDeviceNumber handled was a DirectShow one, asks the device list for the
  // device's settings-dialog mask (0 when it cannot be asked) and writes it as REG_DWORD
  // "SettingsDialogs" in "MediaSource<number>" under the settings' base key, creating the key
  // when missing. True when written.
  bool SaveSettingsDialogs(const MediaSourceRecord& record, const CRegSettings& settings);

  // The texts numbered (handled) so far.
  const std::vector<std::string>& NumberedTexts() const { return m_numbered; }
  int NextDeviceNumber() const { return m_counter; }

 private:
  std::unique_ptr<VideoDeviceList> m_devices;
  VersionProbe m_versionProbe;
  bool m_built = false;
  std::vector<std::string> m_entries;
  int m_position = -1;  // the walk's next index, -1 when idle
  int m_dshowCount = 0;
  int m_count = 0;
  int m_vfwCount = 0;
  int m_counter = 21;
  std::vector<std::string> m_numbered;
  std::string m_lastText;
};
