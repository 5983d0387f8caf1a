#pragma once
// Row kernels that store packed 3-byte pixels with the first and third byte of every pixel
// exchanged (R, G, B <-> B, G, R): from 3-byte pixels, or from 4-byte pixels whose fourth byte
// is dropped (B, G, R, unused -> R, G, B). The frame channel and the screen grab both store
// their rows through them.

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// Converts `pixels` pixels of one row. Source and destination do not overlap.
using RowSwapFunction = void (*)(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels);

struct RowSwapKernels {
  RowSwapFunction swap3;      // 3 bytes in, 3 out: first and third byte exchanged
  RowSwapFunction swap4To3;   // 4 bytes in, 3 out: first and third byte exchanged, fourth dropped
  const char* name;           // the instruction set, for test messages
};

// The portable kernels.
void SwapRow3Portable(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels);
void SwapRow4To3Portable(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels);

// The fastest kernels this processor runs; chosen once. Defined by the instruction-set file the
// build picks (RowSwapX86.cpp, RowSwapGeneric.cpp).
const RowSwapKernels& SelectRowSwapKernels();

// Every set of kernels this processor runs, the fastest first (the portable one last).
std::span<const RowSwapKernels> RunnableRowSwapKernels();

}  // namespace platform
