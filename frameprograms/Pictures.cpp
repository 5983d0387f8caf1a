#include "frameprograms/Pictures.h"

#include <gif_lib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "platform/imaging/ImageView.h"
#include "platform/imaging/Resize.h"

namespace {

// The detector's no-picture bitmap: 240 x 180, two colours, as an XPM.
#include "resources/QuorMotDet/bitmaps/1062-nopicture.xpm"

}  // namespace

std::vector<std::uint8_t> EncodeFrameJpeg(const ViewerFrame& frame, const PictureForm& form) {
  // The compressor reads height rows at rowBytes steps straight from the buffer, so a shorter
  // buffer is turned away first; a default frame, with width 0, also ends here.
  if (frame.width <= 0 || frame.height <= 0 || frame.pixels.size() < static_cast<std::size_t>(frame.rowBytes) * frame.height) {
    return {};
  }
  tjhandle handle = tjInitCompress();
  if (!handle) return {};
  // Null and 0 make TurboJPEG allocate the output itself, which is why tjFree must release it
  // after the copy.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Grey takes precedence over fullFrame for the colour sampling, but fullFrame still selects the
  // slower, more exact DCT.
  const int result = tjCompress2(handle, frame.pixels.data(), frame.width, frame.rowBytes, frame.height, TJPF_RGB, &out,
                                 &size, form.grey ? TJSAMP_GRAY : form.fullFrame ? TJSAMP_444 : TJSAMP_420,
                                 std::clamp(form.quality, 1, 100), form.fullFrame ? 0 : TJFLAG_FASTDCT);
  std::vector<std::uint8_t> jpeg;
  if (result == 0 && out) jpeg.assign(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

namespace {

// Multiplying before the shift spreads 0..255 evenly over the levels: 255 gives red 5, green 6,
// blue 5, so the highest index is 251. For 200, 100, 50 the levels are 4, 2, 1 and the index is (4
// * 7 + 2) * 6 + 1 = 181. The palette in EncodeFrameGif must keep this same order.
int GifIndex(const std::uint8_t* rgb) {
  const int r = (rgb[0] * 6) >> 8, g = (rgb[1] * 7) >> 8, b = (rgb[2] * 6) >> 8;
  return (r * 7 + g) * 6 + b;
}

// giflib's write callback: UserData is the vector given to EGifOpen, and returning fewer bytes
// than length would count as a write error.
int AppendGifBytes(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + length);
  return length;
}

}  // namespace

std::vector<std::uint8_t> EncodeFrameGif(const ViewerFrame& frame, int width, int height) {
  if (width <= 0 || height <= 0 || frame.width <= 0 || frame.height <= 0) return {};
  std::vector<std::uint8_t> scaled(static_cast<std::size_t>(width) * height * 3);
  const platform::ConstImageView source(frame.pixels.data(), frame.width, frame.height, 3, frame.rowBytes);
  const platform::ImageView target(scaled.data(), width, height, 3, width * 3);
  if (!platform::Resize(source, target, platform::Interpolation::Linear)) return {};

  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendGifBytes, &error);
  if (!gif) return {};
  std::array<GifColorType, 256> colours{};
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 7; ++g) {
      for (int b = 0; b < 6; ++b) {
        // Levels are stretched so that the top one is 255: index 181 shows as 204, 85, 51.
        colours[static_cast<std::size_t>((r * 7 + g) * 6 + b)] = {static_cast<GifByteType>(r * 255 / 5),
                                                                  static_cast<GifByteType>(g * 255 / 6),
                                                                  static_cast<GifByteType>(b * 255 / 5)};
      }
    }
  }
  // A GIF colour table's size is a power of two, so 256 entries are passed though the cube fills
  // 252; the rest stay black.
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  bool ok = map && EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> line(static_cast<std::size_t>(width));
  for (int y = 0; ok && y < height; ++y) {
    const std::uint8_t* row = scaled.data() + static_cast<std::size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(GifIndex(row + 3 * x));
    ok = EGifPutLine(gif, line.data(), width) == GIF_OK;
  }
  if (map) GifFreeMapObject(map);
  // Closing writes the GIF trailer into out and frees the handle, so it runs after a failure too,
  // and before out is returned.
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  return ok ? out : std::vector<std::uint8_t>{};
}

