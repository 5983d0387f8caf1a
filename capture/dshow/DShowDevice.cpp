// The states of the capture owner's graph and of its dependents, and the device parameters.
#include "capture/dshow/DShowDevice.h"

#include <algorithm>

#include "capture/dshow/DShowDeviceInternal.h"

using platform::DWORD;
using platform::FAILED;
using platform::SUCCEEDED;
using platform::WORD;

namespace {

// What a grab's graph is built with when the stored values are out of any device's range.
constexpr DWORD kMaxBuildDimension = 16384;
// In units of 100 ns. It is an upper bound only: a stored frame time of 0 passes the test and
// reaches BuildGraph as 0.
constexpr std::uint64_t kMaxBuildFrameTime = 100'000'000;  // 10 s

}  // namespace

CDShowDevice::CDShowDevice(int deviceNumber, std::string friendlyName, CaptureClientList* clients,
                           platform::VideoDeviceProvider* devices, SourceTreeFactory treeFactory)
    : CCaptureDevice(deviceNumber, clients),
      m_mode(Mode::Prototype),
      m_friendlyName(std::move(friendlyName)),
      m_devices(devices),
      m_treeFactory(std::move(treeFactory)) {}

CDShowDevice::CDShowDevice(int deviceNumber, int sourceNumber, std::string sourceKeyPath, CaptureClientList* clients,
                           std::unique_ptr<CCaptureSourceTree> tree, std::string friendlyName, WORD inputNumber,
                           platform::VideoDeviceProvider* devices)
    : CCaptureDevice(deviceNumber, sourceNumber, std::move(sourceKeyPath), clients),
      m_mode(Mode::Owner),
      m_friendlyName(std::move(friendlyName)),
      m_inputNumber(inputNumber),
      m_devices(devices),
      m_graph(std::make_unique<CDShowCapture>(devices)),
      m_tree(std::move(tree)) {
  // Borrowed from m_tree, so it is good only as long as the tree lives. When it is null,
  // Parameters() falls back to default fields and the setters refuse.
  if (m_tree) m_private = m_tree->ActivePrivateStruct(kDShowPrivate.type, kDShowPrivate.subtype);
}

// The owner is held as a plain pointer and used on later calls, so it must outlive its dependents'
// use of it. A dependent has no graph or tree of its own.
CDShowDevice::CDShowDevice(int deviceNumber, int sourceNumber, std::string sourceKeyPath, CaptureClientList* clients,
                           CDShowDevice* owner, WORD inputNumber)
    : CCaptureDevice(deviceNumber, sourceNumber, std::move(sourceKeyPath), clients),
      m_mode(Mode::Dependent),
      m_friendlyName(owner ? owner->m_friendlyName : std::string()),
      m_inputNumber(inputNumber),
      m_owner(owner) {}

CDShowDevice::~CDShowDevice() {
  if (m_mode != Mode::Owner) return;
  m_graph.reset();  // stops a running graph and closes the device
  // The source is closed while the tree still exists, and after the graph has let go of the
  // device. m_private points into the tree, so it is cleared before the tree is freed.
  if (m_tree) m_tree->CloseSource();
  m_private = nullptr;
  m_tree.reset();
}

FrameRowLayout CDShowDevice::RowLayout() const {
  std::lock_guard<std::mutex> lock(m_layoutLock);
  return m_layout.value_or(FrameRowLayout{});
}

// Decoded afresh on each call, so a value stored by SetParam3, SetParam4 or Configure counts from
// the next use. It takes no lock itself.
PrivateStructFields CDShowDevice::Parameters() const {
  return m_private ? PrivateStructFields::Decode(*m_private) : PrivateStructFields{};
}

bool CDShowDevice::ApplyFormat(const CDShowDevice& owner) {
  std::optional<FrameRowLayout> layout;
  {
    // Only the layout lock is taken, not the graph mutex, so a dependent need not wait for a grab
    // to end. The layout is copied out and the lock dropped before the format is set.
    std::lock_guard<std::mutex> lock(owner.m_layoutLock);
    layout = owner.m_layout;
  }
  if (!layout) return false;
  SetFormat(layout->width, layout->height, layout->repack ? 1 : layout->rowAlignment);
  // R,G,B rows top-down, as the channel stores them.
  SetChannelFormat(CFrameChannel::kPixelFormatCopy, CFrameChannel::kFlagsKeepRows);
  return true;
}

// ---- The owner's graph --------------------------------------------------------------------------

int CDShowDevice::OpenGraph() {
  if (m_opened || !m_graph) return 1;
  std::unique_ptr<platform::VideoDevice> filter = m_graph->FindCaptureFilter(m_friendlyName);
  if (!filter) return 1;
  const PrivateStructFields p = Parameters();
  // Width and height are checked separately: a stored 20000 x 480 is built as kDefaultFrameWidth x
  // 480, while 16384 is still accepted. The bounds also keep the casts to LONG from overflowing.
  const DWORD width = p.width >= 1 && p.width <= kMaxBuildDimension ? p.width : kDefaultFrameWidth;
  const DWORD height = p.height >= 1 && p.height <= kMaxBuildDimension ? p.height : kDefaultFrameHeight;
  const std::uint64_t frameTime = p.avgTimePerFrame <= kMaxBuildFrameTime ? p.avgTimePerFrame : kDefaultAvgTimePerFrame;
  const platform::HRESULT hr = m_graph->BuildGraph(std::move(filter), static_cast<platform::LONG>(width),
                                                   static_cast<platform::LONG>(height),
                                                   static_cast<std::int64_t>(frameTime), m_friendlyName);
  if (FAILED(hr)) {
    if (m_graph->IsBuilt()) m_graph->ReleaseGraph();
    return 1;
  }
  // Taken from what the built graph reports, not from the size asked for, since the two may
  // differ.
  const std::optional<FrameRowLayout> layout =
      ChooseRowLayout(m_graph->GetWidth(), m_graph->GetHeight(), m_graph->GetBytesPerLine());
  if (!layout) {
    m_graph->ReleaseGraph();
    return 1;
  }
  {
    // The block must end before ApplyFormat(*this), which locks the same non-recursive mutex and
    // would otherwise deadlock.
    std::lock_guard<std::mutex> lock(m_layoutLock);
    m_layout = layout;
  }
  ApplyFormat(*this);
  // Set last: a dependent's BeginCapture tests this flag without the graph mutex and then reads
  // the layout, which must be stored by then.
  m_opened = true;
  return 0;
}

