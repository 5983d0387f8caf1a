/*
 * Recolours artwork and single colours by a table of colour pairs derived from a short scheme
 * text. EnsureColorMap fills the table on first use, either from a cache file whose stored key
 * matches the scheme and colour depth, or by running the pixels of the theme bitmaps and the theme
 * colours through HSL arithmetic. Lookups are by exact colour, and a colour without an entry stays
 * as it is. The process shares one SchemeState, which also lists the registered objects;
 * SetColorScheme stores a preset, drops the table, rebuilds it and makes those objects start again
 * from their original colours or resource ids.
 */
#include "console/controls/ColorScheme.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "common/InstallPaths.h"
#include "common/ProductRegistry.h"
#include "platform/ui/Resources.h"

namespace {

// A scheme changes hues from 32 to 46 degrees, both ends included; TransformHsl refuses the
// others.
constexpr double kHueBandLow = 39.0 - 7.0;
constexpr double kHueBandHigh = 39.0 + 7.0;

// The number after a clause's operator: leading blanks and a sign allowed. False when no number
// stands there.
bool ReadNumber(std::string_view text, double* out) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // from_chars accepts no leading plus, so the sign is taken off here.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  double value = 0;
  const char* begin = text.data() + i;
  // Parsing ignores the locale and stops at the first character that is not part of the number, so
  // "0.4, L*1.1" reads as 0.4.
  const auto result = std::from_chars(begin, text.data() + text.size(), value, std::chars_format::general);
  // from_chars also accepts "inf" and "nan", which would spoil the arithmetic later.
  if (result.ec != std::errc() || !std::isfinite(value)) return false;
  *out = negative ? -value : value;
  return true;
}

struct SchemeState {
  ColorSchemeEnvironment environment = DefaultColorSchemeEnvironment();
  std::vector<ColourPair> map;
  std::unordered_map<COLORREF, std::size_t> index;  // "from" -> first pair with it
  // Set by the first attempt whatever its result, so a failed build is not repeated at each
  // lookup; ResetColorMap clears it.
  bool tried = false;
  bool haveMap = false;  // the build or the load installed a map (an empty scheme has none)
  bool failed = false;   // the last build could not be written
  int generation = 0;
  COLORREF panelColour = 0xB1E5FC;
  // The three registries hold plain pointers and own nothing: an object takes itself out in its
  // destructor.
  std::vector<SchemeColor*> colours;
  std::vector<CSchemeBitmap*> bitmaps;
  std::vector<SchemeReloadable*> buttons;
};

// Never destroyed: scheme objects with static lifetime may leave their registry after every
// other static of the program is gone.
SchemeState& State() {
  static SchemeState* state = new SchemeState;
  return *state;
}

template <class T>
void AddOnce(std::vector<T*>* registry, T* object) {
  // Reloading registers an object again, so a second entry has to be refused here.
  if (std::find(registry->begin(), registry->end(), object) == registry->end()) registry->push_back(object);
}

template <class T>
void Remove(std::vector<T*>* registry, T* object) {
  registry->erase(std::remove(registry->begin(), registry->end(), object), registry->end());
}

int BitsPerPixel() {
  const auto& env = State().environment;
  return env.bitsPerPixel ? env.bitsPerPixel() : 24;
}

void InstallMap(std::vector<ColourPair> pairs) {
  SchemeState& state = State();
  state.map = std::move(pairs);
  state.index.clear();
  state.index.reserve(state.map.size());
  // emplace keeps the first entry, so if a decoded file repeats a "from" colour its earliest pair
  // wins.
  for (std::size_t i = 0; i < state.map.size(); ++i) state.index.emplace(state.map[i].from, i);
  state.haveMap = true;
}

// Far above what the artwork gives (a few thousand pairs); a larger file is not our cache.
constexpr std::uintmax_t kMaxMapFileBytes = 16u << 20;

bool ReadFileWhole(const std::string& path, std::string* bytes) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // The size is checked before anything is read, and the error_code form reports a missing file
  // without throwing.
  if (error || size == 0 || size > kMaxMapFileBytes) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && !bytes->empty();
}

