// Imaging benchmarks. Each group has a "peer" variant measured in the same run:
//   JpegDecode/{DecodeJpegToImage,peer}      a 640x480 camera-like frame; peer: tjDecompress2 with a
//                                            kept handle into a kept buffer
//   SwapRB/{ours,peer}/<size>                R/B exchange of an RGB frame; peer: memcpy of its bytes
//   ResizeCubic/{ours,peer}/<from>_<to>      cubic resize of RGB frames; peer: cv::resize INTER_CUBIC
//                                            on one thread

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/JpegImage.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/ImageCopy.h"
#include "platform/imaging/Resize.h"

namespace {

// Texture plus noise, so the frame neither compresses away nor resizes trivially.
platform::Image CameraLikeFrame(int width, int height) {
  // The image is built with three channels and written through Row(y), so the fill does not depend
  // on how rows are spaced in memory.
  platform::Image image(width, height, 3);
  // The fixed seed makes the noise the same on each call, so the two variants of a group work on
  // identical pixels when given the same size.
  std::mt19937 random(42);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.Row(y);
    for (int x = 0; x < width; ++x) {
      const double shade = 128 + 60 * std::sin(x * 0.05) * std::cos(y * 0.07);
      for (int c = 0; c < 3; ++c) {
        // The shade lies between 68 and 188. The colour term is zero for channel 0 and reaches 60
        // either way for channel 2, and the noise adds -12 to 11. At x = 0, y = 0 both sines
        // vanish, so the channels get 128 plus noise, 116 to 139.
        const double v = shade + 30 * c * std::sin((x + y) * 0.01 * (c + 1)) + static_cast<int>(random() % 24) - 12;
        // Channel 2 can reach 188 + 60 + 11 = 259 or fall to 68 - 60 - 12 = -4. Converting a
        // double outside 0 to 255 to a byte is undefined, so the clamp must come before the cast.
        row[3 * x + c] = static_cast<std::uint8_t>(std::min(255.0, std::max(0.0, v)));
      }
    }
  }
  return image;
}

std::vector<unsigned char> EncodeFrame(const platform::Image& frame) {
  tjhandle tj = tjInitCompress();
  // A null pointer with size 0 makes tjCompress2 allocate the output itself and report its length
  // in size.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // The stride goes in as the pitch, so rows that carry padding are still read correctly. Quality
  // is 75 with 4:2:0 subsampling.
  tjCompress2(tj, frame.Data(), frame.Width(), frame.Stride(), frame.Height(), TJPF_RGB, &out, &size, TJSAMP_420,
              75, 0);
  // The bytes are copied into the vector before tjFree releases the library's buffer. That buffer
  // came from TurboJPEG's allocator, so it must go back through tjFree.
  std::vector<unsigned char> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

void JpegOurs(benchmark::State& state) {
  // Encoding happens before the loop, so the timed part is decoding alone.
  const std::vector<unsigned char> jpeg = EncodeFrame(CameraLikeFrame(640, 480));
  platform::Image image(640, 480, 3);
  for (auto _ : state) {
    // A return of 0 counts as failure here, the reverse of tjDecompress2 in the peer, where 0
    // means success.
    if (DecodeJpegToImage(jpeg.data(), jpeg.size(), &image, 0, 0) == 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image.Data());
  }
}

void JpegPeer(benchmark::State& state) {
  const std::vector<unsigned char> jpeg = EncodeFrame(CameraLikeFrame(640, 480));
  platform::Image image(640, 480, 3);
  // One handle serves the whole run, so creating and destroying it stays out of the measured time.
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    // The header is parsed again on each pass, so that work is part of the peer's figure, and the
    // width and height it yields feed the decode below.
    tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace);
    if (tjDecompress2(tj, jpeg.data(), jpeg.size(), image.Data(), width, image.Stride(), height, TJPF_RGB, 0) != 0) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(image.Data());
  }
  tjDestroy(tj);
}

