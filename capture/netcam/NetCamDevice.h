#pragma once
// CNetCamDevice: a network camera as a capture device of tmvidcap. It holds the camera's
// request path, host, port, credentials and picture size, read from the camera's source key
// with the NetCamSourcePrivate record as fallback, and runs the camera's HTTP request. The
// stream itself is read by CMjpegCamDevice.
//
// The camera's user name and password are handed to the HTTP request only: never logged,
// shown or written anywhere.
//
// A camera that cannot be reached, refuses the request (any status but 2xx) or whose stream
// dies is tried again with back-off: the first retry after kFirstRetryMs, each further one
// twice as late, up to kMaxRetryMs, so that a camera that is back gives a picture within
// seconds while one that stays away is asked once every few seconds; a frame that arrives
// starts the back-off over. In between, BeginCapture fails at once without contacting the
// camera. Each cause of no picture (ReportCause) is one line on standard error, the capture
// program's log, until a frame comes again.
//
// Threads: SetUp, ReadSettings and Configure on the control thread; BeginCapture, EndCapture,
// GrabFrame and the HTTP objects on the capture thread. The camera values are guarded.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "capture/device/CaptureDevice.h"
#include "platform/registry/Registry.h"

class CHttpSession;
namespace platform {
class HttpRequest;
}

// The values of one camera, as ReadCameraValues found them.
struct NetCamValues {
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFF;
  std::string uri;
  std::string host;
  std::string user;
  std::string password;
  std::uint32_t kind = 0;  // record kind of NetCamSourcePrivate
  std::uint32_t cameraType = kUnknown;
  std::uint32_t cameraSubtype = kUnknown;
  std::uint32_t width = 320;
  std::uint32_t height = 240;
  std::uint32_t port = 0;  // 0: the default HTTP port
};

class CNetCamDevice : public CCaptureDevice {
 public:
  static constexpr int kConnectTimeoutMs = 3000;
  // Below the control window's wait for a capture thread (CCaptureDevice::kQuitWaitMs).
  static constexpr int kResponseTimeoutMs = 5000;
  static constexpr platform::DWORD kFirstRetryMs = 500;
  static constexpr platform::DWORD kMaxRetryMs = 4000;

  // Prototype (for SetUp).
  CNetCamDevice(int deviceNumber, CaptureClientList* clients);
  CNetCamDevice(int deviceNumber, int sourceNumber, std::string sourceKeyPath, CaptureClientList* clients);
  ~CNetCamDevice() override;

  // On the prototype: one device per "source<n>" subkey of the media source (CreateDevice, then
  // ReadSettings on the open subkey), each its own capture owner, handed to `add`. False when
  // the media source's key does not open.
  bool SetUp(int mediaSource, const AddDeviceCallback& add, CCaptureControl* control) override;
  int OpenDevice() override;
  int CloseDevice() override;
  // Reads the camera values again, sets the frame format to the picture size (alignment 4) and
  // sends the GET. 0 when a 2xx response is there; 1 when the key or values cannot be read,
  // the URL cannot be made, the request fails or is refused, or a retry is not due yet.
  int BeginCapture() override;
  // Closes the HTTP objects.
  int EndCapture() override;

  // The factory of SetUp; the base makes none.
  virtual std::unique_ptr<CNetCamDevice> CreateDevice(int deviceNumber, int sourceNumber, std::string sourceKeyPath,
                                                      CaptureClientList* clients);
  // Reads the camera from its open source key; true when the camera is usable.
  virtual bool ReadSettings(platform::HKEY sourceKey);

  // Reads "URI", "PrivateStruct", "Host", "Username", "Password", the type, subtype and
  // picture size of the record, and "Port", each empty or zero value replaced from the record.
  // True when the record kind is below 258.
  bool ReadCameraValues(platform::HKEY sourceKey);
  // Closes and releases the request, then the session.
  void CloseHttp();

  NetCamValues Values() const;
  // The control window given at set-up (the parent of the settings dialog); may be null.
  CCaptureControl* DialogParent() const { return m_dialogParent; }
  void SetDialogParent(CCaptureControl* control) { m_dialogParent = control; }
  // The URL the GET goes to (no credentials in it); empty when host or port are not valid.
  std::string RequestUrl() const;
  // Capture thread: the open request, null while closed.
  platform::HttpRequest* Request() const { return m_request.get(); }

 protected:
  // Opens and sends the GET (capture thread). 0 on a 2xx response; otherwise 1 and the HTTP
  // objects are closed and the back-off moves on.
  int OpenHttp();
  bool RetryDue() const;
  void NoteFailure();
  void NoteFrame();
  // Logs "tmvidcap: network camera D.S (URL): <text>" unless `cause` was logged since the last
  // frame, so that a camera that keeps failing the same way does not fill the log.
  void ReportCause(const std::string& cause, const std::string& text);

 private:
  mutable std::mutex m_valuesLock;
  NetCamValues m_values;
  CCaptureControl* m_dialogParent = nullptr;

  std::unique_ptr<CHttpSession> m_session;
  std::unique_ptr<platform::HttpRequest> m_request;
  bool m_retryPending = false;
  platform::DWORD m_failedAt = 0;  // tick of the last failure
  platform::DWORD m_waitMs = 0;    // from it to the next try
  platform::DWORD m_retryDelay = kFirstRetryMs;
  std::set<std::string> m_reportedCauses;  // capture thread
};
