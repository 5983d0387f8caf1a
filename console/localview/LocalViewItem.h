#pragma once
// CLocalViewItem: one local view of the main window: a Local Display window on one capture
// input with its stored place, kept under "<product key>\Manager\LocalViews" (LocalViewRecord).
// Views whose window was open when the program ended are opened again at the next start; a view
// whose window the user closed keeps its record and is shown again by the next "Preview Video"
// for its source.
//
// Main window's thread only. Opening starts the source's capture program and waits for it,
// pumping messages.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QIcon>
#include <QRect>

#include "console/localview/LocalDisplayDlg.h"
#include "console/localview/LocalViewRecord.h"

class CConsoleModel;
class CFrameSource;
class CSourceNode;
namespace platform {
class Wnd;
}

// What a local view needs of the main window.
struct LocalViewOwner {
  CConsoleModel* model = nullptr;
  platform::Wnd* window = nullptr;                         // parent of the display windows
  std::function<CFrameSource*(int device)> frameSource;    // the device's frame source, or null
  std::function<QIcon(int image)> icon;                    // a picture of the trees' image list
  std::function<bool()> fastPreview;                       // "Fast Preview" is on
  std::function<void(CSourceNode* node)> openSettings;     // the source's Video Settings
};

// The decimal value names under "Manager\LocalViews" (the key is created when missing).
std::vector<int> StoredLocalViewIds();

class CLocalViewItem {
 public:
  explicit CLocalViewItem(const LocalViewOwner& owner);
  // An open window is closed as at shut-down: the view opens again at the next start.
  ~CLocalViewItem();
  CLocalViewItem(const CLocalViewItem&) = delete;
  CLocalViewItem& operator=(const CLocalViewItem&) = delete;

  // The start-up's restore: reads the record; a view that was open is opened again (hidden when
  // the program starts in the tray) at its stored place. False when the record cannot be read
  // or the window cannot be opened.
  bool LoadAndOpen(int id, bool hidden);
  // "Preview Video" for a source without a view: a new id, then the window.
  bool Open(int device, int mediaSource, int video);
  // "Preview Video" again: an open window comes to the front; a closed one opens at its place.
  bool Show(int mediaSource);
  // Closes the window and stores the view; byUser false keeps it to be opened at the next start.
  void Close(bool byUser);
  // For a closed view: the source's present frame size becomes the stored size.
  void UpdateSizeFromSource();
  bool SaveToRegistry() const;

  // Viewer count (-1 not webcasting) into the caption and the small icon.
  void ShowViewers(int viewers);
  // The main window goes to the tray (hidden) or comes back.
  void ShowDisplay(bool shown);

  int Id() const { return m_id; }
  int Device() const { return m_record.device; }
  int Video() const { return m_record.video; }
  int MediaSource() const { return m_record.mediaSource; }
  const LocalViewRecord& Record() const { return m_record; }
  CLocalDisplayDlg* Window() const { return m_window.get(); }
  // The source's own preview was asked for instead of a window ("Fast Preview").
  bool OwnPreview() const { return m_ownPreview; }

 private:
  // Starts the capture program, finds the input and opens the window (or the capture program's
  // own preview).
  bool OpenWindow(bool hidden);
  CSourceNode* FindInput() const;
  void PlaceWindow();
  void TakePlace();
  // Stores the view with the window's place and pause and destroys the window; the caller
  // deletes the object.
  CLocalDisplayDlg* Detach(bool byUser);
  // The window's close box, OK or Cancel.
  void ClosedByUser();

  LocalViewOwner m_owner;
  int m_id = -1;
  LocalViewRecord m_record;
  std::unique_ptr<CLocalDisplayDlg> m_window;
  bool m_ownPreview = false;
  bool m_storedPlace = false;     // the open window was placed from the record
  bool m_sizeFromSource = false;  // the record's size is the source's frame size
};
