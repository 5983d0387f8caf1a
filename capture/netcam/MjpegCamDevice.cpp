#include "capture/netcam/MjpegCamDevice.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "capture/device/CaptureSourceKeys.h"
#include "capture/netcam/MultipartPart.h"
#include "capture/netcam/NetCamSettingsDlg.h"
#include "capture/netcam/NetCamSettingsStore.h"
#include "platform/inet/HttpRequest.h"
#include "platform/ui/Wnd.h"

using platform::DWORD;
using platform::HKEY;

namespace {

// The stored "Separator", empty when there is none that can be used.
std::string ReadSeparatorValue(HKEY key) {
  platform::BYTE bytes[kMaxSeparatorValue] = {};
  DWORD size = sizeof bytes;
  DWORD type = 0;
  if (platform::RegQueryValue(key, "Separator", &type, bytes, &size) != platform::ERROR_SUCCESS) return {};
  if (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ && type != platform::REG_BINARY) return {};
  size = std::min<DWORD>(size, sizeof bytes);
  const auto zero = std::find(bytes, bytes + size, platform::BYTE{0});
  // An empty one counts as none: it would match everywhere, and the stream would never be cut
  // into frames.
  return std::string(bytes, zero);
}

// Stream bytes as a C string literal's contents, so that the log line stays one printable line.
std::string Escaped(std::string_view bytes) {
  std::string text;
  for (const unsigned char c : bytes) {
    switch (c) {
      case '\r': text += "\\r"; break;
      case '\n': text += "\\n"; break;
      case '\t': text += "\\t"; break;
      case '"': text += "\\\""; break;
      case '\\': text += "\\\\"; break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          text += static_cast<char>(c);
        } else {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          text += hex;
        }
    }
  }
  return text;
}

}  // namespace

std::string DescribeNoPicture(FrameReadResult result, const MultipartStreamFound& found, std::string_view separator,
                              int timeoutMs) {
  const std::string wait = std::to_string(timeoutMs) + " ms";
  // The separator came, so the bytes are not "without" it: the part it opened never ended.
  const std::string cutOff = "a part that was cut off: the separator \"" + Escaped(separator) +
                             "\" opened it and no separator ended it";
  if (result == FrameReadResult::Timeout && found.bytes == 0) {
    return "no data for " + wait + (found.partCutOff ? " in " + cutOff : std::string());
  }
  std::string text = "no picture for " + wait + "; " + std::to_string(found.bytes) + " bytes came";
  if (separator.empty()) {
    text += " without a line that begins with \"--\"; they begin \"" + Escaped(found.sample) + "\"";
  } else if (found.partsWithoutPicture > 0) {
    text += " in " + std::to_string(found.partsWithoutPicture) + " parts without a JPEG picture after the separator \"" +
            Escaped(separator) + "\"; the first part begins \"" + Escaped(found.sample) + "\"";
  } else if (found.partCutOff) {
    text += " in " + cutOff + "; they begin \"" + Escaped(found.sample) + "\"";
  } else {
    text += " without the separator \"" + Escaped(separator) + "\"; they begin \"" + Escaped(found.sample) + "\"";
  }
  return text;
}

CMjpegCamDevice::CMjpegCamDevice(int deviceNumber, CaptureClientList* clients)
    : CNetCamDevice(deviceNumber, clients),
      m_readerLock(std::make_unique<std::mutex>()),
      m_reader(std::make_unique<MultipartStreamReader>()) {}

CMjpegCamDevice::CMjpegCamDevice(int deviceNumber, int sourceNumber, std::string sourceKeyPath,
                                 CaptureClientList* clients)
    : CNetCamDevice(deviceNumber, sourceNumber, std::move(sourceKeyPath), clients),
      m_readerLock(std::make_unique<std::mutex>()),
      m_reader(std::make_unique<MultipartStreamReader>()) {
  m_reader->SetCancelCheck([this] { return QuitRequested(); });
}

CMjpegCamDevice::~CMjpegCamDevice() {
  m_reader->Reset();
  CloseHttp();
}

