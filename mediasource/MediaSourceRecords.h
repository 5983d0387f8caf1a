#pragma once
// The in-memory records of the media-source tree and the field tables of their registry values.
//
// Registry layout under the configuration key:
//   "swVersion"                          REG_SZ "1.00"
//   "MediaSource%d"                      one media source
//   "MediaSource%d\Source0"              the one input of a media source without switcher
//   "MediaSource%d\Switch%d"             a switcher of the media source
//   "MediaSource%d\Switch%d\Source%d"    an input of that switcher (numbers unique in the source)
// Values, in field-table row order (type, field length, default):
//   MediaSource: "StartMode" BIN 2 (0), "SwitcherDisplayMode" BIN 2 (0), "CaptureDevice" SZ 128
//                (""), "GroupTitle" SZ 128 ("Media Source Untitled"), "PrivateStruct" BIN 256 (0s)
//   Source:      "State" BIN 2 (0), "VidType" BIN 2 (0x0800), "Title" SZ 128 ("Source
//                Untitled"), "PauseFile" SZ 128 (""), "PrivateStruct" BIN 256 (0s)
//   Switch:      "Model" BIN 2 (0), "Port" SZ 16 (""), "Title" SZ 128 ("Switcher Untitled")
// Two-byte values are little-endian u16; strings are stored with their terminating zero.
//
// The records are plain data. The tree owns every switcher and input record and every media
// source record; callers may read and set the stored fields of records the tree handed out,
// but add, remove and move records only through the tree's operations.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "mediasource/FixedText.h"
#include "mediasource/InputSwitcher.h"
#include "mediasource/PortCode.h"
#include "mediasource/PrivateStruct.h"
#include "mediasource/RegSettings.h"
#include "platform/base/Win32.h"

// A record's number while it has none.
inline constexpr platform::WORD kUnnumbered = 0xFFFF;

// MediaSourceRecord::flags.
inline constexpr platform::WORD kMediaSourceLoaded = 1;   // loaded from the registry
inline constexpr platform::WORD kMediaSourceSaved = 2;    // saved by this tree
inline constexpr platform::WORD kMediaSourcePending = 4;  // edits not yet committed
inline constexpr platform::WORD kMediaSourceChanged = 8;  // changed since the last save

inline constexpr char kLayoutVersion[] = "1.00";
inline constexpr std::size_t kLayoutVersionMax = 50;  // bytes read of "swVersion"

inline constexpr char kMediaSourcePrefix[] = "MediaSource";
inline constexpr char kSwitchPrefix[] = "Switch";
inline constexpr char kSourcePrefix[] = "Source";

struct MediaSourceRecord;

// One switcher. The SwitcherLink part holds "Model" (model), "Port" (port; at most 15
// characters are stored), the port handle while connected and the model the device reported.
struct SwitcherRecord : SwitcherLink {
  FixedText<128> Title;
  platform::WORD number = kUnnumbered;
  MediaSourceRecord* owner = nullptr;
  // The subkey it was loaded from or last saved to ("Switch3"), empty when it has none.
  std::string keyName;
};

// One input. The PortCodeFields part holds "VidType" (vidType), the input kind (kind: bits
// 11-15 of VidType) and the wiring choice (choice), converted with ConvertPortCode.
struct SourceRecord : PortCodeFields {
  platform::WORD number = kUnnumbered;
  MediaSourceRecord* owner = nullptr;
  SwitcherRecord* switcher = nullptr;  // none for an input without switcher
  platform::WORD State = 0;
  FixedText<128> PauseFile;
  FixedText<128> Title;
  PrivateStructBytes PrivateStruct{};
  // The input's key, relative to HKEY_LOCAL_MACHINE: the configuration key's path, "\" and the
  // key path below it. Empty for an input never loaded or saved.
  std::string registryPath;
  // The subkey name it was loaded from or last saved to ("Source2"), empty when none.
  std::string keyName;
};

// One media source. Its committed switchers and inputs are in `switchers` and `inputs` (inputs
// grouped by switcher in switcher order); the counts are those of the working lists while it
// is current, else of the committed lists.
struct MediaSourceRecord {
  FixedText<128> GroupTitle;
  platform::WORD number = kUnnumbered;
  platform::WORD switcherCount = 0;
  platform::WORD inputCount = 0;
  platform::WORD StartMode = 0;
  platform::WORD SwitcherDisplayMode = 0;
  platform::WORD flags = 0;
  FixedText<128> CaptureDevice;
  PrivateStructBytes PrivateStruct{};
  // Owned by the tree; changed only through its operations.
  std::vector<std::unique_ptr<SwitcherRecord>> switchers;
  std::vector<std::unique_ptr<SourceRecord>> inputs;
  // The subkey it was loaded from or last saved to ("MediaSource2"), empty when none.
  std::string keyName;

  SwitcherRecord* FirstSwitcher() const { return switchers.empty() ? nullptr : switchers.front().get(); }
  SwitcherRecord* LastSwitcher() const { return switchers.empty() ? nullptr : switchers.back().get(); }
  SourceRecord* FirstInput() const { return inputs.empty() ? nullptr : inputs.front().get(); }
  SourceRecord* LastInput() const { return inputs.empty() ? nullptr : inputs.back().get(); }
};

// The field tables, rows in the order above.
enum class MediaSourceField { StartMode, SwitcherDisplayMode, CaptureDevice, GroupTitle, PrivateStruct };
enum class SourceField { State, VidType, Title, PauseFile, PrivateStruct };
enum class SwitchField { Model, Port, Title };
extern const std::array<RegFieldSpec, 5> kMediaSourceFields;
extern const std::array<RegFieldSpec, 5> kSourceFields;
extern const std::array<RegFieldSpec, 3> kSwitchFields;

// The record readers: every field of the record through its table, from the key at keyPath
// (relative to the settings' base, beginning with "\"); an empty keyPath reads nothing and
// gives every field its default. Returns how many fields took their default (value missing or
// of another type).
int ReadMediaSourceValues(CRegSettings& settings, const std::string& keyPath, MediaSourceRecord& record);
int ReadSourceValues(CRegSettings& settings, const std::string& keyPath, SourceRecord& record);
int ReadSwitchValues(CRegSettings& settings, const std::string& keyPath, SwitcherRecord& record);
