/*
 * Fetches one input's frames on a single thread and shares each encoded JPEG among all its
 * viewers. A viewer gets the fan-out from Of, adds itself with Join and calls WaitNewer, which
 * marks a picture as wanted and wakes the thread. Run asks the capture window for frames under a
 * viewer's client id; ReadNewest then copies the frame from the channel, encodes it and publishes
 * it. m_lock guards the viewer list, the newest picture and the wanted and answered flags, and is
 * released during window messages and encoding so that viewers are not held up by them. Once
 * ended, a fan-out stays ended, and the next Of makes a new one.
 */
#include "frameprograms/InputFanout.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "common/CaptureWindowMessages.h"
#include "common/FrameSource.h"
#include "frameprograms/Pictures.h"
#include "frameprograms/ViewerPacing.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/Tick.h"

using platform::DWORD;

namespace {

// The source's settings are read again this often, so that a change in Video Settings reaches
// the viewers within seconds; the viewers' registrations are looked at as often.
constexpr DWORD kSettingsEveryMs = 3000;
constexpr DWORD kCheckViewersEveryMs = 2000;
// Until the first frame comes the capture window is asked this often.
constexpr int kFirstFetchMs = 20;

// An abandoned mutex, whose holder died, still passes to the waiter, so it counts as taken and
// must be released.
bool FetchMutexTaken(DWORD wait) { return wait == platform::WAIT_OBJECT_0 || wait == platform::WAIT_ABANDONED_0; }

std::mutex g_fanoutsLock;
// Weak pointers leave the lifetime to the viewers: when the last shared pointer goes, the fan-out
// is destroyed and its thread joined.
std::map<std::pair<int, int>, std::weak_ptr<CInputFanout>> g_fanouts;

}  // namespace

std::shared_ptr<CInputFanout> CInputFanout::Of(int device, int video) {
  // The device is resolved before the lookup, so if -1 resolves to device 2, both ways of asking
  // share the entry {2, video}.
  if (device < 0) device = FirstDeviceWithInput(video);
  if (device < 0) return nullptr;
  std::lock_guard lock(g_fanoutsLock);
  std::weak_ptr<CInputFanout>& entry = g_fanouts[{device, video}];
  // An ended fan-out may still be held by viewers, but newcomers get a fresh one. Construction
  // happens under g_fanoutsLock, so two callers cannot start two threads for one input.
  if (std::shared_ptr<CInputFanout> live = entry.lock(); live && !live->Ended()) return live;
  std::shared_ptr<CInputFanout> made(new CInputFanout(device, video));
  entry = made;
  return made;
}

CInputFanout::CInputFanout(int device, int video) : m_device(device), m_video(video) {
  m_settings = ReadWebcastSettings(device, video);
  m_window = FindCaptureWindowOf(device);
  if (m_window == 0 || !m_channel.Open(device, video)) {
    // No thread is started in this case; Of still returns the object, and callers learn of the
    // failure through Ended.
    m_ended = true;
    return;
  }
  m_deviceMutex.Create(DeviceMutexName(device));
  // The thread starts last because Run uses the window, the channel and the mutex without a lock.
  m_thread = std::thread([this] { Run(); });
}

CInputFanout::~CInputFanout() {
  {
    std::lock_guard lock(m_lock);
    // Setting the flag under the lock keeps the thread from testing its wait condition just before
    // the change and then sleeping through the notification.
    m_stop = true;
  }
  m_changed.notify_all();
  m_fetchWake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

WebcastSettings CInputFanout::Settings() const {
  std::lock_guard lock(m_lock);
  return m_settings;
}

void CInputFanout::Join(const std::shared_ptr<FanoutViewer>& viewer) {
  {
    std::lock_guard lock(m_lock);
    m_viewers.push_back(viewer);
  }
  m_fetchWake.notify_all();
}

void CInputFanout::Leave(const std::shared_ptr<FanoutViewer>& viewer) {
  std::lock_guard lock(m_lock);
  m_viewers.remove(viewer);
}

std::shared_ptr<const RelayPicture> CInputFanout::Newest() const {
  std::lock_guard lock(m_lock);
  return m_newest;
}

std::shared_ptr<const ViewerFrame> CInputFanout::NewestFrame() const {
  std::lock_guard lock(m_lock);
  return m_frame;
}

// After a timeout or an end the result may be null or the picture already seen, so the caller has
// to compare serials.
std::shared_ptr<const RelayPicture> CInputFanout::WaitNewer(std::uint64_t serial, int ms) {
  std::unique_lock lock(m_lock);
  // The first waiter raises the request and later ones share it. With picture 7 newest, asking
  // past 7 raises it, while asking past 6 returns at once.
  if ((!m_newest || m_newest->serial <= serial) && !m_wanted) {
    m_wanted = true;
    m_fetchWake.notify_one();
  }
  m_changed.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                     [&] { return m_ended || m_stop || (m_newest && m_newest->serial > serial); });
  return m_newest;
}

