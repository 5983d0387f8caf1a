#pragma once
// The two snapshot dialogs: CFtpSnapshotDlg ("Tamrel FTP Upload", template 161) and
// CSnapshotDlg ("Local Snapshot", template 162), over one implementation that differs only by
// the boxes each template has. And the editing of a job through them.
//
// GUI thread.

#include <functional>
#include <string>

#include "console/recording/RecordingRecord.h"
#include "console/recording/SnapshotSettings.h"
#include "platform/ui/Dialog.h"

class CSnapshotSettingsDlg : public platform::Dialog {
 public:
  // The job's values are shown on start and taken back on OK.
  CSnapshotSettingsDlg(bool local, platform::Wnd* parent);

  RecordingRecord m_job;
  // Help (button 1009): posts the help topic to the main window (WM_TAMREL_HELP(7, 0)).
  std::function<void()> onHelp;
  // The folder chooser of "Browse..." (the shell's by default); empty keeps the box.
  std::function<std::string(const std::string& current)> chooseFolder;

  bool Local() const { return m_local; }
  SnapshotBoxes ReadBoxes() const;

 protected:
  platform::BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  platform::LRESULT OnHelpKey(platform::WPARAM, platform::LPARAM);
  void UpdateOk();
  void Browse();

  bool m_local;
};

class CFtpSnapshotDlg : public CSnapshotSettingsDlg {
 public:
  static constexpr int kTemplate = 161;
  explicit CFtpSnapshotDlg(platform::Wnd* parent = nullptr) : CSnapshotSettingsDlg(false, parent) {}
};

class CSnapshotDlg : public CSnapshotSettingsDlg {
 public:
  static constexpr int kTemplate = 162;
  explicit CSnapshotDlg(platform::Wnd* parent = nullptr) : CSnapshotSettingsDlg(true, parent) {}
};

// Edits a job through its dialog and stores it. isNew: the job takes the defaults first (a local
// job the folder "<install>/recording/"), and after OK an id (RID << 16 | device), the device
// and the input. False on Cancel, when no id can be allocated, or when the record is not written.
struct SnapshotJob {
  int id = -1;
  int device = -1;
  RecordingRecord record;
};
bool EditSnapshotJob(platform::Wnd* owner, bool local, bool isNew, int device, int video, const std::string& installDir,
                     SnapshotJob& job, const std::function<void(CSnapshotSettingsDlg&)>& prepare = nullptr);