bool WriteFileWhole(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose flushes what is still buffered, so a full disk may show up only here. It stands first
  // in the condition so that the file is closed after a short write too.
  return std::fclose(file) == 0 && written;
}

}  // namespace

// ---- HSL arithmetic -------------------------------------------------------------------------

HslColour RgbToHsl(COLORREF colour) {
  // The factor is 1/255 and brings the channels to 0..1. For 0xB1E5FC, red 252, green 229 and blue
  // 177 give hue 41.6, saturation 0.926 and lightness 0.841.
  const double r = GetRValue(colour) * 0.00392156862745098;
  const double g = GetGValue(colour) * 0.00392156862745098;
  const double b = GetBValue(colour) * 0.00392156862745098;
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  HslColour hsl;
  hsl.l = (max + min) / 2;
  // A grey has no hue, and going on would divide by d = 0.
  if (max == min) return hsl;
  const double d = max - min;
  hsl.s = hsl.l <= 0.5 ? d / (max + min) : d / (2 - max - min);
  const double rc = (max - r) / d, gc = (max - g) / d, bc = (max - b) / d;
  double h;
  if (r == max) {
    h = bc - gc;
  } else if (g == max) {
    h = 2 + rc - bc;
  } else {
    h = 4 + gc - rc;
  }
  h *= 60;
  // With red largest and blue above green the result is negative: -30 becomes 330.
  if (h < 0) h += 360;
  hsl.h = h;
  return hsl;
}

double HueToChannel(double m1, double m2, double h) {
  // HslToRgb passes a hue shifted by at most 120, so for hues within 0..360 one turn either way is
  // enough.
  if (h > 360) h -= 360;
  if (h < 0) h += 360;
  // Over the circle a channel climbs from m1 to m2 in 60 degrees, stays there until 180, falls
  // back by 240 and rests at m1.
  if (h < 60) return m1 + (m2 - m1) * h * 0.016666666666666666;
  if (h < 180) return m2;
  if (h < 240) return m1 + (m2 - m1) * (240 - h) * 0.016666666666666666;
  return m1;
}

COLORREF HslToRgb(const HslColour& hsl) {
  // m2 is the largest channel and m1 the smallest; their mean is the lightness.
  const double m2 = hsl.l <= 0.5 ? hsl.l * (1 + hsl.s) : hsl.l + hsl.s - hsl.l * hsl.s;
  const double m1 = 2 * hsl.l - m2;
  double r, g, b;
  if (hsl.s == 0) {
    r = g = b = hsl.l;
  } else {
    r = HueToChannel(m1, m2, hsl.h + 120);
    g = HueToChannel(m1, m2, hsl.h);
    b = HueToChannel(m1, m2, hsl.h - 120);
  }
  // Adding 0.5 before the cut rounds to the nearest step: 0.5 gives 128.
  const auto byte = [](double v) { return static_cast<int>(static_cast<long long>(v * 255 + 0.5) & 0xFF); };
  return RGB(byte(r), byte(g), byte(b));
}

void ParseChannelClause(std::string_view text, char letter, double* multiplier, double* addend) {
  *multiplier = 1;
  *addend = 0;
  // The first occurrence of the letter counts, in this case exactly, and the operator must follow
  // it directly. In "H=230, S*0.4, L*1.1" the letter S gives multiplier 0.4 and addend 0.
  const std::size_t at = text.find(letter);
  if (at == std::string_view::npos || at + 1 >= text.size()) return;
  double value = 0;
  // A clause without a readable number changes nothing, like one with an unknown operator.
  if (!ReadNumber(text.substr(at + 2), &value)) return;
  // The three operators reduce to multiplier * old + addend; "=" uses multiplier 0 so that the old
  // value drops out.
  switch (text[at + 1]) {
    case '=':
      *multiplier = 0;
      *addend = value;
      break;
    case '+':
      *addend = value;
      break;
    case '*':
      *multiplier = value;
      break;
    default:
      break;
  }
}

