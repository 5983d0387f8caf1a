#include "mediasource/DShowCapture.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <new>

#include <pthread.h>

#include "platform/imaging/ImageView.h"

using platform::BYTE;
using platform::DWORD;
using platform::E_FAIL;
using platform::HRESULT;
using platform::LONG;
using platform::S_OK;
using platform::SUCCEEDED;
using platform::VideoResult;

bool CheckHResult(HRESULT hr, HResultCheck* out) {
  const bool success = hr >= 0;
  if (out != nullptr) *out = {success, hr};
  return success;
}

CDShowCapture::CDShowCapture(platform::VideoDeviceProvider* devices)
    : m_devices(devices != nullptr ? *devices : platform::SystemVideoDevices()) {}

CDShowCapture::~CDShowCapture() {
  m_deviceNames.clear();
  if (m_built) ReleaseGraph();
  m_filter.reset();
}

void CDShowCapture::NumberDuplicateNames(std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string base = names[i];
    int next = 2;
    for (std::size_t j = i + 1; j < names.size(); ++j)
      if (names[j] == base) names[j] = base + "(" + std::to_string(next++) + ")";
    if (next > 2) names[i] = base + "(1)";
  }
}

bool CDShowCapture::SplitIndex(std::string_view displayName, std::string& name, int& index) {
  if (displayName.size() < 3 || displayName.back() != ')') return false;
  const std::size_t open = displayName.rfind('(');
  if (open == std::string_view::npos || open == 0) return false;
  const std::string_view digits = displayName.substr(open + 1, displayName.size() - open - 2);
  int n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || n < 1 || n > 99) return false;
  name = std::string(displayName.substr(0, open));
  index = n;
  return true;
}

EnumEntry CDShowCapture::EnumDevices() {
  m_deviceNames.clear();
  for (const platform::VideoDeviceInfo& info : m_devices.Enumerate()) m_deviceNames.push_back(info.card);
  NumberDuplicateNames(m_deviceNames);
  if (m_deviceNames.empty()) return {EnumStatus::End, {}};
  return {EnumStatus::Entry, m_deviceNames.front()};
}

EnumEntry CDShowCapture::EnumDevices(std::string_view name) {
  const auto it = std::find(m_deviceNames.begin(), m_deviceNames.end(), name);
  if (it == m_deviceNames.end()) return {EnumStatus::NotFound, {}};
  if (it + 1 == m_deviceNames.end()) return {EnumStatus::End, {}};
  return {EnumStatus::Entry, *(it + 1)};
}

std::unique_ptr<platform::VideoDevice> CDShowCapture::FindCaptureFilterByName(std::string_view name,
                                                                               int occurrence) {
  if (occurrence < 1) return nullptr;
  int seen = 0;
  for (const platform::VideoDeviceInfo& info : m_devices.Enumerate()) {
    if (info.card != name || ++seen != occurrence) continue;
    return m_devices.Open(info);
  }
  return nullptr;
}

std::unique_ptr<platform::VideoDevice> CDShowCapture::FindCaptureFilter(std::string_view displayName) {
  if (auto device = FindCaptureFilterByName(displayName, 1)) return device;
  std::string name;
  int index = 0;
  if (!SplitIndex(displayName, name, index)) return nullptr;
  return FindCaptureFilterByName(name, index);
}

HRESULT CDShowCapture::BuildGraph(std::unique_ptr<platform::VideoDevice> filter, LONG width, LONG height,
                                  std::int64_t avgTimePerFrame, std::string_view) {
  if (m_built || !EnsureCom()) return E_FAIL;
  m_filter = std::move(filter);
  if (!m_filter || m_filter->Formats().empty()) return E_FAIL;

  // The device's own format, kept for when it refuses the one asked for.
  platform::StreamFormat kept;
  if (m_filter->GetFormat(kept) != VideoResult::Ok) return E_FAIL;
  platform::StreamFormat wanted;
  wanted.width = width > 0 ? static_cast<std::uint32_t>(width) : 0;
  wanted.height = height != 0 ? static_cast<std::uint32_t>(std::abs(height)) : 0;
  wanted.interval = platform::IntervalFromAvgTimePerFrame(avgTimePerFrame);
  platform::StreamFormat applied;
  if (wanted.width == 0 || wanted.height == 0 || m_filter->SetFormat(wanted, &applied) != VideoResult::Ok) {
    if (m_filter->GetFormat(applied) != VideoResult::Ok) return E_FAIL;
  }
  if (applied.width == 0 || applied.height == 0 || applied.bytesPerLine < applied.width * 3 ||
      applied.width > platform::kMaxImageDimension || applied.height > platform::kMaxImageDimension)
    return E_FAIL;

  m_width = static_cast<LONG>(applied.width);
  m_height = static_cast<LONG>(applied.height);
  m_bytesPerLine = applied.bytesPerLine;
  // A device that keeps its own rate reports it; one that reports none runs at the rate asked.
  m_avgTimePerFrame = applied.interval.Valid() ? platform::AvgTimePerFrameFromInterval(applied.interval)
                                               : std::max<std::int64_t>(avgTimePerFrame, 0);
  m_frameWaitMs = platform::FrameWaitMs(platform::IntervalFromAvgTimePerFrame(m_avgTimePerFrame));
  m_connected = MakeRgbVideoType(m_width, m_height, m_bytesPerLine, m_avgTimePerFrame);
  m_built = true;
  return S_OK;
}