namespace {

// Reads the two-colour XPM into an RGB frame.
ViewerFrame FromXpm() {
  ViewerFrame frame;
  int width = 0, height = 0, colours = 0, chars = 0;
  // Only one character per pixel is accepted, as the palette is indexed by a single byte. On
  // failure the width stays 0, which BusyFrame tests and both encoders refuse.
  if (std::sscanf(image[0], "%d %d %d %d", &width, &height, &colours, &chars) != 4 || chars != 1 || colours < 1) {
    return frame;
  }
  std::array<std::array<std::uint8_t, 3>, 256> palette{};
  for (int i = 1; i <= colours; ++i) {
    const std::string_view line = image[i];
    const std::size_t hash = line.find('#');
    unsigned value = 0;
    // A colour without a # stays black; FF8000 becomes 255, 128, 0.
    if (hash != std::string_view::npos) std::sscanf(line.data() + hash + 1, "%6x", &value);
    palette[static_cast<unsigned char>(line[0])] = {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                                                     static_cast<std::uint8_t>(value)};
  }
  frame.width = width;
  frame.height = height;
  frame.rowBytes = width * 3;
  frame.pixels.resize(static_cast<std::size_t>(frame.rowBytes) * height);
  for (int y = 0; y < height; ++y) {
    // Pixel rows follow the header string and the colour strings.
    const char* row = image[1 + colours + y];
    for (int x = 0; x < width && row[x]; ++x) {
      std::memcpy(&frame.pixels[static_cast<std::size_t>(y) * frame.rowBytes + 3 * x],
                  palette[static_cast<unsigned char>(row[x])].data(), 3);
    }
  }
  return frame;
}

// A 5 x 7 font for the letters the busy picture needs; each row's low five bits, left bit high.
struct Glyph {
  char letter;
  std::array<std::uint8_t, 7> rows;
};
constexpr std::array<Glyph, 14> kGlyphs{{
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
}};

// Writes `text` centred on row `top` at `scale` pixels per font pixel, on a white band.
void DrawText(ViewerFrame& frame, std::string_view text, int top, int scale) {
  // A letter takes five columns and a gap, less the last gap: BUSY at scale 6 is 4 * 36 - 6 = 138
  // wide, so it starts at 51 in a 240-wide frame.
  const int textWidth = static_cast<int>(text.size()) * 6 * scale - scale;
  const int left = (frame.width - textWidth) / 2;
  auto put = [&frame](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) return;
    std::uint8_t* p = &frame.pixels[static_cast<std::size_t>(y) * frame.rowBytes + 3 * x];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  };
  for (int y = top - scale; y < top + 8 * scale; ++y) {
    for (int x = left - 2 * scale; x < left + textWidth + 2 * scale; ++x) put(x, y, 255, 255, 255);
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto glyph = std::find_if(kGlyphs.begin(), kGlyphs.end(), [&](const Glyph& g) { return g.letter == text[i]; });
    // A character with no glyph, such as the space, still keeps its width, since positions come
    // from i.
    if (glyph == kGlyphs.end()) continue;
    for (int row = 0; row < 7; ++row) {
      for (int column = 0; column < 5; ++column) {
        if (!(glyph->rows[static_cast<std::size_t>(row)] & (0x10 >> column))) continue;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            put(left + (static_cast<int>(i) * 6 + column) * scale + dx, top + row * scale + dy, 200, 0, 0);
          }
        }
      }
    }
  }
}

}  // namespace

ViewerFrame NoPictureFrame() { return FromXpm(); }

ViewerFrame BusyFrame() {
  ViewerFrame frame = FromXpm();
  if (frame.width == 0) return frame;
  // At height 180 this band covers rows 44 to 97 and the next 114 to 131, so they do not overlap.
  DrawText(frame, "BUSY", frame.height / 2 - 40, 6);
  DrawText(frame, "TOO MANY VIEWERS", frame.height / 2 + 26, 2);
  return frame;
}