SchemeTransform ParseSchemeText(std::string_view text) {
  SchemeTransform t;
  // The letters are searched for independently, so clauses may come in any order, and a missing
  // one leaves its channel unchanged.
  ParseChannelClause(text, 'H', &t.hMul, &t.hAdd);
  ParseChannelClause(text, 'L', &t.lMul, &t.lAdd);
  ParseChannelClause(text, 'S', &t.sMul, &t.sAdd);
  return t;
}

bool TransformHsl(HslColour* hsl, const SchemeTransform& t) {
  // False tells BuildColourMap to leave the colour out. Inside the band, "H=230, S*0.4, L*1.1"
  // turns 41.6, 0.926, 0.841 into 230, 0.370, 0.925, which is RGB 229, 231, 243.
  if (hsl->h < kHueBandLow || hsl->h > kHueBandHigh) return false;
  // The hue is clamped, not wrapped: 400 becomes 360.
  hsl->h = std::clamp(t.hMul * hsl->h + t.hAdd, 0.0, 360.0);
  hsl->l = std::clamp(t.lMul * hsl->l + t.lAdd, 0.0, 1.0);
  hsl->s = std::clamp(t.sMul * hsl->s + t.sAdd, 0.0, 1.0);
  return true;
}

// ---- The colour map -------------------------------------------------------------------------

COLORREF NearestDisplayColour(COLORREF c, int bitsPerPixel) {
  if (bitsPerPixel >= 24 || bitsPerPixel <= 0) return c;
  // A 16-bit display gives green one bit more than red and blue.
  const int gBits = bitsPerPixel == 16 ? 6 : 5;
  const auto quantise = [](int v, int bits) {
    const int levels = (1 << bits) - 1;
    // Rounds to the nearest level and then back to 0..255. With 5 bits, 100 becomes level 12 and
    // returns as 99.
    const int q = (v * levels + 127) / 255;
    return (q * 255 + levels / 2) / levels;
  };
  return RGB(quantise(GetRValue(c), 5), quantise(GetGValue(c), gBits), quantise(GetBValue(c), 5));
}

std::vector<ColourPair> BuildColourMap(const SchemeTransform& transform, const std::vector<QImage>& bitmaps,
                                       const std::vector<COLORREF>& colours, int bitsPerPixel) {
  std::vector<ColourPair> pairs;
  pairs.reserve(1024);
  std::unordered_set<COLORREF> seen;  // every colour met, mapped or not: each is converted once
  const auto visit = [&](COLORREF colour) {
    if (!seen.insert(colour).second) return;
    HslColour hsl = RgbToHsl(colour);
    if (!TransformHsl(&hsl, transform)) return;
    pairs.push_back({colour, NearestDisplayColour(HslToRgb(hsl), bitsPerPixel)});
  };
  for (const QImage& source : bitmaps) {
    // A bitmap that could not be loaded contributes no colours and does not stop the build.
    if (source.isNull()) continue;
    // One 32-bit format lets the loop read rows as QRgb whatever the source format was.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) visit(ColorRefFromRgb(row[x]));
    }
  }
  // These keys are reduced to the display's colours because RecolourColour reduces before its
  // lookup. Bitmap pixels are entered unreduced, as RecolourBitmap looks them up.
  for (COLORREF colour : colours) visit(NearestDisplayColour(colour, bitsPerPixel));
  return pairs;
}

std::string EncodeColourMap(const std::vector<ColourPair>& pairs) {
  std::string bytes;
  bytes.reserve(pairs.size() * 8);
  const auto put = [&](COLORREF v) {
    // Low byte first on any machine, so 0xB1E5FC is stored as FC E5 B1 00. DecodeColourMap depends
    // on this order and on 8 bytes a pair.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  for (const ColourPair& p : pairs) {
    put(p.from);
    put(p.to);
  }
  return bytes;
}

