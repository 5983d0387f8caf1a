#pragma once
// The settings of a webcast source that shape what its viewers get, as the Video Settings sheet
// stores them on the source's node ("MediaSource<m>\Source<v>", the media source whose capture
// device is the viewers' device), with the device's "CapDevice<n>" strings and the defaults
// behind them, as the sheet reads them; and the installation's budget for all viewers.

#include <string>

// How a picture is made: the same for every viewer of one source, so made once per frame.
//  - quality: the JPEG quality, 100 - "Compression Rate";
//  - grey: "Output BW" 1, the luminance alone;
//  - fullFrame: "Full Frame" 1 sends full colour resolution (4:4:4) with the accurate DCT; 0,
//    "Fast webcasting mode", halves the colour resolution both ways (4:2:0) and takes the fast
//    DCT: smaller pictures, made quicker, the same size on the screen.
struct PictureForm {
  int quality = 35;
  bool grey = false;
  bool fullFrame = false;
  bool operator==(const PictureForm&) const = default;
};

struct WebcastSettings {
  PictureForm form;
  // The least time between two pictures a viewer gets ("Period", or the default rate).
  int periodMs = 66;
  // "Max Viewing Time" in minutes; 0 lets a viewer watch as long as it likes.
  int maxViewingMinutes = 30;
  // The budget all viewers share ("Used Bandwidth" under "Webcast", else the installation's
  // starting budget, held to the installation's bandwidth ceiling), kbit/s, as the main
  // program takes it.
  int budgetKbps = 128;
};

// The defaults the sheet shows for a source it has never stored.
inline constexpr int kDefaultCompression = 65;
inline constexpr int kDefaultMaxViewingMinutes = 30;
inline constexpr int kDefaultBudgetKbps = 128;
// The bandwidth ceiling of an installation the relay cannot find.
inline constexpr int kDefaultCeilingKbps = 128;
// The fastest rate a stream is sent at (15 pictures a second), whatever the camera delivers.
inline constexpr int kStreamMinPeriodMs = 66;

// Quality from "Compression Rate" (0-100; 65 gives 35), held to 5..95: beyond those a picture
// only grows or becomes blocks.
int QualityFromCompression(long long compression);
// The least interval between pictures from "Period" (ms; 0: the default rate that the ceiling
// pays for, 77000 / ceiling), held to 66..1000 ms.
int PeriodFromSetting(long long period, int ceilingKbps);

// Reads the source's settings of (device, input video from 0) from the settings store the suite
// runs with; the defaults for what is not stored (or no store at all).
WebcastSettings ReadWebcastSettings(int device, int video);
