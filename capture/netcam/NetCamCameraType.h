#pragma once
// The camera catalogue "netcams.ini" and the settings a network camera's dialog makes from it:
// choice lists, the camera section of a type and subtype, the initial choices from the stored
// "URISize", "URIQuality" and "URIGray" values, the enable rules of the controls, and the
// request path built from the template. No window here: CNetCamSettingsDlg shows these.
//
// netcams.ini: section "Camera Types" names the camera sections (its key names are free); a
// camera section holds "Type", "SubType", "URIFormat" (placeholders %S%, %Q%, %G%), "Size" and
// "Quality" (choice lists), "Gray" ("on:off"), "SizeFormat" (%CW%, %CH%), "QualityFormat" (%CQ%).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ProfileFile;

inline constexpr char kCameraTypesSection[] = "Camera Types";
inline constexpr char kCustomChoice[] = "%CUSTOM%";
// Longest section name a "Camera Types" value gives.
inline constexpr std::size_t kCameraSectionNameMax = 99;
// Largest picture side the dialog stores (the stream's own pictures are capped the same way).
inline constexpr int kMaxNetCamDimension = 8192;

// One entry of a choice list: "name(value)".
struct NetCamChoice {
  std::string name;
  std::string value;
  bool IsCustom() const { return value == kCustomChoice; }
  bool operator==(const NetCamChoice&) const = default;
};

// A ":"-separated list of "name(value)" entries. An empty entry ends the list; an entry without
// "(" is skipped; the name is the text before the first "(", the value the text after it less
// any trailing ")".
std::vector<NetCamChoice> ParseChoiceList(std::string_view text);

// The camera section chosen for a camera type and subtype.
struct NetCamCameraType {
  bool loaded = false;  // false: no template and no choices (file, section or URIFormat missing)
  std::string section;
  std::string uriFormat;
  std::vector<NetCamChoice> sizes;
  std::vector<NetCamChoice> qualities;
  bool hasGray = false;  // "Gray" gave an on or an off value
  std::string grayOn;
  std::string grayOff;
  std::string sizeFormat;
  std::string qualityFormat;
};

// The last section named under "Camera Types" whose "Type" and "SubType" (-1 when absent) equal
// the camera's; not loaded when there is none or it has no "URIFormat".
NetCamCameraType LoadCameraType(const ProfileFile& catalogue, std::uint32_t cameraType, std::uint32_t cameraSubtype);

// What the user chose in the dialog.
struct NetCamChoices {
  int size = -1;  // index into the sizes, -1 for none
  std::string width;
  std::string height;
  int quality = -1;
  std::string qualityText;
  bool gray = false;
};

// The stored choices of a camera's source key.
struct NetCamStoredChoices {
  std::string uriSize;     // "|w|h" for a custom size, else a size value
  std::string uriQuality;  // "|q" for a custom quality, else a quality value
  std::string uriGray;
};

// The dialog's first state: the entry whose value the stored choice names (the custom entry for
// a stored custom value, with its numbers), else the first entry; grey when it equals the on value.
NetCamChoices InitialChoices(const NetCamCameraType& type, const NetCamStoredChoices& stored);

// Which controls the choices enable.
struct NetCamControlState {
  bool sizeList = false;
  bool qualityList = false;
  bool sizeEdits = false;     // width and height edits and their labels
  bool qualityEdit = false;   // quality edit and its label
  bool grayBox = false;
  bool ok = false;
};
NetCamControlState ControlState(const NetCamCameraType& type, const NetCamChoices& choices);

// True for text made of decimal digits only (at least one).
bool IsDigits(std::string_view text);

// What OK stores.
struct NetCamSettings {
  std::string uri;  // the request path
  NetCamStoredChoices stored;
  int width = -1;   // the picture size; -1 leaves the stored size unchanged
  int height = -1;
};

// The settings of the choices; none when the type is not loaded, a selection is out of range, or
// a typed number is not digits only (an empty one is taken as it stands when its edit is off).
// Typed numbers are percent-encoded where they enter the request path.
std::optional<NetCamSettings> BuildSettings(const NetCamCameraType& type, const NetCamChoices& choices);

// The picture size a preset entry's name gives ("640x480": the number at its start and the
// number after its "x"); -1, -1 when either is missing, not positive or above the limit.
void PresetPictureSize(std::string_view name, int* width, int* height);
