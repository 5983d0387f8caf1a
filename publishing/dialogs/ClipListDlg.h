#pragma once
// "Video Clip Recordings" (template 258): the clips of the web root's clip folder with title,
// length, size, streams and first picture; View and Visit open the clip or the clip index in the
// browser through the web server's clip program; Delete removes a clip after confirmation;
// Create New Clip opens a Clip Recording Settings dialog, whose WM_CLIP_RECORDED fills the list
// again. Help posts WM_TAMREL_HELP (3) to the main window. Modal. GUI thread.

#include <functional>
#include <string>
#include <vector>

#include <QIcon>

#include "platform/ui/Dialog.h"
#include "publishing/ClipList.h"
#include "publishing/dialogs/OwnerDrawnRow.h"

class IClipRecordHost;

class CClipListDlg : public platform::Dialog {
 public:
  static constexpr platform::UINT kTemplateId = 258;
  static constexpr platform::WPARAM kHelpTopic = 3;
  enum Control : int {
    kClipList = 1138,
    kCreate = 1139,
    kVisit = 1140,
    kView = 1141,
    kDelete = 1048,
    kTitle = 1037,
    kFile = 1144,
    kSize = 1093,
    kPreview = 1102,
    kHelp = 1009,
  };
  static constexpr int kVideoImage = 4;
  static constexpr int kAudioImage = 8;
  static constexpr char kDeleteCaption[] = "Delete Video Clip";

  // mainWindow: the parent, the owner of recording dialogs and the receiver of help requests.
  // icon: handed to the recording dialogs. Reads "Clip Dir".
  CClipListDlg(platform::Wnd* mainWindow, IClipRecordHost& host, QIcon icon, int port, std::string installFolder);

  // The main window's tree images by index (4 video input, 8 audio); may be left unset.
  void SetImageList(std::function<QIcon(int index)> images) { m_images = std::move(images); }

  const std::vector<ClipItem>& Items() const { return m_items; }
  const ClipFolders& Folders() const { return m_folders; }
  // What a row shows: the video and audio images of the clip's streams, then its title from 41
  // pixels in.
  OwnerDrawnRow ItemRow(int index) const;

 protected:
  platform::BOOL OnInitDialog() override;
  // Both hand the recording dialogs opened from the list back to the main window.
  void OnOK() override;
  void OnCancel() override;

 private:
  void ReturnRecordingDialogs();
  void OnSelectionChange();
  void OnCreate();
  void OnVisit();
  void OnView();
  void OnDelete();
  void OnHelp();
  platform::LRESULT OnHelpKey(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnClipRecorded(platform::WPARAM, platform::LPARAM);

  void FillList();
  void ShowSelection();
  int SelectedRow() const;
  std::string ClipPath(const ClipItem& item) const;

  platform::Wnd* m_mainWindow;
  IClipRecordHost& m_host;
  QIcon m_icon;
  int m_port;
  std::string m_installFolder;
  ClipFolders m_folders;
  std::function<QIcon(int)> m_images;
  std::vector<ClipItem> m_items;  // in list order
};
