/*
 * Loads and drops the main window's pictures as one set, and hands the attached buttons their
 * bitmap numbers. Reload and Release can alternate any number of times; AttachButtons has to come
 * first for the buttons to follow, as it only stores the pointers.
 */
#include "console/controls/MainWindowResources.h"

#include "common/ProductRegistry.h"
#include "platform/ui/Resources.h"

bool MainWindowResources::ReadLimitResources(const std::function<std::string(const char*)>& readRoot) {
  // A given reader decides alone; the product key is read only without one.
  if (readRoot) return !readRoot("Limit Resources").empty();
  char value[kProductStringMax];
  return ReadProductString("", "Limit Resources", "", value, sizeof value) && value[0] != '\0';
}

std::pair<platform::UINT, platform::UINT> MainWindowResources::LogoBitmaps(int appearanceIndex) {
  switch (appearanceIndex) {
    case 2:
      return {285, 284};
    case 3:
      return {288, 286};
    default:
      return {233, 234};
  }
}

void MainWindowResources::AttachButtons(CSchemeBitmapButton* logo, CSchemeBitmapButton* close,
                                        CSchemeBitmapButton* minimise, CSchemeBitmapButton* help) {
  m_logo = logo;
  m_close = close;
  m_minimise = minimise;
  m_help = help;
}

void MainWindowResources::Reload(int appearanceIndex) {
  m_small = ImageList::FromResource(130, 16, 0xBF00BF);
  m_large = ImageList::FromResource(140, 32, 0xFF00FF);
  m_panel = ImageList::FromResource(183, 16, 0xFF00FF);
  m_skin.Load(221);
  const auto logo = LogoBitmaps(appearanceIndex);
  // The appearance index affects the logo only; the other pictures have fixed numbers.
  if (m_logo) m_logo->LoadBitmaps(logo.first, logo.second);
  if (m_help) m_help->LoadBitmaps(226, 227);
  if (m_minimise) m_minimise->LoadBitmaps(224, 225);
  if (m_close) m_close->LoadBitmaps(222, 223);
  for (std::size_t i = 0; i < m_stateIcons.size(); ++i) m_stateIcons[i] = platform::LoadIcon(520 + static_cast<platform::UINT>(i));
  for (std::size_t i = 0; i < m_messagesIcons.size(); ++i)
    m_messagesIcons[i] = platform::LoadIcon(212 + static_cast<platform::UINT>(i));
  m_released = false;
}

void MainWindowResources::Release() {
  // The list objects stay in place and are only emptied, so a pointer to one remains valid while
  // its Pixmap returns null. CellSize falls back to 16, for the large list too, until the next
  // Reload.
  m_small = ImageList();
  m_large = ImageList();
  m_panel = ImageList();
  m_skin.Release();
  if (m_logo) m_logo->LoadBitmaps(233);
  if (m_help) m_help->LoadBitmaps(226);
  if (m_minimise) m_minimise->LoadBitmaps(224);
  if (m_close) m_close->LoadBitmaps(222);
  m_stateIcons.fill(QIcon());
  m_messagesIcons.fill(QIcon());
  m_released = true;
}

QIcon MainWindowResources::StateIcon(int index) const {
  // The range check covers bad indexes only; after Release a valid index also gives a null icon.
  return index >= 0 && index < 4 ? m_stateIcons[static_cast<std::size_t>(index)] : QIcon();
}

QIcon MainWindowResources::MessagesIcon(int index) const {
  return index >= 0 && index < 3 ? m_messagesIcons[static_cast<std::size_t>(index)] : QIcon();
}