void CInputFanout::End() {
  {
    std::lock_guard lock(m_lock);
    m_ended = true;
  }
  m_changed.notify_all();
}

void CInputFanout::Run() {
  DWORD lastSettings = PaceNowMs();
  DWORD lastCheck = lastSettings;
  DWORD lastAsk = lastSettings;
  bool asked = false;
  WebcastSettings settings = Settings();
  while (!m_stop) {
    DWORD now = PaceNowMs();
    if (platform::TickElapsed(now, lastSettings, kSettingsEveryMs)) {
      settings = ReadWebcastSettings(m_device, m_video);
      lastSettings = now;
      std::lock_guard lock(m_lock);
      m_settings = settings;
    }
    int interval = 0;
    {
      std::unique_lock lock(m_lock);
      if (m_viewers.empty()) {
        // Without viewers the capture window is not asked. Join cuts this sleep short, and the 200
        // ms limit bounds any missed wake-up.
        m_fetchWake.wait_for(lock, std::chrono::milliseconds(200));
        continue;
      }
      // The capture window is asked at the source's rate, so that the channel's frame is never
      // older than a period when a viewer gets ready for it.
      interval = m_newest ? settings.periodMs : kFirstFetchMs;
    }
    if (!asked || platform::TickElapsed(now, lastAsk, static_cast<DWORD>(interval))) {
      if (!Ask()) {
        End();
        return;
      }
      lastAsk = now;
      asked = true;
    }
    ReadNewest(settings);
    if (platform::TickElapsed(PaceNowMs(), lastCheck, kCheckViewersEveryMs)) {
      CheckViewers();
      lastCheck = PaceNowMs();
    }
    now = PaceNowMs();
    const int left = interval - static_cast<int>(platform::TickDiff(now, lastAsk));
    std::unique_lock lock(m_lock);
    // With a period of 100 ms and 30 ms gone since the last request, the wait is 70 ms; a late
    // round still waits up to 1 ms. An answered request that a viewer now wants ends the wait
    // early, so the frame is read without waiting out the period.
    m_fetchWake.wait_for(lock, std::chrono::milliseconds(std::max(left, 1)),
                       [&] { return m_stop || (m_wanted && m_answered); });
  }
}

// False means the input is finished and makes Run end the fan-out. True also covers no frame yet
// and no usable viewer, where the next round simply asks again.
bool CInputFanout::Ask() {
  DWORD clientId = 0;
  std::shared_ptr<FanoutViewer> asking;
  {
    std::lock_guard lock(m_lock);
    // One registered viewer is enough to ask for all, since the resulting picture is shared.
    for (const auto& viewer : m_viewers) {
      if (!viewer->dropped && viewer->clientId != 0) {
        asking = viewer;
        clientId = viewer->clientId;
        break;
      }
    }
  }
  if (clientId == 0) return true;
  // The device's other frame clients take the same mutex around their requests; a holder that
  // keeps it over a second is gone by, as theirs do.
  const bool taken = m_deviceMutex.IsValid() && FetchMutexTaken(m_deviceMutex.Wait(CFrameSource::kDeviceMutexWaitMs));
  DWORD reply = 0;
  const bool answered = SendToCapture(m_window, WM_CAPTURE_GET_FRAME, clientId, static_cast<platform::LPARAM>(m_video & 0xFF), reply);
  if (taken) m_deviceMutex.Release();
  // A capture window busy for a while is waited for; one that is gone ends the input.
  if (!answered) return platform::IsWindow(m_window);
  if (reply == kCaptureReplyNoFrameYet) return true;
  if (reply == kCaptureReplyUnknownClient) {
    // The viewer stays in the list until it leaves, but the next request passes over it and uses
    // another's id.
    asking->dropped = true;
    m_changed.notify_all();
    return true;
  }
  if (IsCaptureReplyError(reply)) return false;
  {
    std::lock_guard lock(m_lock);
    m_answered = true;
  }

  return true;
}

