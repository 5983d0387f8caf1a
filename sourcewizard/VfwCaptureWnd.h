#pragma once
// CVfwCaptureWnd: the Video for Windows test's capture window over one driver, with the
// error codes of the test page (501 "No Error" ... 509). Linux has no Video for Windows: the
// driver the wizard has is VfwCaptureDriver's default, which connects to nothing, so every test
// takes the "Could not connect to capture source" path; tests install a driver of their own.

#include <functional>
#include <memory>
#include <string>

#include <QImage>
#include <QSize>

class QWidget;

class VfwCaptureDriver {
 public:
  virtual ~VfwCaptureDriver() = default;
  // Connects driver index 0-8; the size of its image when it did.
  virtual bool Connect(int index, QSize* imageSize) = 0;
  virtual void Disconnect() = 0;
  // One frame without stopping the preview.
  virtual bool Grab() = 0;
  // The current frame as a DIB file.
  virtual bool SaveDib(const std::string& path) = 0;
  // The driver's capabilities: false when they cannot be read.
  virtual bool Capabilities(bool* hasSourceDialog) = 0;
  // The driver's own source dialog, modal.
  virtual void ShowSourceDialog(QWidget* parent) = 0;
};

// The drivers the wizard makes: none on Linux unless a test installs a factory.
using VfwDriverFactory = std::function<std::unique_ptr<VfwCaptureDriver>()>;
void SetVfwDriverFactory(VfwDriverFactory factory);
std::unique_ptr<VfwCaptureDriver> MakeVfwDriver();

inline constexpr int kVfwNoError = 501;
inline constexpr int kVfwNoWindow = 502;
inline constexpr int kVfwNoConnect = 504;
inline constexpr int kVfwSaveFailed = 505;
inline constexpr int kVfwLoadFailed = 506;
inline constexpr int kVfwGrabFailed = 508;
inline constexpr int kVfwUnknownError = 509;

class CVfwCaptureWnd {
 public:
  CVfwCaptureWnd();
  ~CVfwCaptureWnd();

  // 502 without a parent control.
  int Create(QWidget* parentStatic);
  void SetDriver(int index) { m_index = index; }
  int Connect();
  void Disconnect();
  int Grab();
  int SaveDib(const std::string& path);
  // Reads the DIB file (top-down ones included, every header field checked against the file)
  // into `picture`. 506 when it cannot be read or converted.
  int LoadBitmap(const std::string& path, QImage* picture);
  int LastError() const { return m_error; }
  // The text of the last code and the hint to Configure.
  std::string ErrorText() const;
  bool Connected() const { return m_connected; }
  VfwCaptureDriver* Driver() { return m_driver.get(); }
  int DriverIndex() const { return m_index; }

 private:
  std::unique_ptr<VfwCaptureDriver> m_driver;
  QWidget* m_parent = nullptr;
  int m_index = 9;
  int m_error = kVfwNoError;
  bool m_connected = false;
};