std::unique_ptr<CNetCamDevice> CMjpegCamDevice::CreateDevice(int deviceNumber, int sourceNumber,
                                                             std::string sourceKeyPath, CaptureClientList* clients) {
  return std::make_unique<CMjpegCamDevice>(deviceNumber, sourceNumber, std::move(sourceKeyPath), clients);
}

bool CMjpegCamDevice::ReadSettings(HKEY sourceKey) {
  if (!CNetCamDevice::ReadSettings(sourceKey)) return false;
  return ReadSeparator(sourceKey);
}

bool CMjpegCamDevice::ReadSeparator(HKEY sourceKey) {
  std::string separator = ReadSeparatorValue(sourceKey);
  std::lock_guard<std::mutex> lock(m_separatorLock);
  m_separator = std::move(separator);
  return true;
}

std::string CMjpegCamDevice::SeparatorText() const {
  std::lock_guard<std::mutex> lock(m_separatorLock);
  return m_separator.empty() ? std::string(kDefaultNetCamSeparator) : m_separator;
}

std::string CMjpegCamDevice::StoredSeparator() const {
  std::lock_guard<std::mutex> lock(m_separatorLock);
  return m_separator;
}

bool CMjpegCamDevice::SeparatorStored() const {
  std::lock_guard<std::mutex> lock(m_separatorLock);
  return !m_separator.empty();
}

void CMjpegCamDevice::AttachReader() {
  m_source = std::make_unique<HttpByteSource>(Request());
  m_attachedStored = StoredSeparator();
  std::string declared;
  if (m_attachedStored.empty() && !m_declaredFailed) {
    if (const std::string* type = Request()->FindHeader("Content-Type")) declared = MultipartDeclaredSeparator(*type);
  }
  if (!m_attachedStored.empty()) {
    m_cut = Cut::Stored;
    m_reader->Attach(m_source.get(), m_attachedStored, m_streamTimeoutMs);
  } else if (!declared.empty()) {
    m_cut = Cut::Declared;
    m_reader->Attach(m_source.get(), declared, m_streamTimeoutMs);
  } else if (!m_bodyLineFailed) {
    m_cut = Cut::BodyLine;
    m_reader->AttachLearning(m_source.get(), kDefaultNetCamSeparator, m_streamTimeoutMs);
  } else {
    m_cut = Cut::Default;
    m_reader->Attach(m_source.get(), kDefaultNetCamSeparator, m_streamTimeoutMs);
  }
}

int CMjpegCamDevice::OpenDevice() {
  SetFormat(320, 240, 1);
  return 0;
}

int CMjpegCamDevice::BeginCapture() {
  std::lock_guard<std::mutex> lock(*m_readerLock);
  m_reader->Reset();
  m_source.reset();
  // R,G,B rows top-down, as the decoder writes them.
  SetChannelFormat(CFrameChannel::kPixelFormatCopy, CFrameChannel::kFlagsKeepRows);
  m_startsSeen = SourceStarts();
  if (CNetCamDevice::BeginCapture() != 0) return 1;
  if (!RereadSeparator()) {
    CloseHttp();
    return 1;
  }
  AttachReader();
  return 0;
}

bool CMjpegCamDevice::RereadSeparator() {
  ReadOnlyKey key(SourceKeyPath());
  return key.Get() && ReadSeparator(key.Get());
}

int CMjpegCamDevice::EndCapture() {
  std::lock_guard<std::mutex> lock(*m_readerLock);
  m_reader->Reset();
  m_source.reset();
  CloseHttp();
  return 0;
}

// A "Separator" stored while the camera runs is used by the next stream.
bool CMjpegCamDevice::OpenStream() {
  if (OpenHttp() != 0) return false;
  RereadSeparator();
  AttachReader();
  return true;
}

