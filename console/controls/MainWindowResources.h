#pragma once
// The pictures the main window holds: its three image lists, the skin, the small state icons,
// the Messages icons and the bitmaps of the logo and caption buttons. In the "Limit Resources"
// mode the window gives them up while it sits in the tray (Release) and loads them again when it
// comes back (Reload); the trees, menus and the window icon that depend on them are the window's
// own to rebuild. GUI thread.

#include <array>
#include <functional>
#include <string>
#include <utility>

#include <QIcon>

#include "console/controls/ColorScheme.h"
#include "console/controls/ImageList.h"
#include "console/controls/SchemeBitmapButton.h"

class MainWindowResources {
 public:
  // The root value "Limit Resources" is present and not empty. Without a reader, the product key.
  static bool ReadLimitResources(const std::function<std::string(const char* valueName)>& readRoot = {});
  // The logo's normal and pressed bitmaps for an appearance index: 233 / 234, or 285 / 284 for
  // index 2, or 288 / 286 for index 3.
  static std::pair<platform::UINT, platform::UINT> LogoBitmaps(int appearanceIndex);

  // The buttons whose bitmaps follow Release and Reload (any may be null); they must outlive
  // this object or be attached again.
  void AttachButtons(CSchemeBitmapButton* logo, CSchemeBitmapButton* close, CSchemeBitmapButton* minimise,
                     CSchemeBitmapButton* help);

  // Loads everything: the image lists 130 (16 x 16, mask 0xBF00BF), 140 (32 x 32) and 183
  // (16 x 16, both mask 0xFF00FF), the skin 221, the state icons 520-523, the Messages icons
  // 212-214; the logo's bitmaps by the appearance index and the caption buttons' 222/223,
  // 224/225, 226/227 (recoloured).
  void Reload(int appearanceIndex);
  // Drops the lists, the skin and the icons; the logo and caption buttons keep only their normal
  // bitmap (233, 222, 224, 226) for every state.
  void Release();
  bool IsReleased() const { return m_released; }

  const ImageList& SmallImages() const { return m_small; }   // 130: the trees and menus
  const ImageList& LargeImages() const { return m_large; }   // 140
  const ImageList& PanelImages() const { return m_panel; }   // 183: the panel column
  const CSchemeBitmap& Skin() const { return m_skin; }
  // The small window icon of a status index (0 none, 1 viewed, 2 motion, 3 capturing).
  QIcon StateIcon(int index) const;
  // The Messages icon: 0 normal (212), 1 waiting (213), 2 blink (214).
  QIcon MessagesIcon(int index) const;

 private:
  ImageList m_small, m_large, m_panel;
  CSchemeBitmap m_skin;
  std::array<QIcon, 4> m_stateIcons;
  std::array<QIcon, 3> m_messagesIcons;
  CSchemeBitmapButton* m_logo = nullptr;
  CSchemeBitmapButton* m_close = nullptr;
  CSchemeBitmapButton* m_minimise = nullptr;
  CSchemeBitmapButton* m_help = nullptr;
  bool m_released = true;
};
