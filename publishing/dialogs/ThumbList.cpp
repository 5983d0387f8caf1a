#include "publishing/dialogs/ThumbList.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include "common/FrameSource.h"
#include "common/InstallPaths.h"
#include "platform/imaging/Image.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/NoPicture.h"
#include "publishing/ClipList.h"
#include "publishing/ClipReader.h"
#include "sourcetree/SourceNode.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKindImages[] = {0, 4, 12, 5, 45};

int KindOf(int type) {
  if (type == kNodeScreenCapture) return kThumbScreenCapture;
  if (type == kNodeNetworkCamera) return kThumbNetworkCamera;
  return kThumbVideoInput;
}

// The picture fitted into the box; null when there is nothing to draw.
QPixmap Fitted(const QImage& image, QSize box, Qt::TransformationMode mode) {
  int width = 0;
  int height = 0;
  if (image.isNull() || !ThumbnailSize(image.width(), image.height(), box.width(), box.height(), &width, &height)) {
    return {};
  }
  return QPixmap::fromImage(image.scaled(width, height, Qt::IgnoreAspectRatio, mode));
}

}  // namespace

bool CThumbList::Init(QLabel* preview, QComboBox* combo, platform::Wnd* owner) {
  m_preview = preview;
  m_combo = combo;
  m_owner = owner;
  if (m_combo) {
    m_combo->setItemDelegate(new COwnerDrawnDelegate([this](int index) { return ItemRow(index); }, m_combo));
    // Long names never widen the box (and squeeze the dialog's other column): they are shown
    // shortened with an ellipsis.
    ElideComboText(m_combo);
  }
  return true;
}

QSize CThumbList::Box() const { return m_preview ? m_preview->size() : QSize(kBoxWidth, kBoxHeight); }

int CThumbList::Fill(IThumbHost& host) {
  m_images = &host;
  AddSources(host);
  AddClips(InstallPaths::Join(host.InstallFolder(), "Webcast\\Clips"));
  return static_cast<int>(m_items.size());
}

void CThumbList::Append(std::unique_ptr<ThumbItem> item) {
  if (m_combo) m_combo->addItem(KindImage(item->kind), QString::fromStdString(item->name));
  m_items.push_back(std::move(item));
}

int CThumbList::AddSources(IThumbHost& host) {
  m_images = &host;
  const std::vector<const CSourceNode*> sources = host.CaptureSources();
  std::vector<std::unique_ptr<ThumbItem>> items;
  std::vector<bool> silent;
  for (const CSourceNode* node : sources) {
    auto item = std::make_unique<ThumbItem>();
    item->name = node->m_name;
    int device = -1;
    int input = -1;
    GetNodeDeviceVideo(node, &device, &input);
    item->device = device;
    item->input = input < 0 ? -1 : input - 1;
    item->kind = KindOf(node->Type());
    const CaptureFrameReply reply = host.CaptureFrameSize(item->device, item->input);
    if (reply.reply == CaptureFrameReply::Reply::Answered && reply.size.width > 0 && reply.size.height > 0) {
      item->width = reply.size.width;
      item->height = reply.size.height;
    }
    silent.push_back(reply.reply == CaptureFrameReply::Reply::NoAnswer);
    items.push_back(std::move(item));
  }
  // The nodes are not looked at again: the wait below lets the main window handle its messages.
  GrabSourceThumbnails(host, items, silent);
  for (auto& item : items) Append(std::move(item));
  return static_cast<int>(sources.size());
}

void CThumbList::GrabSourceThumbnails(IThumbHost& host, const std::vector<std::unique_ptr<ThumbItem>>& items,
                                      const std::vector<bool>& silent) {
  struct Grab {
    ThumbItem* item;
    CFrameSource* source;
    platform::DWORD consumer;
  };
  std::vector<Grab> waiting;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    // A capture program that does not answer sends no new frame: what its frame source still
    // holds is an old picture, not the live one the list stands for.
    if (i < silent.size() && silent[i]) continue;
    CFrameSource* source = item->device < 0 ? nullptr : host.FrameSource(item->device);
    const CFrameSource::AddResult added =
        source && item->input >= 0 ? source->AddConsumer(item->input) : CFrameSource::AddResult{};
    if (!added.Added()) {
      if (m_owner) platform::MessageBox(m_owner, "Error capturing video.", "Tamrel", platform::MB_OK | platform::MB_ICONEXCLAMATION);
      continue;
    }
    // No capture program runs for the source: no frame can come, and the dialog does not wait
    // for one. The preview says there is no picture, as a local view of it does.
    if (added.status == CFrameSource::ConsumerStatus::NoCaptureWindow) {
      source->RemoveConsumer(added.id);
      continue;
    }
    waiting.push_back({item.get(), source, added.id});
  }
  // Every source is asked in each round, so a source that delivers nothing costs its give-up
  // time once for all of them. Between the rounds the windows go on painting and answering.
  platform::DWORD maxAge = CFrameSource::kFreshFrameMs;
  int pause = 10;
  for (int slept = 0; !waiting.empty() && slept < m_giveUpMs; pause += 10) {
    for (auto grab = waiting.begin(); grab != waiting.end();) {
      // A frame source that went away meanwhile (the console shutting down) is not touched again.
      if (host.FrameSource(grab->item->device) != grab->source) {
        grab = waiting.erase(grab);
        continue;
      }
      FrameImage frame;
      if (grab->source->GetFrame(grab->consumer, frame, maxAge) != CFrameSource::kFrameGiven) {
        ++grab;
        continue;
      }
      if (frame) MakeSourceThumbnail(*grab->item, *frame);
      grab->source->ReleaseFrame(grab->consumer);
      // A consumer left behind would hold its place in the frame source for the rest of the run.
      grab->source->RemoveConsumer(grab->consumer);
      grab = waiting.erase(grab);
    }
    if (waiting.empty()) break;
    maxAge = CFrameSource::kAnyRecentFrameMs;
    QEventLoop loop;
    QTimer::singleShot(pause, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    slept += pause;
  }
  for (const Grab& grab : waiting) {
    if (host.FrameSource(grab.item->device) == grab.source) grab.source->RemoveConsumer(grab.consumer);
  }
}

