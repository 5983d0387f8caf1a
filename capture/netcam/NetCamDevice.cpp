/*
 * Keeps one camera's registry values behind a mutex and runs its HTTP GET with a growing wait
 * between failed tries. SetUp makes devices from the source keys; BeginCapture later drops the old
 * request, reads the key again, sets the frame format and calls OpenHttp, which leaves an accepted
 * request in m_request for the stream reader. A failure in OpenHttp sets the time before which it
 * refuses to try again; NoteFrame, not a 2xx answer, ends that back-off. The HTTP objects and
 * retry fields have no lock and belong to the capture thread.
 */
#include "capture/netcam/NetCamDevice.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "capture/device/CaptureSourceKeys.h"
#include "capture/netcam/JpegFrame.h"
#include "common/HttpSession.h"
#include "mediasource/NetCamSourceValues.h"
#include "platform/inet/HttpRequest.h"
#include "platform/inet/InetUrl.h"
#include "platform/kernel/Tick.h"

using platform::DWORD;
using platform::HKEY;

namespace {

// A picture side from the store: 0, or one no frame may have, gives the default.
std::uint32_t PictureSide(std::uint32_t value, std::uint32_t fallback) {
  return value == 0 || value > static_cast<std::uint32_t>(kMaxJpegFrameDimension) ? fallback : value;
}

// The log text of a request that got no response.
std::string DescribeNoAnswer(const platform::InetResult& sent) {
  switch (sent.status) {
    case platform::InetStatus::ResolveFailed:
    case platform::InetStatus::ConnectFailed:
      return "the camera cannot be reached: " + sent.text;
    case platform::InetStatus::Timeout:
      return "the camera gives no answer within " + std::to_string(CNetCamDevice::kResponseTimeoutMs) + " ms";
    case platform::InetStatus::Failed:
      return "the camera closed the connection without an answer: " + sent.text;
    case platform::InetStatus::TooLarge:
      return "the camera's answer is too large: " + sent.text;
    default:
      return "no answer: " + sent.text;
  }
}

}  // namespace

CNetCamDevice::CNetCamDevice(int deviceNumber, CaptureClientList* clients) : CCaptureDevice(deviceNumber, clients) {}

CNetCamDevice::CNetCamDevice(int deviceNumber, int sourceNumber, std::string sourceKeyPath, CaptureClientList* clients)
    : CCaptureDevice(deviceNumber, sourceNumber, std::move(sourceKeyPath), clients) {}

CNetCamDevice::~CNetCamDevice() { CloseHttp(); }

std::unique_ptr<CNetCamDevice> CNetCamDevice::CreateDevice(int, int, std::string, CaptureClientList*) { return nullptr; }

bool CNetCamDevice::SetUp(int mediaSource, const AddDeviceCallback& add, CCaptureControl* control) {
  return ForEachSourceKey(mediaSource, [&](int source, const std::string& path, HKEY key) {
    std::unique_ptr<CNetCamDevice> device = CreateDevice(DeviceNumber(), source, path, Clients());
    // Returning here skips this source alone. The base factory gives null, so SetUp on a plain
    // CNetCamDevice adds no device.
    if (!device || !device->ReadSettings(key)) return;
    device->SetDialogParent(control);
    device->SetCaptureOwner(device.get());
    add(std::move(device));  // a refused device is freed by the callback
  });
}

bool CNetCamDevice::ReadSettings(HKEY sourceKey) {
  HKEY duplicate = nullptr;
  // A second handle on the same key: the caller's handle stays the caller's to close, and this one
  // is closed whatever ReadCameraValues returns.
  if (platform::RegOpenKey(sourceKey, nullptr, platform::KEY_READ, &duplicate) != platform::ERROR_SUCCESS) return false;
  const bool usable = ReadCameraValues(duplicate);
  platform::RegCloseKey(duplicate);
  return usable;
}

bool CNetCamDevice::ReadCameraValues(HKEY sourceKey) {
  NetCamValues v;
  v.uri = ReadSourceText(sourceKey, "URI");
  const NetCamSourcePrivate record = ReadNetCamSource(sourceKey);
  v.host = record.host;
  v.user = record.user;
  v.password = record.password;
  v.kind = record.kind;
  v.cameraType = record.cameraType;
  v.cameraSubtype = record.cameraSubtype;
  // Each side falls back by itself: a stored 0 x 480 becomes 320 x 480.
  v.width = PictureSide(record.width, 320);
  v.height = PictureSide(record.height, 240);
  v.port = record.port;
  const bool usable = record.Usable();
  // The registry is read into a local first, so the lock covers just the swap and other threads
  // see either the old set or the new one. The set is replaced even when it is not usable.
  std::lock_guard<std::mutex> lock(m_valuesLock);
  m_values = std::move(v);
  return usable;
}