std::vector<ColourPair> DecodeColourMap(std::string_view bytes) {
  // An incomplete pair at the end is dropped: 20 bytes give 2 pairs.
  std::vector<ColourPair> pairs(bytes.size() / 8);
  const auto get = [&](std::size_t at) {
    COLORREF v = 0;
    // Without the unsigned char step, bytes from 0x80 up could be sign-extended and fill the
    // higher bits.
    for (int i = 0; i < 4; ++i) v |= static_cast<COLORREF>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
  };
  for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = {get(i * 8), get(i * 8 + 4)};
  return pairs;
}

bool IsColourMapCacheValid(std::string_view mapped, std::string_view scheme, int bitsPerPixel) {
  // The prefix test must come first: it fails for a text shorter than the scheme, where the second
  // substr would throw. "H*1, S*1, L*1, B=24" passes for that scheme at depth 24.
  if (mapped.substr(0, scheme.size()) != scheme || mapped.substr(scheme.size(), 4) != ", B=") return false;
  const std::size_t at = mapped.find("B=");
  int depth = 0;
  const char* begin = mapped.data() + at + 2;
  const char* end = mapped.data() + mapped.size();
  while (begin < end && *begin == ' ') ++begin;
  if (std::from_chars(begin, end, depth).ec != std::errc()) return false;
  return depth == bitsPerPixel;
}

std::string ColourMapCacheKey(std::string_view scheme, int bitsPerPixel) {
  // IsColourMapCacheValid parses this very form, so the two must change together.
  return std::string(scheme) + ", B=" + std::to_string(bitsPerPixel);
}

const std::vector<platform::UINT>& ThemeBitmapIds() {
  // These bitmaps supply the map's pixel colours; another bitmap is recoloured just where it
  // shares them. The cache key covers scheme and depth alone, so a changed list takes effect when
  // the map is next rebuilt.
  static const std::vector<platform::UINT> ids = {221, 218, 219, 222, 223, 224, 225, 226, 227, 235,
                                                  236, 1121, 1122, 241, 242, 243, 246, 247, 248, 249,
                                                  250, 253, 254, 233, 234, 264, 265, 266};
  return ids;
}

const std::vector<COLORREF>& ThemeColours() {
  // Repeated values do no harm, as BuildColourMap visits a colour once.
  static const std::vector<COLORREF> colours = {0xB1E5FC, 0xD5F1FC, 0x475C65, 0x475C65, 0xD5F1FC};
  return colours;
}

const char* SchemePreset(int index) {
  static const char* const presets[] = {"H*1, S*1, L*1", "H*1, S*1, L*1", "H=230, S*0.4, L*1.1", "H=135, S*0, L*1.05"};
  // An index out of range falls back to the first preset. The bound 4 must follow the length of
  // the array.
  return index >= 0 && index < 4 ? presets[index] : presets[0];
}

// ---- Process state ----------------------------------------------------------------------------

ColorSchemeEnvironment DefaultColorSchemeEnvironment() {
  ColorSchemeEnvironment env;
  env.readRoot = [](const char* name) {
    char buffer[kProductStringMax];
    ReadProductString("", name, "", buffer, sizeof buffer);
    return std::string(buffer);
  };
  env.writeRoot = [](const char* name, const std::string& text) { return WriteProductString("", name, text.c_str()); };
  env.deleteRoot = [](const char* name) { DeleteProductValue("", name); };
  env.mapFile = [] {
    char dir[kProductStringMax];
    // An empty path means there is no place for a cache, and EnsureColorMap then fails for a
    // non-empty scheme.
    if (!ReadProductString("", "Installed Dir", "", dir, sizeof dir) || !*dir) return std::string();
    return InstallPaths::Join(dir, "programs\\cmap.dat");
  };
  env.bitsPerPixel = [] {
    // The cast checks that a GUI application exists before a screen is asked for; without one the
    // depth counts as 24.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->depth() : 24;
  };
  env.loadBitmap = [](platform::UINT id) { return platform::LoadBitmapImage(id); };
  return env;
}

void SetColorSchemeEnvironment(ColorSchemeEnvironment environment) {
  State().environment = std::move(environment);
  // The old map came from the previous environment's scheme, depth and artwork, so it has to go.
  ResetColorMap();
}

