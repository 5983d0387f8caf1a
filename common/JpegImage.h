#pragma once
// Decoding JPEG files and buffers (stills, network-camera frames) into images of the imaging
// layer.

#include <cstddef>

#include "platform/imaging/Image.h"

// Decodes a JPEG into image and returns the image's data size in bytes (stride x height), or 0
// on failure. source is a NUL-terminated file name when length is 0, otherwise length bytes
// of JPEG data.
//
// The image gets the JPEG's channel count: 1 for a grey JPEG, 3 (R, G, B order) for colour.
// An empty image is created at the JPEG's size (rows aligned to 4 bytes) and x, y are taken as
// 0. An image that has a size keeps it and its alignment; the picture is written with its
// top-left pixel at (x, y) and must fit on both axes (0 otherwise, nothing written). When the
// channel count changes the image is re-created at its size, so its other pixels become 0. The
// region of interest is reset.
//
// 0 also for: a null image or source, a file that cannot be read or is larger than 64 MiB,
// data that is not a JPEG, CMYK or YCCK JPEGs, JPEGs wider or taller than
// Image::kMaxDimension, and data with errors (a truncated or damaged frame), even when the
// decoder recovered from them. After a failure an image that was empty is empty again; an
// image that had a size may hold part of the picture.
//
// Thread-safe: each thread decodes with its own decoder.
std::size_t DecodeJpegToImage(const void* source, std::size_t length, platform::Image* image, int x, int y);
