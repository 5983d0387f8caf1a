#pragma once
// The pictures the frame programs send: a frame as JPEG or as a small GIF, and the two
// pictures drawn without a camera: the suite's no-picture image (a device that does not
// webcast, is not running, or an input that does not exist) and the busy picture (the input
// admits no more viewers).

#include <cstdint>
#include <vector>

#include "frameprograms/FrameClient.h"

// Picture quality of the JPEGs sent (1-100); the capture program's own default for a new client
// is 35, which the pages' small pictures were made for.
inline constexpr int kViewerJpegQuality = 60;

// The frame as a baseline JPEG (4:2:0); empty on failure.
std::vector<std::uint8_t> EncodeFrameJpeg(const ViewerFrame& frame, int quality = kViewerJpegQuality);

// The frame scaled to width x height as a GIF of a fixed 6x7x6 colour cube; empty on failure.
std::vector<std::uint8_t> EncodeFrameGif(const ViewerFrame& frame, int width, int height);

// The suite's no-picture image (240 x 180), and the busy picture of the same size: the
// no-picture frame with "BUSY" and "TOO MANY VIEWERS" written across it in red.
ViewerFrame NoPictureFrame();
ViewerFrame BusyFrame();
