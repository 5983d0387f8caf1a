/*
 * Offers the frame sizes and rates of a device and sets the chosen pair. The constructor merges
 * the sizes of all pixel formats, and FillRates does the same with the frame intervals each time
 * the selected size changes. Apply reads the choice back from the item data, not from the texts.
 * m_current holds the device's format, against which both lists are preselected.
 */
#include "mediasource/dialogs/VideoFormatDialog.h"

#include <algorithm>

#include <QComboBox>
#include <QFormLayout>
#include <QPoint>
#include <QSize>

using platform::FrameInterval;
using platform::VideoResult;

namespace {

constexpr std::pair<std::uint32_t, std::uint32_t> kUsualSizes[] = {
    {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}, {800, 600},
    {1024, 768}, {1280, 720}, {1280, 960}, {1600, 1200}, {1920, 1080},
};
constexpr std::uint32_t kUsualRates[] = {60, 30, 25, 20, 15, 10, 5, 1};

// The length of one frame, so a smaller result means a faster rate.
double Seconds(FrameInterval i) { return static_cast<double>(i.numerator) / i.denominator; }

QString RateText(FrameInterval i) {
  const double fps = static_cast<double>(i.denominator) / i.numerator;
  // Whole rates show no decimals, others two: 1/25 gives "25", 1001/30000 gives "29.97".
  return QString::number(fps, 'f', fps == static_cast<int>(fps) ? 0 : 2) + " frames per second";
}

}  // namespace

std::vector<std::pair<std::uint32_t, std::uint32_t>> CVideoFormatDialog::OfferedSizes(
    const std::vector<platform::FrameSizeRange>& ranges) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  for (const platform::FrameSizeRange& r : ranges) {
    if (r.Discrete()) {
      sizes.emplace_back(r.minWidth, r.minHeight);
      continue;
    }
    for (const auto& s : kUsualSizes)
      if (r.Contains(s.first, s.second)) sizes.push_back(s);
    // The largest size is added even if the loop above already added it; the unique call below
    // removes the repeat.
    sizes.emplace_back(r.maxWidth, r.maxHeight);
  }
  // Sorts by area, then by width, so 1280 x 960 (1228800 pixels) precedes 1280 x 720 (921600). The
  // 64-bit products cannot overflow for 32-bit sides. Equal sizes end up next to each other, as
  // unique requires.
  std::sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) {
    return std::uint64_t{a.first} * a.second != std::uint64_t{b.first} * b.second
               ? std::uint64_t{a.first} * a.second > std::uint64_t{b.first} * b.second
               : a.first > b.first;
  });
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

std::vector<FrameInterval> CVideoFormatDialog::OfferedIntervals(const std::vector<platform::FrameIntervalRange>& ranges) {
  std::vector<FrameInterval> list;
  for (const platform::FrameIntervalRange& r : ranges) {
    if (r.Discrete()) {
      if (r.minimum.Valid()) list.push_back(r.minimum);
      continue;
    }
    for (std::uint32_t fps : kUsualRates) {
      const FrameInterval i{1, fps};
      // The range's minimum is its shortest interval and so its fastest rate: from 1/30 to 1/5
      // second this offers 30, 25, 20, 15, 10 and 5, but neither 60 nor 1.
      if (Seconds(i) >= Seconds(r.minimum) && Seconds(i) <= Seconds(r.maximum)) list.push_back(i);
    }
  }
  std::sort(list.begin(), list.end(), [](FrameInterval a, FrameInterval b) { return Seconds(a) < Seconds(b); });
  list.erase(std::unique(list.begin(), list.end(),
                         [](FrameInterval a, FrameInterval b) {
                           // Compares the fractions by cross-multiplying, without rounding: 1/30
                           // and 2/60 both give 60 and count as one rate. The sort has already
                           // placed such equals side by side.
                           return std::uint64_t{a.numerator} * b.denominator == std::uint64_t{b.numerator} * a.denominator;
                         }),
             list.end());
  return list;
}

CVideoFormatDialog::CVideoFormatDialog(platform::VideoDevice& device, QWidget* parent)
    : CDeviceSettingsDialog(device, "Video Format", parent) {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  m_sizes = new QComboBox(page);
  m_sizes->setObjectName("size");
  m_rates = new QComboBox(page);
  m_rates->setObjectName("rate");
  // The rates change with the size: the list stays as wide as its longest entry.
  m_rates->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  form->addRow("Output size:", m_sizes);
  form->addRow("Frame rate:", m_rates);
  SetPage(page);

  // Must be read before the lists are filled, since the selected size and rate are found by
  // comparing with it.
  device.GetFormat(m_current);
  std::vector<platform::FrameSizeRange> ranges;
  for (const platform::PixelFormatInfo& f : device.Formats()) {
    const auto more = device.FrameSizes(f.fourcc);
    ranges.insert(ranges.end(), more.begin(), more.end());
  }
  for (const auto& [w, h] : OfferedSizes(ranges)) {
    m_sizes->addItem(QString("%1 x %2").arg(w).arg(h), QSize(static_cast<int>(w), static_cast<int>(h)));
    if (w == m_current.width && h == m_current.height) m_sizes->setCurrentIndex(m_sizes->count() - 1);
  }
  // Called directly because the signal is connected only afterwards; otherwise adding and
  // selecting sizes above would already refill the rates.
  FillRates();
  connect(m_sizes, &QComboBox::currentIndexChanged, this, [this] { FillRates(); });
}

void CVideoFormatDialog::FillRates() {
  // The previous rate choice is dropped here; the new list starts at the device's current interval
  // if it is offered, otherwise at the fastest rate.
  m_rates->clear();
  const QSize size = m_sizes->currentData().toSize();
  // With no size selected the item data converts to an invalid QSize, which counts as empty, and
  // the rate list stays empty.
  if (size.isEmpty()) return;
  std::vector<platform::FrameIntervalRange> ranges;
  for (const platform::PixelFormatInfo& f : Device().Formats()) {
    const auto more = Device().FrameIntervals(f.fourcc, static_cast<std::uint32_t>(size.width()),
                                              static_cast<std::uint32_t>(size.height()));
    ranges.insert(ranges.end(), more.begin(), more.end());
  }
  for (const FrameInterval& i : OfferedIntervals(ranges)) {
    m_rates->addItem(RateText(i), QPoint(static_cast<int>(i.numerator), static_cast<int>(i.denominator)));
    if (i == m_current.interval) m_rates->setCurrentIndex(m_rates->count() - 1);
  }
}

bool CVideoFormatDialog::Apply() {
  const QSize size = m_sizes->currentData().toSize();
  if (size.isEmpty()) return true;  // a device without sizes: nothing to set
  platform::StreamFormat wanted;
  wanted.width = static_cast<std::uint32_t>(size.width());
  wanted.height = static_cast<std::uint32_t>(size.height());
  const QPoint rate = m_rates->currentData().toPoint();
  // An empty rate list yields the point (0, 0); the interval then keeps the default of
  // StreamFormat, and only the size is chosen by the user.
  if (rate.x() > 0 && rate.y() > 0)
    wanted.interval = {static_cast<std::uint32_t>(rate.x()), static_cast<std::uint32_t>(rate.y())};
  const VideoResult r = Device().SetFormat(wanted, &m_current);
  switch (r) {
    case VideoResult::Ok: SetStatus({}); return true;
    case VideoResult::Busy: SetStatus("The device is in use; the format cannot change now."); return false;
    case VideoResult::Vanished: SetStatus("The device is no longer there."); return false;
    default: SetStatus("The device does not deliver this format."); return false;
  }
}