void ResetColorMap() {
  // Registered objects and the generation stay; they get new colours through SetColorScheme, not
  // through a reset.
  SchemeState& state = State();
  state.map.clear();
  state.index.clear();
  state.haveMap = false;
  state.tried = false;
  state.failed = false;
}

const std::vector<ColourPair>& CurrentColourMap() { return State().map; }

int ColorSchemeGeneration() { return State().generation; }

bool EnsureColorMap() {
  SchemeState& state = State();
  const ColorSchemeEnvironment& env = state.environment;
  // A remembered failure keeps answering false. True does not promise a map: with an empty scheme
  // there is none, so callers test haveMap as well.
  if (state.haveMap || state.tried) return !state.failed;
  state.tried = true;
  state.failed = false;
  const std::string scheme = env.readRoot ? env.readRoot("Colors") : std::string();
  if (scheme.empty()) return true;
  state.haveMap = false;
  const int depth = BitsPerPixel();
  const std::string file = env.mapFile ? env.mapFile() : std::string();
  // readRoot is set at this point, since a missing one gives an empty scheme and returns above.
  std::string mapped = env.readRoot("Colors Mapped");
  if (mapped.size() > 100) mapped.resize(100);
  std::string bytes;
  // The key is compared first, so the file is not read for another scheme or depth.
  if (IsColourMapCacheValid(mapped, scheme, depth) && !file.empty() && ReadFileWhole(file, &bytes)) {
    InstallMap(DecodeColourMap(bytes));
    return true;
  }
  std::vector<QImage> bitmaps;
  for (platform::UINT id : ThemeBitmapIds()) bitmaps.push_back(env.loadBitmap ? env.loadBitmap(id) : QImage());
  std::vector<ColourPair> pairs = BuildColourMap(ParseSchemeText(scheme), bitmaps, ThemeColours(), depth);
  if (file.empty() || !WriteFileWhole(file, EncodeColourMap(pairs))) {
    // Without the cache nothing is recoloured until the next reset.
    state.failed = true;
    return false;
  }
  InstallMap(std::move(pairs));
  // Stored after the file is written: a key saved ahead of a failed write could match an older
  // file at the next start.
  if (env.writeRoot) env.writeRoot("Colors Mapped", ColourMapCacheKey(scheme, depth));
  return true;
}

void RecolourColour(COLORREF* colour) {
  if (!EnsureColorMap()) return;
  const SchemeState& state = State();
  if (!state.haveMap) return;
  // The reduced colour serves as the key alone; without a match the caller's colour keeps its
  // exact value.
  const COLORREF near = NearestDisplayColour(*colour, BitsPerPixel());
  const auto it = state.index.find(near);
  if (it != state.index.end()) *colour = state.map[it->second].to;
}

