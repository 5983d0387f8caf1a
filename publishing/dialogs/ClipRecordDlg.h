#pragma once
// "Clip Recording Settings" (template 215): the user picks a source, a length, a frame rate, a
// title and a file name and presses Record; the dialog runs one recording job (CClipRecorderJob)
// with the elapsed time in its progress bar, Stop ends it early, and once the clip is in place
// it posts WM_CLIP_RECORDED to its notify window (the clip list) and closes. Modeless: it is
// made with new, Create shows it, and it deletes itself when its window is gone. Help posts
// WM_TAMREL_HELP (3) to the main window. GUI thread.

#include <string>
#include <vector>

#include <QIcon>

#include "platform/ui/Dialog.h"
#include "publishing/ClipRecorderJob.h"

class CSourceNode;

// What the dialog needs of the main window.
class IClipRecordHost {
 public:
  virtual ~IClipRecordHost() = default;
  // The media-source nodes of the source tree, in tree order.
  virtual std::vector<const CSourceNode*> MediaSources() const = 0;
  // The tree's selected node, or null.
  virtual const CSourceNode* SelectedNode() const = 0;
  // Makes sure the capture program of the node's source runs.
  virtual void LaunchSourceForNode(const CSourceNode* node) = 0;
  // 0 when the node may be started, 1 when it or a parent is disabled.
  virtual int CheckStartSource(const CSourceNode* node) = 0;
};

// Posted to the notify window when a clip has been moved into place (WM_APP + 200).
inline constexpr platform::UINT WM_CLIP_RECORDED = 0x80C8;

class CClipRecordDlg : public platform::Dialog {
 public:
  static constexpr platform::UINT kTemplateId = 215;
  static constexpr platform::WPARAM kHelpTopic = 3;
  static constexpr platform::UINT_PTR kProgressTimer = 1345;
  enum Control : int {
    kTitle = 1095,
    kFileName = 1097,
    kLength = 1093,
    kRecordVideo = 1158,
    kSource = 1130,
    kFrameRate = 1094,
    kRecordAudio = 1039,
    kAudioSource = 1171,
    kProgress = 1148,
    kHelp = 1009,
  };
  enum class Controls { Idle, Recording, Stopping };

  static constexpr char kSettingCaption[] = "Invalid Clip Setting";
  static constexpr char kLengthText[] = "The clip length is too large";
  static constexpr char kFrameRateText[] = "The frame rate must be 1-30 frames per second.";
  static constexpr char kNameText[] = "The clip file name is too long.";
  static constexpr char kErrorCaption[] = "Tamrel Error";
  static constexpr char kLockedText[] = "A clip named '%s' is already being recorded.";
  static constexpr char kStartFailedText[] = "Unable to start clip record";
  static constexpr char kOverwriteCaption[] = "Overwrite Video Clip";
  static constexpr char kOverwriteText[] = "This clip already exists.  Should the existing clip be overwritten?";

  // mainWindow: the owner and the receiver of help requests; notifyWindow: the clip list.
  CClipRecordDlg(platform::Wnd* mainWindow, platform::HWND notifyWindow, QIcon icon, IClipRecordHost& host,
                 std::string installFolder);
  ~CClipRecordDlg() override;

  Controls ControlState() const { return m_controls; }

 protected:
  platform::BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void PostNcDestroy() override;

 private:
  void OnLengthChange();
  void OnFrameRateChange();
  void OnFileNameChange();
  void OnAudioClicked();
  void OnVideoClicked();
  void OnHelp();
  platform::LRESULT OnHelpKey(platform::WPARAM, platform::LPARAM);
  void OnTimer(platform::UINT_PTR id);

  void SetControls(Controls state);
  void ShowElapsed();
  void Refuse(const char* text, int focus);

  platform::Wnd* m_mainWindow;
  platform::HWND m_notifyWindow;
  QIcon m_icon;
  IClipRecordHost& m_host;
  std::string m_installFolder;
  std::vector<const CSourceNode*> m_sources;  // the Source box's entries
  Controls m_controls = Controls::Idle;
  CClipRecorderJob m_job;
  std::string m_clipName;
  int m_lengthSeconds = 0;
  long long m_startTime = 0;
};
