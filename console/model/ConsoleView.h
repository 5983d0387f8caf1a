#pragma once
// IConsoleView: what the console model needs of the main window's screen. The model keeps the
// node tree, the lists and the handlers; the window shows them. Every call comes on the main
// window's thread. Each operation has a default that does nothing, so a window (or a test)
// implements only what it shows.

#include <string>

#include "platform/base/Win32.h"
#include "platform/ui/UiConstants.h"
#include "sourcetree/SourceNode.h"

// The two tree views of the main window, by their display mode.
enum class ConsoleTree : int {
  Module = 0,  // control 1000: five groups with the sources and items below them
  Source = 2,  // control 1003: media sources, switchers, inputs and their items
};

class IConsoleView {
 public:
  virtual ~IConsoleView() = default;

  // A tree item was added for the node, appended below the item of parent (null: a root item),
  // showing the node's name and the image.
  virtual void OnTreeItemAdded(ConsoleTree /*tree*/, const CSourceNode* /*node*/, const CSourceNode* /*parent*/,
                               int /*image*/) {}
  // The node's item of that tree went away (its sub-items went first).
  virtual void OnTreeItemRemoved(ConsoleTree /*tree*/, const CSourceNode* /*node*/) {}
  // The node's items in both trees show a new image (normal and selected).
  virtual void OnItemImage(const CSourceNode* /*node*/, int /*image*/) {}
  // The node's caption (name, webcast mark, ...) may have changed in both trees.
  virtual void OnItemTextChanged(const CSourceNode* /*node*/) {}
  // Select and scroll into view the node's item in the tree that is showing.
  virtual void SelectNode(const CSourceNode* /*node*/) {}
  // The node is about to be deleted: forget every reference to it (selection, chooser lists,
  // menus open on it).
  virtual void ForgetNode(const CSourceNode* /*node*/) {}
  // The node selected in the tree that is showing, or null.
  virtual CSourceNode* SelectedNode() const { return nullptr; }
  // A new item needs its entry in the module tree (the window lays that tree out).
  virtual void AddModuleTreeItem(const CSourceNode* /*node*/) {}
  // The module tree's group captions (item counts) may have changed.
  virtual void RefreshCategoryCaptions() {}
  // A node's status flags changed (the window animates them; the tray and window icons).
  virtual void OnStatusFlagsChanged(const CSourceNode* /*node*/) {}
  // The main window's webcasting flag may have changed (any capture source webcast).
  virtual void OnWebcastingChanged(bool /*anyWebcast*/) {}

  // A remote viewer connected to an input whose warning sound is on.
  virtual void Beep() {}
  // A message box; returns IDOK, IDYES, IDNO or IDCANCEL. The default answers IDOK (IDYES for
  // the question boxes).
  virtual int MessageBox(const std::string& /*text*/, const std::string& /*caption*/, platform::UINT flags) {
    return (flags & 0x0F) == platform::MB_YESNO || (flags & 0x0F) == platform::MB_YESNOCANCEL ? platform::IDYES
                                                                                              : platform::IDOK;
  }
  // The wait cursor on or off (around a capture program's start).
  virtual void SetWaitCursor(bool /*on*/) {}
  // The splash window's status line during the start-up ("Starting %s").
  virtual void SetSplashStatus(const std::string& /*text*/) {}

  // The local display windows of device and input (counted from 0) show the viewer count (-1:
  // offline) and the main image list's icon.
  virtual void OnLocalViewViewers(int /*device*/, int /*inputIndex*/, int /*viewers*/, int /*icon*/) {}
  // The source was stopped: its local display window (device, input counted from 0) closes, as
  // when the user closes it.
  virtual void CloseLocalView(int /*device*/, int /*inputIndex*/) {}
  // A capture program reported a new frame size for its inputs: the local views refresh theirs.
  virtual void OnLocalViewSizeChanged(int /*device*/) {}

  // Pages of the neighbouring publishing code that the handlers ask for: the dynamic index
  // (after renames, webcasting switches, new profiles) and the source names' refresh.
  virtual void WriteDynamicIndex() {}
  // The web page address (shown in the window) must be rebuilt: the web server port changed.
  virtual void UpdateWebPageAddress() {}
  // The web server supervisor ended: what webcasts is switched off.
  virtual void OnWebServerEnded() {}
  // A web server supervisor announced itself, one the console did not hold before.
  virtual void OnWebServerStarted() {}
  // The ordered shut-down (reason 0, or 2 for the low-resource alarm) was asked for.
  virtual void RequestShutdown(int /*reason*/) {}
};