void RecolourBitmap(QImage* bitmap) {
  if (!bitmap || bitmap->isNull() || !EnsureColorMap()) return;
  const SchemeState& state = State();
  if (!state.haveMap || state.map.empty()) return;
  // The loops below treat a row as 32-bit pixels, and alpha survives the conversion where the
  // image has it.
  if (bitmap->format() != QImage::Format_RGB32 && bitmap->format() != QImage::Format_ARGB32)
    *bitmap = bitmap->convertToFormat(bitmap->hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  // Runs of equal pixels are common in the artwork: the last matched pixel is remembered.
  QRgb lastFrom = 0, lastTo = 0;
  // Black is a valid pixel equal to the initial lastFrom, so a flag must say whether anything is
  // remembered.
  bool haveLast = false;
  for (int y = 0; y < bitmap->height(); ++y) {
    // The non-const scanLine detaches shared pixel data, so other copies of the image keep their
    // colours.
    auto* row = reinterpret_cast<QRgb*>(bitmap->scanLine(y));
    for (int x = 0; x < bitmap->width(); ++x) {
      const QRgb rgb = row[x] & 0x00FFFFFFu;
      const QRgb alpha = row[x] & 0xFF000000u;
      if (haveLast && rgb == lastFrom) {
        row[x] = alpha | lastTo;
        continue;
      }
      const auto it = state.index.find(ColorRefFromRgb(rgb));
      if (it == state.index.end()) {
        haveLast = false;
        continue;
      }
      lastFrom = rgb;
      lastTo = RgbFromColorRef(state.map[it->second].to) & 0x00FFFFFFu;
      haveLast = true;
      row[x] = alpha | lastTo;
    }
  }
}

QImage LoadSchemeBitmap(platform::UINT id) {
  const auto& env = State().environment;
  QImage image = env.loadBitmap ? env.loadBitmap(id) : QImage();
  RecolourBitmap(&image);
  return image;
}

void SetPanelColour(COLORREF original) { State().panelColour = original; }
COLORREF PanelColour() { return State().panelColour; }

// ---- Registered scheme objects ----------------------------------------------------------------

SchemeColor::~SchemeColor() { Remove(&State().colours, this); }

void RegisterColour(SchemeColor* holder, COLORREF original) {
  holder->original = original;
  // Starting from the original keeps repeated scheme changes from adding up, and leaves a usable
  // colour when no map can be had.
  holder->current = original;
  RecolourColour(&holder->current);
  AddOnce(&State().colours, holder);
}

CSchemeBitmap::~CSchemeBitmap() { Remove(&State().bitmaps, this); }

bool CSchemeBitmap::Load(platform::UINT id) {
  m_id = id;
  m_image = LoadSchemeBitmap(id);
  // Counted on failure too, because the previous image is gone either way.
  ++m_generation;
  if (m_image.isNull()) {
    m_loaded = false;
    return false;
  }
  m_loaded = true;
  AddOnce(&State().bitmaps, this);
  return true;
}

bool CSchemeBitmap::Reload() {
  if (!m_loaded || m_id == 0) return false;
  // Release sets m_id to 0, so the id is saved first.
  const platform::UINT id = m_id;
  Release();
  return Load(id);
}

void CSchemeBitmap::Release() {
  m_image = QImage();
  m_loaded = false;
  m_id = 0;
  ++m_generation;
}

void CSchemeBitmap::SetImage(QImage image) {
  m_image = std::move(image);
  RecolourBitmap(&m_image);
  m_loaded = !m_image.isNull();
  // Without an id Reload refuses, so an image given here keeps the colours it received now when
  // the scheme changes.
  m_id = 0;
  ++m_generation;
}

SchemeReloadable::~SchemeReloadable() { Remove(&State().buttons, this); }

void SchemeReloadable::RegisterForScheme() { AddOnce(&State().buttons, this); }

bool SetColorScheme(int index) {
  SchemeState& state = State();
  const ColorSchemeEnvironment& env = state.environment;
  const std::string preset = SchemePreset(index);
  // The stored texts change only if the preset does, so choosing the current scheme again can
  // still use the cache.
  if (env.readRoot && env.readRoot("Colors") != preset) {
    if (env.writeRoot) env.writeRoot("Colors", preset);
    if (env.deleteRoot) env.deleteRoot("Colors Mapped");
  }
  ResetColorMap();
  // On failure the objects keep their present colours and the generation stays, though the new
  // preset is already stored.
  if (!EnsureColorMap()) return false;
  ++state.generation;
  // Copies: a reload may register objects (never destroys any).
  for (CSchemeBitmap* bitmap : std::vector<CSchemeBitmap*>(state.bitmaps)) bitmap->Reload();
  // Buttons follow the bitmaps, so registered bitmaps are already in the new colours when a button
  // reloads.
  for (SchemeReloadable* button : std::vector<SchemeReloadable*>(state.buttons)) button->Reload();
  for (SchemeColor* colour : std::vector<SchemeColor*>(state.colours)) RegisterColour(colour, colour->original);
  // allWidgets belongs to QApplication, so a process without one skips the repaint.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    for (QWidget* widget : QApplication::allWidgets()) widget->update();
  }
  return true;
}

std::size_t RegisteredColourCount() { return State().colours.size(); }
std::size_t RegisteredBitmapCount() { return State().bitmaps.size(); }
std::size_t RegisteredButtonCount() { return State().buttons.size(); }
