#pragma once
// The console's colour scheme. The main window, bottom bar, panels and buttons are drawn from
// bitmaps and colours whose dominant hue is an orange band (hues 32 to 46 degrees). The root
// value "Colors" says how hue, saturation and lightness of that band change ("H=230, S*0.4,
// L*1.1"); the colour map derived from it (pairs of old and new colour over every colour of the
// theme bitmaps and theme colours) is cached in "<install>/programs/cmap.dat", keyed by the root
// value "Colors Mapped", and every registered bitmap and colour passes through it when loaded.
// An empty "Colors" leaves everything as drawn.
//
// Thread: the GUI thread only (the map and the registries are plain process globals); the pure
// functions (HSL arithmetic, parsing, the cache codec and BuildColourMap) may run anywhere.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QImage>

#include "platform/base/Win32.h"

// A colour as 0x00BBGGRR, the form stored in cmap.dat.
using COLORREF = platform::DWORD;

constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

// Between COLORREF and Qt's 0xAARRGGBB (the alpha of a QRgb is dropped; a COLORREF is opaque).
constexpr COLORREF ColorRefFromRgb(unsigned int rgb) {
  return RGB(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF));
}
constexpr unsigned int RgbFromColorRef(COLORREF c) {
  return 0xFF000000u | (static_cast<unsigned int>(GetRValue(c)) << 16) | (static_cast<unsigned int>(GetGValue(c)) << 8) |
         static_cast<unsigned int>(GetBValue(c));
}
inline QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// ---- HSL arithmetic -------------------------------------------------------------------------

// Hue in degrees (0..360), lightness and saturation 0..1; the members in this order.
struct HslColour {
  double h = 0;
  double l = 0;
  double s = 0;
};

// How the scheme text changes each channel: new = multiplier x old + addend.
struct SchemeTransform {
  double hMul = 1, hAdd = 0;
  double lMul = 1, lAdd = 0;
  double sMul = 1, sAdd = 0;
};

HslColour RgbToHsl(COLORREF colour);
COLORREF HslToRgb(const HslColour& hsl);
double HueToChannel(double m1, double m2, double h);

// The clause of one channel letter ('H', 'S' or 'L'): the first occurrence of the letter, the
// character after it the operator ("=", "+", "*"), the text after that a decimal number. A
// missing letter, another operator or no readable number leaves the channel unchanged (1, 0).
void ParseChannelClause(std::string_view text, char letter, double* multiplier, double* addend);
SchemeTransform ParseSchemeText(std::string_view text);

// Applies the transform to a colour of the theme hue band (32 to 46 degrees, both included) and
// clamps (hue 0..360 without wrap-around, lightness and saturation 0..1). False, with the colour
// unchanged, outside the band.
bool TransformHsl(HslColour* hsl, const SchemeTransform& transform);

// ---- The colour map -------------------------------------------------------------------------

struct ColourPair {
  COLORREF from = 0;
  COLORREF to = 0;
  bool operator==(const ColourPair&) const = default;
};

// The display's nearest colour of a colour: the identity at 24 and 32 bits per pixel, the 5-6-5
// (16) or 5-5-5 (15) round trip below.
COLORREF NearestDisplayColour(COLORREF colour, int bitsPerPixel);

// Builds the map of a scheme over the pixels of `bitmaps` (row by row, in order; null images
// are skipped) and then over `colours` (each normalised first): one pair per distinct colour
// whose transform applies, in the order the colours were met, each "to" normalised.
std::vector<ColourPair> BuildColourMap(const SchemeTransform& transform, const std::vector<QImage>& bitmaps,
                                       const std::vector<COLORREF>& colours, int bitsPerPixel);

// cmap.dat: the pairs one after another, u32 little-endian "from" then "to"; a trailing partial
// pair is ignored.
std::string EncodeColourMap(const std::vector<ColourPair>& pairs);
std::vector<ColourPair> DecodeColourMap(std::string_view bytes);

// "Colors Mapped" describes a valid cache for the scheme and display depth: it begins with the
// scheme text followed at once by ", B=", and the number after its first "B=" equals the depth.
bool IsColourMapCacheValid(std::string_view colorsMapped, std::string_view scheme, int bitsPerPixel);
// The "Colors Mapped" text written with a cache: "%s, B=%d".
std::string ColourMapCacheKey(std::string_view scheme, int bitsPerPixel);

// The theme sources the map is built from, in order: 28 bitmap ids and five colours.
const std::vector<platform::UINT>& ThemeBitmapIds();
const std::vector<COLORREF>& ThemeColours();

// The preset scheme text of an appearance index (0-3); an index outside gives preset 0.
const char* SchemePreset(int index);

// ---- Process state ----------------------------------------------------------------------------