void SwapOurs(benchmark::State& state, int width, int height) {
  // Source and destination are separate images, so repeated passes read the same unchanged pixels
  // instead of swapping back and forth.
  const platform::Image src = CameraLikeFrame(width, height);
  platform::Image dst(width, height, 3);
  for (auto _ : state) {
    platform::SwapRedBlue(src.View(), dst.View());
    benchmark::DoNotOptimize(dst.Data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(src.SizeBytes()));
}

void SwapPeer(benchmark::State& state, int width, int height) {
  const platform::Image src = CameraLikeFrame(width, height);
  platform::Image dst(width, height, 3);
  for (auto _ : state) {
    // A single copy of the whole buffer works because both images have the same width, height and
    // channel count, and so the same layout.
    std::memcpy(dst.Data(), src.Data(), src.SizeBytes());
    benchmark::DoNotOptimize(dst.Data());
    // This makes the compiler treat the copied bytes as read, so it cannot drop the memcpy as a
    // store nobody uses.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(src.SizeBytes()));
}

// The scale follows from the two image sizes alone. Going from 1920x1080 to 640x480 shrinks by 3
// across and by 2.25 down, so the two axes are scaled differently.
void ResizeOurs(benchmark::State& state, int sw, int sh, int dw, int dh) {
  const platform::Image src = CameraLikeFrame(sw, sh);
  platform::Image dst(dw, dh, 3);
  for (auto _ : state) {
    platform::Resize(src.View(), dst.View(), platform::Interpolation::Cubic);
    benchmark::DoNotOptimize(dst.Data());
  }
}

void ResizePeer(benchmark::State& state, int sw, int sh, int dw, int dh) {
  // This OpenCV setting is process-wide and stays in force after the benchmark ends.
  cv::setNumThreads(1);
  platform::Image src = CameraLikeFrame(sw, sh);
  platform::Image dstImage(dw, dh, 3);
  // Both Mats wrap the images' memory without copying it, so src and dstImage must outlive them.
  // The stride is given as the row step.
  const cv::Mat in(sh, sw, CV_8UC3, src.Data(), static_cast<std::size_t>(src.Stride()));
  cv::Mat out(dh, dw, CV_8UC3, dstImage.Data(), static_cast<std::size_t>(dstImage.Stride()));
  for (auto _ : state) {
    // The output already has the requested size and type, so OpenCV writes into dstImage and does
    // not allocate. The zero scale factors mean they are derived from the size.
    cv::resize(in, out, cv::Size(dw, dh), 0, 0, cv::INTER_CUBIC);
    benchmark::DoNotOptimize(out.data);
  }
}

// Initialising this constant runs the lambda before main, which registers the benchmarks whose
// names are put together at run time.
const bool kRegistered = [] {
  benchmark::RegisterBenchmark("JpegDecode/DecodeJpegToImage", JpegOurs)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("JpegDecode/peer", JpegPeer)->Unit(benchmark::kMicrosecond);
  for (auto [w, h] : {std::pair{640, 480}, std::pair{1920, 1080}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    benchmark::RegisterBenchmark(("SwapRB/ours/" + size).c_str(), SwapOurs, w, h)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("SwapRB/peer/" + size).c_str(), SwapPeer, w, h)->Unit(benchmark::kMicrosecond);
  }
  struct Case { int sw, sh, dw, dh; };
  // The first case yields the suffix 640x480_320x240. The same four numbers are passed on after
  // the state as sw, sh, dw and dh.
  for (const Case& c : {Case{640, 480, 320, 240}, Case{1920, 1080, 640, 480}}) {
    const std::string args = std::to_string(c.sw) + "x" + std::to_string(c.sh) + "_" + std::to_string(c.dw) + "x" +
                             std::to_string(c.dh);
    benchmark::RegisterBenchmark(("ResizeCubic/ours/" + args).c_str(), ResizeOurs, c.sw, c.sh, c.dw, c.dh)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("ResizeCubic/peer/" + args).c_str(), ResizePeer, c.sw, c.sh, c.dw, c.dh)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
