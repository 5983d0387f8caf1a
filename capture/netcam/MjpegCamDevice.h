#pragma once
// CMjpegCamDevice: a network camera that answers its GET with an endless multipart stream of
// JPEG pictures ("31. Network Camera", PrivateStruct type 1, subtype 0x101). Every part opens
// with the camera's "Separator" text, or with its boundary line and part headers
// (MultipartPart.h). Without a stored "Separator" the stream is cut at the boundary its
// response declares in its Content-Type, without one there at the first line of its body that
// begins with "--", and without that at kDefaultNetCamSeparator; when the stream's own boundary
// gives no picture the next stream tries the next of these. The "Separator" is read again
// whenever a stream opens, and when a client of the source is added (its source started again)
// a changed one opens a new stream at once. Each grab reads the next part, decodes its JPEG to
// 24-bit R,G,B rows top-down and writes it into the source's frame channel. Without a pending
// source a grab drops the parts that have arrived, without waiting, so that the stream stays
// current and the next request still gets the camera's next picture.
//
// A stream that ends, breaks, stays silent or gives no picture for the reader's time-out
// (8000 ms) is closed and opened again with the back-off of CNetCamDevice while clients keep
// asking. Each cause is reported once on standard error (the capture program's log), a stream
// without pictures with what came instead, until a picture comes again.
//
// Threads as CNetCamDevice; Configure (the settings dialog) on the control thread only reads
// and writes the store.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "capture/netcam/MultipartStreamReader.h"
#include "capture/netcam/NetCamDevice.h"

// The separator of a camera whose "Separator" is missing, empty or unreadable and whose stream
// declares no boundary.
inline constexpr char kDefaultNetCamSeparator[] = "--myboundary\nContent-type: image/jpeg\n\n";
// Longest "Separator" value read, its terminating zero included.
inline constexpr platform::DWORD kMaxSeparatorValue = 256;

// The log text for a stream that gave no picture for its time-out: what came instead.
std::string DescribeNoPicture(FrameReadResult result, const MultipartStreamFound& found, std::string_view separator,
                              int timeoutMs);

class CMjpegCamDevice : public CNetCamDevice {
 public:
  CMjpegCamDevice(int deviceNumber, CaptureClientList* clients);
  CMjpegCamDevice(int deviceNumber, int sourceNumber, std::string sourceKeyPath, CaptureClientList* clients);
  ~CMjpegCamDevice() override;

  // Frame format 320 x 240, alignment 1, until the camera's values are read.
  int OpenDevice() override;
  // CNetCamDevice::BeginCapture, then the separator, and the stream reader on the response
  // (channel: R,G,B rows top-down).
  int BeginCapture() override;
  // Closes the HTTP objects and resets the stream reader.
  int EndCapture() override;
  // For a source: reads, decodes and writes the next frame; 0 when written, 1 when no frame came
  // (the source stays pending; a dead stream is reopened later). Without a source: drops the
  // whole parts that have arrived and never waits; 0.
  int GrabFrame(CCaptureDevice* source) override;
  // The settings dialog (CNetCamSettingsDlg); 1 after OK, 2 after Cancel or when the source
  // key cannot be written.
  int Configure(int dialogIndex) override;

  std::unique_ptr<CNetCamDevice> CreateDevice(int deviceNumber, int sourceNumber, std::string sourceKeyPath,
                                              CaptureClientList* clients) override;
  // The camera values, then the separator.
  bool ReadSettings(platform::HKEY sourceKey) override;
  // Reads "Separator" (REG_SZ or binary, up to its first zero; none when it is missing, empty,
  // of another type or longer than kMaxSeparatorValue). True.
  bool ReadSeparator(platform::HKEY sourceKey);

  // The stored separator, or kDefaultNetCamSeparator when none is stored.
  std::string SeparatorText() const;
  bool SeparatorStored() const;
  // Capture thread: the separator the open stream is cut at: the stored one, else the one the
  // response declares, else the body's first line that begins with "--", else the default;
  // empty while that line has not come.
  const std::string& StreamSeparator() const { return m_reader->Separator(); }
  // The silence after which a stream counts as dead (MultipartStreamReader::kDefaultTimeoutMs);
  // takes effect when the next stream opens.
  void SetStreamTimeoutMs(int ms) { m_streamTimeoutMs = ms; }
  // Capture thread (tests: after the thread has ended).
  const MultipartStreamReader& Reader() const { return *m_reader; }

 private:
  // The stored separator; empty when none is.
  std::string StoredSeparator() const;
  // Reads the stored separator again; false when the source key does not open.
  bool RereadSeparator();
  bool OpenStream();
  // Points the reader at the open request with the stream's separator.
  void AttachReader();
  void DropStream();
  // A source started again (a client added, or the source enabled) with another "Separator"
  // stored: the stream is opened anew with it.
  void TakeNewSeparator();
  void ReportNoPicture(FrameReadResult result);
  bool WriteDecoded(CCaptureDevice* target);

  // How the open stream is cut (capture thread).
  enum class Cut { Stored, Declared, BodyLine, Default };

  mutable std::mutex m_separatorLock;
  std::string m_separator;        // stored; empty when none is
  std::string m_attachedStored;   // capture thread: the stored one when the stream opened
  std::atomic<int> m_streamTimeoutMs{MultipartStreamReader::kDefaultTimeoutMs};
  std::unique_ptr<std::mutex> m_readerLock;
  std::unique_ptr<MultipartStreamReader> m_reader;
  std::unique_ptr<HttpByteSource> m_source;
  Cut m_cut = Cut::Default;         // capture thread
  bool m_declaredFailed = false;    // capture thread: these gave no picture on an earlier stream
  bool m_bodyLineFailed = false;
  unsigned m_startsSeen = 0;        // capture thread: SourceStarts() when last looked at
};