// Where the scheme lives and how the display looks. The defaults: "Colors" and "Colors Mapped"
// under the product key, the cache "programs/cmap.dat" of the folder in the product key's
// "Installed Dir", the primary screen's depth (24 without a screen). Tests and the main program
// may replace any of them; SetColorSchemeEnvironment also resets the map.
struct ColorSchemeEnvironment {
  std::function<std::string(const char* valueName)> readRoot;             // "" when missing
  std::function<bool(const char* valueName, const std::string& text)> writeRoot;
  std::function<void(const char* valueName)> deleteRoot;
  std::function<std::string()> mapFile;                                   // path of cmap.dat
  std::function<int()> bitsPerPixel;
  std::function<QImage(platform::UINT id)> loadBitmap;                    // null image when missing
};
void SetColorSchemeEnvironment(ColorSchemeEnvironment environment);
// The environment of the product registry and the program's resources.
ColorSchemeEnvironment DefaultColorSchemeEnvironment();

// Makes the map available: loads the cache or builds and writes it (once until the next reset).
// True when recolouring may proceed, also when no scheme is set (empty map); false when the build
// could not be written (no recolouring until the next reset).
bool EnsureColorMap();
// Drops the map so that the next use loads or builds it again (display changes, a new scheme).
void ResetColorMap();
// The pairs of the map now installed (empty without a scheme).
const std::vector<ColourPair>& CurrentColourMap();
// Counts the scheme changes made by SetColorScheme; holders of derived pictures (stretched
// faces, the window background) rebuild them when it moves on.
int ColorSchemeGeneration();

// Replaces a colour by its mapped colour (after normalising it to the display's nearest colour).
void RecolourColour(COLORREF* colour);
// Replaces every pixel whose colour is a "from" colour of the map by its "to" colour; alpha
// kept. The image is converted to a 32-bit format when it has another.
void RecolourBitmap(QImage* bitmap);

// The bitmap of a resource id passed through the map (not registered); null when missing.
QImage LoadSchemeBitmap(platform::UINT id);

// The colour of the main window's panels and faces, taken by the main window from the skin's
// pixel (10, 22) before it creates its controls; 0xB1E5FC until then. The original colour.
void SetPanelColour(COLORREF original);
COLORREF PanelColour();

// ---- Registered scheme objects ----------------------------------------------------------------
// Each registers itself once when loaded and leaves its registry when destroyed, so a scheme
// change never reaches a control of a dialog that has closed.

struct SchemeColor {
  SchemeColor() = default;
  ~SchemeColor();
  SchemeColor(const SchemeColor&) = delete;
  SchemeColor& operator=(const SchemeColor&) = delete;
  QColor Colour() const { return ToQColor(current); }

  COLORREF current = 0;
  COLORREF original = 0;
};

// Sets original and current to the colour, recolours the current value and registers the holder.
void RegisterColour(SchemeColor* holder, COLORREF original);

class CSchemeBitmap {
 public:
  CSchemeBitmap() = default;
  ~CSchemeBitmap();
  CSchemeBitmap(const CSchemeBitmap&) = delete;
  CSchemeBitmap& operator=(const CSchemeBitmap&) = delete;

  // Loads the bitmap of the resource id, recolours it and registers the object. False (nothing
  // loaded, the id remembered) when the resource is missing.
  bool Load(platform::UINT id);
  // Loads the remembered id again; false when nothing was loaded with an id.
  bool Reload();
  // Drops the picture and clears id and flag (the object stays registered until destroyed).
  void Release();
  // Replaces the picture by another one of the program's making (recoloured); no id.
  void SetImage(QImage image);

  const QImage& Image() const { return m_image; }
  bool IsLoaded() const { return m_loaded; }
  platform::UINT Id() const { return m_id; }
  // Moves on every time the picture changes.
  int Generation() const { return m_generation; }

 private:
  QImage m_image;
  bool m_loaded = false;
  platform::UINT m_id = 0;
  int m_generation = 0;
};

// Registry of the scheme bitmap buttons (CSchemeBitmapButton in SchemeBitmapButton.h): a
// button that reloads its state bitmaps when the scheme changes.
class SchemeReloadable {
 public:
  virtual ~SchemeReloadable();
  virtual bool Reload() = 0;

 protected:
  void RegisterForScheme();
};

// Writes the preset of the appearance index to "Colors" when it differs (and deletes "Colors
// Mapped"), resets and rebuilds the map, then reloads every registered bitmap, every registered
// button and recolours every registered colour from its original. False when the map cannot
// be made. Repaints every widget of the application.
bool SetColorScheme(int index);

// How many objects each registry holds now (for tests and checks).
std::size_t RegisteredColourCount();
std::size_t RegisteredBitmapCount();
std::size_t RegisteredButtonCount();