namespace {

// The clock of the frames' capture times (FrameInfo::timestampUs).
std::int64_t MonotonicUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

HRESULT CDShowCapture::Run() {
  if (!m_built || m_running) return E_FAIL;
  // Before the stream starts, so that no frame is older than its sample time 0.
  m_streamStartUs = MonotonicUs();
  const VideoResult r = m_filter->StartStreaming();
  if (r != VideoResult::Ok) return HResultFromVideo(r);
  m_callback.StreamStarted();
  try {
    m_streamThread = std::thread([this] { StreamLoop(); });
  } catch (const std::system_error&) {
    m_filter->StopStreaming();
    return platform::E_OUTOFMEMORY;
  }
  m_running = true;
  return S_OK;
}

// The graph's streaming thread: takes every frame, so a grab always gets a fresh one, and
// converts only the frames a waiter may want: those asked for before the frame began, and the
// frame after one that found a waiter. Whether a frame is converted is settled before it
// arrives, so without the second rule a client that asks again at once, as a client asking
// faster than the device sends does, would miss every other frame.
void CDShowCapture::StreamLoop() {
  pthread_setname_np(pthread_self(), "tm-vidstream");
  std::vector<BYTE> frame;
  int failures = 0;
  bool inUse = false;
  for (;;) {
    platform::FrameInfo info;
    const bool wanted = inUse || m_callback.WantsData();
    const VideoResult r = m_filter->NextFrame(m_frameWaitMs, info, wanted ? &frame : nullptr);
    // A damaged frame now and then is normal (MJPEG); a device that fails every call is broken
    // and would only spin here.
    if (r == VideoResult::Failed && ++failures < 30) continue;
    if (r == VideoResult::Timeout) continue;  // waiters time out on their own
    if (r != VideoResult::Ok) {
      if (r != VideoResult::Stopped) m_callback.StreamEnded(HResultFromVideo(r));
      return;
    }
    failures = 0;
    const double sampleTime = static_cast<double>(info.timestampUs - m_streamStartUs) / 1e6;
    inUse = m_callback.WantsData();
    const bool withData = wanted && info.bytes > 0 && info.bytes <= frame.size();
    m_callback.BufferCB(sampleTime, withData ? frame.data() : nullptr,
                        withData ? static_cast<LONG>(std::min<std::size_t>(info.bytes, 0x7FFFFFFF)) : 0);
  }
}

HRESULT CDShowCapture::Stop() {
  if (!m_running) return E_FAIL;
  m_filter->Interrupt();
  if (m_streamThread.joinable()) m_streamThread.join();
  m_filter->StopStreaming();
  m_running = false;
  return S_OK;
}

HRESULT CDShowCapture::ReleaseGraph() {
  if (!m_built) return E_FAIL;
  if (m_running) Stop();
  m_filter.reset();
  FreeMediaType(m_connected);
  m_built = false;
  return S_OK;
}

HRESULT CDShowCapture::AllocBuffer(int mode) {
  if (mode != 1 && mode != 2) {
    m_bufferMode = -1;
    return E_FAIL;
  }
  const DWORD size = GetImageSize();
  if (size == 0) return E_FAIL;
  try {
    m_buffer.assign(size, 0);
  } catch (const std::bad_alloc&) {
    m_bufferMode = -1;
    return platform::E_OUTOFMEMORY;
  }
  m_copied = 0;
  m_bufferMode = mode;
  return S_OK;
}

HRESULT CDShowCapture::FreeBuffer() {
  if (m_bufferMode < 0) return E_FAIL;
  std::vector<BYTE>().swap(m_buffer);
  m_copied = 0;
  m_bufferMode = -1;
  return S_OK;
}

int CDShowCapture::CopySample(const BYTE* data, DWORD length) {
  if (m_bufferMode < 0 || m_buffer.empty() || data == nullptr) return 1;
  const DWORD size = static_cast<DWORD>(m_buffer.size());
  const DWORD n = std::min(length, size);
  std::memcpy(m_buffer.data(), data, n);
  m_copied = n;
  return length > size ? 1 : 0;
}

HRESULT CDShowCapture::GetFrame(const BYTE** buffer, DWORD* length) {
  if (!m_running || m_bufferMode < 0 || m_buffer.empty()) return E_FAIL;
  int copy = 1;
  const HRESULT hr = m_callback.WaitForSample(0, this, &copy, m_frameWaitMs);
  const bool whole = SUCCEEDED(hr) && copy == 0;
  if (buffer != nullptr) *buffer = whole ? m_buffer.data() : nullptr;
  if (length != nullptr) *length = whole ? m_copied : 0;
  return hr;
}

HRESULT CDShowCapture::GetFrame(CSampleWriter& writer, LONG* writeResult) {
  if (writeResult != nullptr) *writeResult = 0;
  if (!m_running) return E_FAIL;
  if (m_bufferMode < 0) return m_callback.WaitForSample(writer, writeResult, m_frameWaitMs);
  const BYTE* data = nullptr;
  DWORD length = 0;
  const HRESULT hr = GetFrame(&data, &length);
  if (SUCCEEDED(hr) && data != nullptr) {
    const LONG written = writer.WriteFrame(data, length);
    if (writeResult != nullptr) *writeResult = written;
  }
  return hr;
}

HRESULT CDShowCapture::SkipFrames(int count) {
  if (!m_running) return E_FAIL;
  if (count <= 0) return S_OK;
  const std::uint64_t bound = static_cast<std::uint64_t>(m_frameWaitMs) * static_cast<std::uint64_t>(count);
  // Only frames taken from now on count: one taken before (the previous input) may still be
  // on its way to the callback, or queued in the driver.
  const double now = static_cast<double>(MonotonicUs() - m_streamStartUs) / 1e6;
  return m_callback.SkipFrames(count, static_cast<DWORD>(std::min<std::uint64_t>(bound, 60'000)), now);
}
