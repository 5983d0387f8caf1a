#include "console/localview/LocalViewItem.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "common/CaptureWindowMessages.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "common/SuiteMessages.h"
#include "console/model/ConsoleModel.h"
#include "platform/bus/Bus.h"

namespace {

// The capture program's own preview, and the frame size, are asked for with this bound.
constexpr platform::UINT kAskTimeoutMs = 1000;

std::vector<QRect> ScreenRects() {
  std::vector<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->geometry());
  return screens;
}

bool HasPlace(const LocalViewRecord& r) { return r.width > 0 && r.height > 0; }

void ForgetPlace(LocalViewRecord& r) {
  r.left = r.top = -1;
  r.width = r.height = 0;
}

}  // namespace

std::vector<int> StoredLocalViewIds() {
  const char* product = GetProductKey();
  CRegKeyEntry key;
  const std::string path = std::string(product ? product : "") + "\\Manager\\LocalViews";
  std::vector<int> ids;
  if (key.Create(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_ALL_ACCESS) != platform::ERROR_SUCCESS) {
    return ids;
  }
  std::vector<std::string> names;
  key.EnumValues(names);
  for (const std::string& name : names) {
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ids.push_back(std::stoi(name));
  }
  return ids;
}

CLocalViewItem::CLocalViewItem(const LocalViewOwner& owner) : m_owner(owner) {}

CLocalViewItem::~CLocalViewItem() {
  if (m_window) Close(false);
}

bool CLocalViewItem::SaveToRegistry() const { return m_id != -1 && SaveLocalViewRecord(m_id, m_record); }

CSourceNode* CLocalViewItem::FindInput() const {
  if (!m_owner.model || m_record.device < 0 || m_record.video < 0) return nullptr;
  const int id = (m_record.device << 16) | ((m_record.video + 1) & 0xFFFF);
  for (int type : {kNodeVideoInput, kNodeNetworkCamera, kNodeScreenCapture}) {
    if (CSourceNode* node = m_owner.model->FindNode(type, id)) return node;
  }
  return nullptr;
}

bool CLocalViewItem::OpenWindow(bool hidden) {
  CConsoleModel* model = m_owner.model;
  if (!model) return false;
  m_ownPreview = false;
  if (!model->LaunchSourceAndWait(m_record.device, m_record.mediaSource, false, true)) return false;
  // The launch pumped messages: the input is looked up afterwards.
  CSourceNode* node = FindInput();
  if (!node) return false;

  bool switchSeen = false;
  CConsoleModel::GetNodeSource(node, &switchSeen, nullptr);
  if (m_owner.fastPreview && m_owner.fastPreview() && !switchSeen) {
    // A capture program that shows a preview of its own answers the request; one that does not
    // (tmvidcap) answers 0, and the local window opens instead.
    platform::DWORD_PTR answer = 0;
    const platform::HWND capture = model->GetCaptureWindow(m_record.device);
    if (capture && platform::SendMessageTimeout(capture, WM_TAMREL_START_PROFILE, 0, 0,
                                                platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG, kAskTimeoutMs,
                                                &answer) &&
        answer != 0) {
      m_ownPreview = true;
      return true;
    }
  }

  CFrameSource* source = m_owner.frameSource ? m_owner.frameSource(m_record.device) : nullptr;
  m_window = std::make_unique<CLocalDisplayDlg>(source, m_record.device, m_record.video);
  m_window->SetCaptionName(node->m_name);
  const int viewers = node->IsWebcast() ? model->CountViewers(m_record.device, m_record.video) : -1;
  m_window->SetViewerCount(viewers);
  m_window->onClosedByUser = [this] { ClosedByUser(); };
  const int type = node->Type();
  const int id = node->GetId();
  m_window->onOpenSettings = [this, type, id] {
    CSourceNode* input = m_owner.model ? m_owner.model->FindNode(type, id) : nullptr;
    if (input && m_owner.openSettings) m_owner.openSettings(input);
  };
  if (!m_window->Create(m_owner.window, hidden)) {
    m_window.reset();
    return false;
  }
  ShowViewers(viewers);
  return true;
}

void CLocalViewItem::PlaceWindow() {
  if (!m_window || !m_window->Widget()) return;
  if (HasPlace(m_record) && m_sizeFromSource) {
    // The size is the source's new frame size, not one the user gave the window: the window
    // takes the picture's own size at the stored place.
    m_sizeFromSource = false;
    m_window->Widget()->move(m_record.left, m_record.top);
    m_window->KeepOnScreen();
  } else if (HasPlace(m_record)) {
    m_window->Widget()->setGeometry(m_record.left, m_record.top, m_record.width, m_record.height);
    m_window->KeepSize();
    m_storedPlace = true;
    // A place stored on a bigger screen, or at its edge, is kept whole on this one; the record
    // keeps the user's own place unless the user moves or sizes the window.
    m_window->KeepOnScreen();
  } else {
    TakePlace();
  }
}

