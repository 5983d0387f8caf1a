#include "sourcewizard/VfwCaptureWnd.h"

#include "common/Dib.h"
#include "common/DibToImage.h"
#include "platform/ui/StringTable.h"

namespace {

// A function-local static is built on first use, so a factory can be installed even during another
// file's static initialisation.
VfwDriverFactory& Factory() {
  static VfwDriverFactory factory;
  return factory;
}

class NoVfwDriver final : public VfwCaptureDriver {
 public:
  bool Connect(int, QSize*) override { return false; }
  void Disconnect() override {}
  bool Grab() override { return false; }
  bool SaveDib(const std::string&) override { return false; }
  bool Capabilities(bool*) override { return false; }
  void ShowSourceDialog(QWidget*) override {}
};

}  // namespace

// Affects only windows constructed afterwards; an empty factory brings the default driver back.
void SetVfwDriverFactory(VfwDriverFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<VfwCaptureDriver> MakeVfwDriver() {
  if (Factory()) return Factory()();
  return std::make_unique<NoVfwDriver>();
}

CVfwCaptureWnd::CVfwCaptureWnd() : m_driver(MakeVfwDriver()) {}

CVfwCaptureWnd::~CVfwCaptureWnd() { Disconnect(); }

int CVfwCaptureWnd::Create(QWidget* parentStatic) {
  m_parent = parentStatic;
  return m_error = parentStatic ? kVfwNoError : kVfwNoWindow;
}

int CVfwCaptureWnd::Connect() {
  QSize size;
  if (!m_parent) return m_error = kVfwNoWindow;
  // The index is tested before the driver is called: the initial 9 lies outside 0-8, so a window
  // without SetDriver gives 504.
  if (m_index < 0 || m_index > 8 || !m_driver->Connect(m_index, &size)) return m_error = kVfwNoConnect;
  m_connected = true;
  return m_error = kVfwNoError;
}

void CVfwCaptureWnd::Disconnect() {
  // The flag keeps a second call, such as the destructor's after an explicit Disconnect, from
  // reaching the driver.
  if (m_connected) m_driver->Disconnect();
  m_connected = false;
}

int CVfwCaptureWnd::Grab() { return m_error = m_connected && m_driver->Grab() ? kVfwNoError : kVfwGrabFailed; }

int CVfwCaptureWnd::SaveDib(const std::string& path) {
  return m_error = m_connected && m_driver->SaveDib(path) ? kVfwNoError : kVfwSaveFailed;
}

int CVfwCaptureWnd::LoadBitmap(const std::string& path, QImage* picture) {
  const DibBlock dib = LoadDibFile(path);
  const std::optional<DibLayout> layout = DescribeDib(dib);
  if (dib.empty() || !layout || !picture) return m_error = kVfwLoadFailed;
  QImage image(layout->width, layout->height, QImage::Format_RGB888);
  // The view writes straight into the image's pixels. QImage pads its rows, so the stride must be
  // passed: 201 pixels take 604 bytes, not 603.
  const platform::ImageView view(image.bits(), image.width(), image.height(), 3, static_cast<int>(image.bytesPerLine()));
  // The caller's picture is replaced only after this succeeds; a failed load leaves it as it was.
  if (!DibToImage(dib, view, platform::ChannelOrder::RGB)) return m_error = kVfwLoadFailed;
  *picture = std::move(image);
  return m_error = kVfwNoError;
}

std::string CVfwCaptureWnd::ErrorText() const {
  const int code = m_error >= 501 && m_error <= 508 ? m_error : kVfwUnknownError;
  return platform::LoadString(static_cast<platform::UINT>(code)) + platform::LoadString(510);
}