void CInputFanout::ReadNewest(const WebcastSettings& settings) {
  {
    // Once per answer of the capture window: a read that finds nothing new waits for the next.
    std::lock_guard lock(m_lock);
    // m_wanted stays set until a picture is published, so a read that fails is tried again after
    // the next answer. Without a waiting viewer nothing is encoded.
    if (!m_wanted || !m_answered) return;
    m_answered = false;
  }
  int width = 0, height = 0, rowBytes = 0;
  if (!m_channel.GetInfo(width, height, rowBytes) || width <= 0 || height <= 0) return;
  std::shared_ptr<ViewerFrame> frame;
  {
    std::lock_guard lock(m_lock);
    // A count of 1 means only m_spare holds the buffer, so no viewer can still be reading the
    // pixels about to be overwritten.
    if (m_spare && m_spare.use_count() == 1) frame = m_spare;
  }
  if (!frame) frame = std::make_shared<ViewerFrame>();
  frame->pixels.resize(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height));
  DWORD stamp = m_lastStamp;
  if (!m_channel.Read(frame->pixels.data(), frame->pixels.size(), stamp, width, height, rowBytes)) {
    // The frame's size can change between GetInfo and Read, so a buffer that proves too small is
    // resized and tried once more.
    if (m_channel.Status() != CFrameChannel::kStatusBufferTooSmall) return;
    frame->pixels.resize(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height));
    if (!m_channel.Read(frame->pixels.data(), frame->pixels.size(), stamp, width, height, rowBytes)) return;
  }
  frame->width = width;
  frame->height = height;
  frame->rowBytes = rowBytes;
  frame->stamp = stamp;
  m_lastStamp = stamp;
  auto picture = std::make_shared<RelayPicture>();
  picture->jpeg = EncodeFrameJpeg(*frame, settings.form);
  picture->stamp = stamp;
  if (picture->jpeg.empty()) return;
  ++m_encoded;
  m_pictureBytes = picture->jpeg.size();
  {
    std::lock_guard lock(m_lock);
    // Serials start at 1, so a viewer that passes 0 accepts the first picture.
    picture->serial = m_newest ? m_newest->serial + 1 : 1;
    m_newest = std::move(picture);
    m_wanted = false;
    // The frame being replaced becomes the next spare, so two buffers can alternate while no
    // viewer keeps one. ViewerFrame objects are created non-const here, which makes casting the
    // const away valid.
    m_spare = std::const_pointer_cast<ViewerFrame>(m_frame);
    m_frame = std::move(frame);
  }
  m_changed.notify_all();
  return;
}

void CInputFanout::CheckViewers() {
  std::vector<std::shared_ptr<FanoutViewer>> viewers;
  {
    std::lock_guard lock(m_lock);
    // The copy lets messages be sent without m_lock, so Join and Leave are not blocked, and it
    // keeps each viewer alive even if it leaves meanwhile.
    viewers.assign(m_viewers.begin(), m_viewers.end());
  }
  bool any = false;
  for (const auto& viewer : viewers) {
    DWORD reply = 0;
    if (m_stop) return;
    // Only a delivered message answered with 0 drops the viewer; a failed send says nothing about
    // its registration.
    if (!viewer->dropped && SendToCapture(m_window, WM_CAPTURE_GET_SIZE, viewer->clientId, 0, reply) && reply == 0) {
      viewer->dropped = true;
      any = true;
    }
  }
  if (any) m_changed.notify_all();
}