NetCamValues CNetCamDevice::Values() const {
  std::lock_guard<std::mutex> lock(m_valuesLock);
  return m_values;
}

// Takes the non-recursive mutex itself, so neither this nor ReportCause, which calls it, may run
// with m_valuesLock held.
std::string CNetCamDevice::RequestUrl() const {
  std::lock_guard<std::mutex> lock(m_valuesLock);
  if (m_values.port > 65535) return {};
  return platform::MakeHttpUrl(m_values.host, static_cast<int>(m_values.port), m_values.uri);
}

int CNetCamDevice::OpenDevice() { return 0; }

int CNetCamDevice::CloseDevice() { return 0; }

int CNetCamDevice::BeginCapture() {
  CloseHttp();
  {
    ReadOnlyKey key(SourceKeyPath());
    if (!key.Get() || !ReadCameraValues(key.Get())) return 1;
  }
  const NetCamValues v = Values();
  SetFormat(static_cast<int>(v.width), static_cast<int>(v.height), 4);
  return OpenHttp();
}

int CNetCamDevice::EndCapture() {
  CloseHttp();
  return 0;
}

void CNetCamDevice::CloseHttp() {
  if (m_request) m_request->Close();
  m_request.reset();
  m_session.reset();
}

bool CNetCamDevice::RetryDue() const {
  return !m_retryPending || platform::TickElapsed(platform::GetTickCount(), m_failedAt, m_waitMs);
}

// The waits run 500, 1000, 2000, 4000 and then 4000 ms again: the present delay becomes the wait,
// and its double, capped, is kept for the next failure.
void CNetCamDevice::NoteFailure() {
  m_retryPending = true;
  m_failedAt = platform::GetTickCount();
  m_waitMs = m_retryDelay;
  m_retryDelay = std::min(m_retryDelay * 2, kMaxRetryMs);
}

void CNetCamDevice::NoteFrame() {
  m_retryPending = false;
  m_retryDelay = kFirstRetryMs;
  m_reportedCauses.clear();
}

void CNetCamDevice::ReportCause(const std::string& cause, const std::string& text) {
  // A camera alternating between status 503 and 401 gives two lines, not one per change, until
  // NoteFrame empties the set.
  if (!m_reportedCauses.insert(cause).second) return;
  std::fprintf(stderr, "tmvidcap: network camera %d.%d (%s): %s\n", DeviceNumber(), SourceNumber(),
               RequestUrl().c_str(), text.c_str());
}

int CNetCamDevice::OpenHttp() {
  CloseHttp();
  // A call that comes too early returns without NoteFailure; otherwise frequent calls would keep
  // pushing the deadline away.
  if (!RetryDue() || QuitRequested()) return 1;
  const std::string url = RequestUrl();
  if (url.empty()) {
    NoteFailure();
    return 1;
  }
  platform::HttpRequestOptions options;
  {
    // The lock is released before Send, which can block for seconds, so that Values() on another
    // thread does not wait for the camera.
    std::lock_guard<std::mutex> lock(m_valuesLock);
    options.user = m_values.user;
    if (!m_values.password.empty()) options.password = m_values.password;
  }
  options.connectTimeoutMs = kConnectTimeoutMs;
  options.responseTimeoutMs = kResponseTimeoutMs;
  m_session = std::make_unique<CHttpSession>();
  std::unique_ptr<platform::HttpRequest> request = m_session->OpenRequest(url, options);
  const platform::InetResult sent = request ? request->Send() : platform::InetResult{platform::InetStatus::Failed};
  const long status = sent.Ok() ? request->StatusCode() : 0;
  if (!sent.Ok() || status < 200 || status > 299) {
    if (sent.status == platform::InetStatus::Aborted) {
      // quitting: nothing to tell
    } else if (!sent.Ok()) {
      ReportCause("send " + std::to_string(static_cast<int>(sent.status)), DescribeNoAnswer(sent));
    } else {
      ReportCause("status " + std::to_string(status), "the camera answers HTTP status " + std::to_string(status));
    }
    // The request is still local, out of CloseHttp's reach, so it is closed here ahead of its
    // session.
    if (request) request->Close();
    m_session.reset();
    NoteFailure();
    return 1;
  }
  m_request = std::move(request);
  return 0;
}