void CThumbList::MakeSourceThumbnail(ThumbItem& item, const platform::Image& frame) {
  if (frame.Channels() != 3) return;
  // The frame source's frames are B, G, R.
  const QImage bgr(frame.Data(), frame.Width(), frame.Height(), frame.Stride(), QImage::Format_BGR888);
  item.bitmap = Fitted(bgr, Box(), Qt::SmoothTransformation);
  item.hasThumbnail = !item.bitmap.isNull();
}

void CThumbList::AddClips(const std::string& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() != ".tmc" || it->is_directory(error)) continue;
    const ClipItem clip = ReadClipItem(it->path().string());
    if (!clip.hasVideo) continue;
    auto item = std::make_unique<ThumbItem>();
    item->kind = kThumbClip;
    item->name = clip.title;
    item->path = it->path().string();
    MakeClipThumbnail(*item);
    Append(std::move(item));
  }
}

void CThumbList::MakeClipThumbnail(ThumbItem& item) {
  item.hasThumbnail = false;
  if (!m_preview) return;
  const std::optional<ClipFrame> frame = ReadFirstClipFrame(item.path, ClipEndBlock::PassedOver);
  if (!frame) return;
  const QImage image = QImage::fromData(frame->jpeg.data(), static_cast<int>(frame->jpeg.size()), "JPEG");
  if (image.isNull()) return;
  item.width = frame->width;
  item.height = frame->height;
  item.bitmap = Fitted(image.convertToFormat(QImage::Format_RGB888), Box(), Qt::FastTransformation);
  item.hasThumbnail = !item.bitmap.isNull();
}

QIcon CThumbList::KindImage(int kind) const {
  return m_images && kind >= 0 && kind < 5 && kKindImages[kind] ? m_images->TreeImage(kKindImages[kind]) : QIcon();
}

const ThumbItem* CThumbList::ItemAt(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < m_items.size() ? m_items[static_cast<std::size_t>(index)].get()
                                                                         : nullptr;
}

const ThumbItem* CThumbList::Selected() const { return ItemAt(m_combo ? m_combo->currentIndex() : -1); }

int CThumbList::MeasureItem() const { return m_combo ? OwnerDrawnRowHeight(QApplication::font("QMenu")) : 0; }

int CThumbList::CompareItem(int first, int second) const {
  if (!m_combo) return 0;
  const auto key = [this](int index, OwnerDrawnKey* out) -> const OwnerDrawnKey* {
    const ThumbItem* item = ItemAt(index);
    if (!item) return nullptr;
    *out = {index, item->kind, QString::fromStdString(item->name)};
    return out;
  };
  OwnerDrawnKey a;
  OwnerDrawnKey b;
  return CompareOwnerDrawnKeys(first == -1 ? &a : key(first, &a), second == -1 ? &b : key(second, &b));
}

OwnerDrawnRow CThumbList::ItemRow(int index) const {
  const ThumbItem* item = ItemAt(index);
  if (!item) return {};
  return {{KindImage(item->kind)}, 22, QString::fromStdString(item->name)};
}

bool CThumbList::ShowSelection() {
  const ThumbItem* item = Selected();
  if (!item) return false;
  if (m_preview) {
    if (item->hasThumbnail) {
      m_preview->setPixmap(item->bitmap);
    } else {
      // Not a blank square: the user is told that there is no picture.
      m_preview->setPixmap(QPixmap::fromImage(platform::NoPictureImage(m_preview->size(), m_preview->font())));
    }
  }
  return true;
}

void CThumbList::UpdateColors() {
  const QColor face = m_owner && m_preview ? m_preview->palette().color(QPalette::Button) : QColor(Qt::lightGray);
  for (const auto& item : m_items) {
    if (!item->hasThumbnail) continue;
    QPainter painter(&item->bitmap);
    painter.setPen(face);
    painter.drawPoint(0, 0);
  }
  if (m_preview) {
    QPalette palette = m_preview->palette();
    palette.setColor(QPalette::Window, face);
    m_preview->setPalette(palette);
    m_preview->setAutoFillBackground(true);
  }
  if (m_combo) m_combo->update();
}