void CMjpegCamDevice::TakeNewSeparator() {
  const unsigned starts = SourceStarts();
  if (starts == m_startsSeen) return;
  m_startsSeen = starts;
  if (!m_reader->HasResponse() || !RereadSeparator()) return;
  if (StoredSeparator() == m_attachedStored) return;
  m_reader->Reset();
  m_source.reset();
  CloseHttp();
}

void CMjpegCamDevice::ReportNoPicture(FrameReadResult result) {
  const MultipartStreamFound& found = m_reader->Found();
  const std::string& separator = m_reader->Separator();
  // A part cut off is one cause, whether its bytes came in this wait or before it.
  const bool silent = result == FrameReadResult::Timeout && found.bytes == 0 && !found.partCutOff;
  ReportCause(silent ? "silent" : "no picture",
              DescribeNoPicture(result, found, separator, m_reader->TimeoutMs()));
}

void CMjpegCamDevice::DropStream() {
  m_reader->Reset();
  m_source.reset();
  CloseHttp();
  NoteFailure();
}

bool CMjpegCamDevice::WriteDecoded(CCaptureDevice* target) {
  const JpegFrameFormat& format = m_reader->DecodedFormat();
  if (target->FrameWidth() != format.width || target->FrameHeight() != format.height ||
      target->FrameRowAlignment() != 4) {
    target->SetFormat(format.width, format.height, 4);
  }
  return target->WriteFrame(m_reader->DecodedData(), format.imageSize) == kWriteFrameDone;
}

int CMjpegCamDevice::GrabFrame(CCaptureDevice* source) {
  std::lock_guard<std::mutex> lock(*m_readerLock);
  if (!source) {
    // Only what has arrived is dropped, and its newest whole frame stays for the next request:
    // waiting here for a part would hold the thread from that request.
    if (m_reader->HasResponse() && m_reader->DropArrived() == FrameReadResult::Ended) DropStream();
    return 0;
  }
  TakeNewSeparator();
  if (!m_reader->HasResponse() && !OpenStream()) return 1;
  const FrameReadResult r = m_reader->ReadNextFrame(false);
  switch (r) {
    case FrameReadResult::Frame:
      NoteFrame();
      return WriteDecoded(source) ? 0 : 1;
    case FrameReadResult::Undecodable:
      ReportCause("undecodable", "a picture that cannot be decoded (not a baseline JPEG, too large or damaged)");
      // The request stays pending and the next pass comes at once, without the catch-up of a
      // quiet one: the parts that arrived meanwhile go, so that a camera that sends good
      // pictures again is shown with its newest one rather than after its backlog.
      if (m_reader->DropArrived() == FrameReadResult::Ended) DropStream();
      return 1;
    case FrameReadResult::Cancelled:
      return 1;
    case FrameReadResult::Timeout:
    case FrameReadResult::NoPicture:
      // A camera whose parts do not follow the boundary it declares is cut at the first line
      // of its body on the next stream, then at the default separator, then at the declared
      // boundary again, until one gives pictures.
      if (m_cut == Cut::Declared) {
        m_declaredFailed = true;
      } else if (m_cut == Cut::BodyLine) {
        m_bodyLineFailed = true;
      } else if (m_cut == Cut::Default) {
        m_declaredFailed = m_bodyLineFailed = false;
      }
      ReportNoPicture(r);
      DropStream();
      return 1;
    case FrameReadResult::Ended:
      ReportCause("closed", "the camera closed the stream");
      DropStream();
      return 1;
    case FrameReadResult::NoResponse:
      DropStream();
      return 1;
  }
  return 1;
}

int CMjpegCamDevice::Configure(int) {
  const NetCamValues values = Values();
  platform::Wnd* parent = nullptr;
  if (CCaptureControl* control = DialogParent()) parent = platform::Wnd::FromHandle(control->ControlWindow());
  CNetCamSettingsDlg dialog(SourceKeyPath(), values.cameraType, values.cameraSubtype, parent);
  if (dialog.DoModal() != platform::IDOK || !dialog.Result()) return 2;
  return StoreNetCamSettings(SourceKeyPath(), *dialog.Result()) ? 1 : 2;
}
