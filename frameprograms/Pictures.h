#pragma once
// The pictures the frame programs send: a frame as JPEG or as a small GIF, and the two
// pictures drawn without a camera: the suite's no-picture image (a device that does not
// webcast, is not running, or an input that does not exist) and the busy picture (the input
// admits no more viewers).

#include <cstdint>
#include <vector>

#include "frameprograms/WebcastSettings.h"
#include "platform/base/Win32.h"

// One frame: R,G,B rows top-down, rowBytes apart.
struct ViewerFrame {
  std::vector<std::uint8_t> pixels;
  int width = 0;
  int height = 0;
  int rowBytes = 0;
  platform::DWORD stamp = 0;
};

// The drawn pictures (no-picture, busy) are sent at this form: their letters stay sharp.
inline constexpr PictureForm kStandInForm{60, false, false};

// The frame as a baseline JPEG of the form (see PictureForm); empty on failure.
std::vector<std::uint8_t> EncodeFrameJpeg(const ViewerFrame& frame, const PictureForm& form = kStandInForm);

// The frame scaled to width x height as a GIF of a fixed 6x7x6 colour cube; empty on failure.
std::vector<std::uint8_t> EncodeFrameGif(const ViewerFrame& frame, int width, int height);

// The suite's no-picture image (240 x 180), and the busy picture of the same size: the
// no-picture frame with "BUSY" and "TOO MANY VIEWERS" written across it in red.
ViewerFrame NoPictureFrame();
ViewerFrame BusyFrame();