int CDShowDevice::CloseGraph() {
  if (!m_opened || m_running) return 1;
  // A failed release leaves m_opened set, so closing can be tried again and OpenGraph refuses
  // meanwhile. After a good one m_layout keeps its last value.
  if (FAILED(m_graph->ReleaseGraph())) return 1;
  m_opened = false;
  return 0;
}

int CDShowDevice::StartGraph() {
  if (!m_opened || m_running) return 1;
  if (FAILED(m_graph->Run())) return 1;
  // m_running is set only once the graph runs and has its buffer, because GrabFrame relies on that
  // flag alone. Without a buffer the run is undone.
  if (FAILED(m_graph->AllocBuffer(2))) {
    m_graph->Stop();
    return 1;
  }
  m_running = true;
  return 0;
}

int CDShowDevice::StopGraph() {
  // Not running counts as success here, so Suspend can call this in any state. A dependent's
  // EndCapture returns 1 in the same case.
  if (!m_running) return 0;
  const bool stopped = SUCCEEDED(m_graph->Stop());
  const bool freed = SUCCEEDED(m_graph->FreeBuffer());
  if (!stopped && m_graph->IsRunning()) return 1;
  m_running = false;
  // A buffer that could not be freed is reported, but m_running is already false, so CloseGraph
  // can still go ahead.
  return freed ? 0 : 1;
}

// ---- The slots of the capture thread ------------------------------------------------------------
// While the owner is held (a settings dialog has the device), its thread's calls do nothing:
// Configure itself released the graph and builds it again.

int CDShowDevice::OpenDevice() {
  if (m_mode == Mode::Prototype) return 1;
  if (m_mode == Mode::Dependent) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (m_opened || !m_owner) return 1;
    // The result is not checked: a dependent may open before its owner has a layout, and
    // BeginCapture takes the format again.
    ApplyFormat(*m_owner);
    m_opened = true;
    return 0;
  }
  GraphLock lock(*this);
  if (!lock) return 1;
  // Read under the graph mutex, since Suspend sets it there. The 0 lets the capture thread carry
  // on as if the call had worked.
  if (m_held) return 0;
  return OpenGraph();
}

int CDShowDevice::CloseDevice() {
  if (m_mode == Mode::Prototype) return 1;
  if (m_mode == Mode::Dependent) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (!m_opened || m_running) return 1;
    m_opened = false;
    return 0;
  }
  GraphLock lock(*this);
  if (!lock) return 1;
  if (m_held) return 0;
  return CloseGraph();
}

int CDShowDevice::BeginCapture() {
  if (m_mode == Mode::Prototype) return 1;
  if (m_mode == Mode::Dependent) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (!m_opened || m_running || !m_owner || !m_owner->IsOpened()) return 1;
    ApplyFormat(*m_owner);
    m_running = true;
    return 0;
  }
  GraphLock lock(*this);
  if (!lock) return 1;
  if (m_held) return 0;
  return StartGraph();
}

int CDShowDevice::EndCapture() {
  if (m_mode == Mode::Prototype) return 1;
  if (m_mode == Mode::Dependent) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (!m_running) return 1;
    m_running = false;
    return 0;
  }
  GraphLock lock(*this);
  if (!lock) return 1;
  if (m_held) return 0;
  return StopGraph();
}

// ---- Device parameters --------------------------------------------------------------------------

DWORD CDShowDevice::GetParam3() {
  if (m_mode != Mode::Owner) return 0;
  GraphLock lock(*this);
  // 0 also stands for a mutex not obtained within kGraphWaitMs, so a caller cannot tell that from
  // a stored 0.
  return lock && m_opened ? Parameters().settleMs : 0;
}

DWORD CDShowDevice::GetParam4() {
  if (m_mode != Mode::Owner) return 0;
  GraphLock lock(*this);
  return lock && m_opened ? Parameters().precapture : 0;
}

int CDShowDevice::SetParam3(DWORD value) {
  if (m_mode != Mode::Owner) return 1;
  GraphLock lock(*this);
  if (!lock || !m_opened || !m_private) return 1;
  // All fields are decoded first, so that encoding them again changes one value and keeps the size
  // and frame time.
  PrivateStructFields p = Parameters();
  p.settleMs = value;
  p.EncodeInto(*m_private);
  // Only the tree gets the bounded value: 8000 is stored and read back as 8000, but the tree is
  // given 5000.
  m_tree->SetSettleTime(std::min(value, kMaxSettleMs));
  return 0;
}

int CDShowDevice::SetParam4(DWORD value) {
  if (m_mode != Mode::Owner) return 1;
  GraphLock lock(*this);
  if (!lock || !m_opened || !m_private) return 1;
  PrivateStructFields p = Parameters();
  // Stored unbounded, as SkipPrecapture applies the limit at each switch: 250 stays stored, and
  // 100 frames are skipped.
  p.precapture = value;
  p.EncodeInto(*m_private);
  return 0;
}