void CLocalViewItem::TakePlace() {
  if (!m_window || !m_window->Widget()) return;
  const QRect r = m_window->Widget()->geometry();
  m_record.left = r.left();
  m_record.top = r.top();
  m_record.width = r.width();
  m_record.height = r.height();
}

bool CLocalViewItem::LoadAndOpen(int id, bool hidden) {
  const auto record = LoadLocalViewRecord(id);
  if (!record) return false;
  m_id = id;
  m_record = *record;
  // A place on a screen that is gone (or far off the desktop) is not taken.
  if (!HasPlace(m_record) ||
      !IsPlaceOnDesktop(QRect(m_record.left, m_record.top, m_record.width, m_record.height), ScreenRects())) {
    ForgetPlace(m_record);
  }
  if (!m_record.open) return true;
  // A reopened window starts unpaused.
  m_record.paused = 0;
  if (!OpenWindow(hidden)) return false;
  PlaceWindow();
  return true;
}

bool CLocalViewItem::Open(int device, int mediaSource, int video) {
  const int id = AllocateLocalViewId();
  if (id == -1) return false;
  m_id = id;
  m_record.device = device;
  m_record.mediaSource = mediaSource;
  m_record.video = video;
  m_record.open = 1;
  return OpenWindow(false);
}

bool CLocalViewItem::Show(int mediaSource) {
  if (m_window) {
    if (QWidget* widget = m_window->Widget()) {
      widget->show();
      widget->raise();
      widget->activateWindow();
    }
    return true;
  }
  m_record.mediaSource = mediaSource;
  if (!OpenWindow(false)) return false;
  if (HasPlace(m_record) &&
      !IsPlaceOnDesktop(QRect(m_record.left, m_record.top, m_record.width, m_record.height), ScreenRects())) {
    ForgetPlace(m_record);
  }
  PlaceWindow();
  m_record.open = 1;
  return SaveToRegistry();
}

CLocalDisplayDlg* CLocalViewItem::Detach(bool byUser) {
  if (!m_storedPlace || m_window->PlacedByUser()) TakePlace();
  m_storedPlace = false;
  m_record.paused = m_window->Paused() ? 1 : 0;
  m_record.open = byUser ? 0 : 1;
  SaveToRegistry();
  m_window->DestroyWindow();
  return m_window.release();
}

void CLocalViewItem::Close(bool byUser) {
  if (m_window) delete Detach(byUser);
}

void CLocalViewItem::ClosedByUser() {
  if (!m_window) return;
  // Called from the window's own handler: the object goes once that handler has returned, or
  // with the queued call itself when the program ends before the call has run.
  std::shared_ptr<CLocalDisplayDlg> closed(Detach(true));
  QTimer::singleShot(0, qApp, [closed]() mutable { closed.reset(); });
}

void CLocalViewItem::UpdateSizeFromSource() {
  if (m_window || m_record.device < 0 || !m_owner.model) return;
  const platform::HWND capture = m_owner.model->GetCaptureWindow(m_record.device);
  if (!capture) return;
  platform::DWORD_PTR size = 0;
  if (!platform::SendMessageTimeout(capture, WM_CAPTURE_FRAME_SIZE, 0, static_cast<platform::LPARAM>(m_record.video),
                                    platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG, kAskTimeoutMs, &size)) {
    return;
  }
  const int width = static_cast<int>(size & 0xFFFF);
  const int height = static_cast<int>((size >> 16) & 0xFFFF);
  if (width <= 0 || height <= 0) return;
  if (m_record.left < 0) m_record.left = 0;
  if (m_record.top < 0) m_record.top = 0;
  m_record.width = width;
  m_record.height = height;
  m_sizeFromSource = true;
}

void CLocalViewItem::ShowViewers(int viewers) {
  if (!m_window) return;
  m_window->SetViewerCount(viewers);
  const CSourceNode* node = FindInput();
  if (node && m_owner.icon && m_window->Widget()) {
    m_window->Widget()->setWindowIcon(m_owner.icon(LocalViewIcon(node->Type(), viewers)));
  }
}

void CLocalViewItem::ShowDisplay(bool shown) {
  if (m_window) m_window->ShowDisplay(shown ? platform::SW_SHOW : platform::SW_HIDE);
}
