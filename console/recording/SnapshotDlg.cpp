/*
 * Shows a snapshot job in a modal dialog, checks what was typed and stores the result.
 * EditSnapshotJob puts the record into m_job before DoModal; OnInitDialog fills the boxes from it,
 * and OnOK writes them back once the checks pass. After that EditSnapshotJob gives a new job its
 * id and saves the record. One m_local flag picks the template, the boxes and the rules, and the
 * rules themselves come from the functions on SnapshotBoxes.
 */
#include "console/recording/SnapshotDlg.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "platform/bus/Messages.h"
#include "platform/ui/MessageBox.h"

namespace {

using namespace SnapshotControl;

// The boxes whose edits refresh the OK button. The password is not among them because it may stay
// empty and FtpBoxesFilled does not look at it.
constexpr int kFtpBoxes[] = {kHost, kUser, kDirectory, kFileName, kCount, kInterval, kCompression};
constexpr int kLocalBoxes[] = {kDirectory, kInterval, kCount, kCompression, kFileName};

}  // namespace

CSnapshotSettingsDlg::CSnapshotSettingsDlg(bool local, platform::Wnd* parent)
    : Dialog(local ? CSnapshotDlg::kTemplate : CFtpSnapshotDlg::kTemplate, parent), m_local(local) {
  // Only a starting value: EditSnapshotJob replaces m_job before the dialog is shown.
  m_job = local ? RecordingRecord::NewLocal("") : RecordingRecord::NewFtp();
  // F1 asks for the same topic as the Help button.
  Map(this).Message(platform::WM_HELP, &CSnapshotSettingsDlg::OnHelpKey);
}

platform::LRESULT CSnapshotSettingsDlg::OnHelpKey(platform::WPARAM, platform::LPARAM) {
  if (onHelp) onHelp();
  return TRUE;
}

SnapshotBoxes CSnapshotSettingsDlg::ReadBoxes() const {
  SnapshotBoxes b;
  // The local template keeps its folder in the kDirectory control, but the record holds it as
  // host, so it is read into b.host. The FTP-only members then keep their defaults.
  b.host = GetDlgItemText(m_local ? kDirectory : kHost);
  if (!m_local) {
    b.user = GetDlgItemText(kUser);
    b.password = GetDlgItemText(kPassword);
    b.directory = GetDlgItemText(kDirectory);
    b.useRename = IsDlgButtonChecked(kUseRename) == platform::BST_CHECKED;
  }
  b.fileName = GetDlgItemText(kFileName);
  b.count = GetDlgItemText(kCount);
  b.interval = GetDlgItemText(kInterval);
  b.compression = GetDlgItemText(kCompression);
  b.playSound = IsDlgButtonChecked(m_local ? kLocalPlaySound : kFtpPlaySound) == platform::BST_CHECKED;
  return b;
}

platform::BOOL CSnapshotSettingsDlg::OnInitDialog() {
  const SnapshotBoxes b = BoxesOf(m_job);
  SetDlgItemText(m_local ? kDirectory : kHost, b.host);
  if (!m_local) {
    SetDlgItemText(kUser, b.user);
    SetDlgItemText(kPassword, b.password);
    SetDlgItemText(kDirectory, b.directory);
    CheckDlgButton(kUseRename, b.useRename ? platform::BST_CHECKED : platform::BST_UNCHECKED);
  }
  SetDlgItemText(kFileName, b.fileName);
  SetDlgItemText(kCount, b.count);
  SetDlgItemText(kInterval, b.interval);
  SetDlgItemText(kCompression, b.compression);
  CheckDlgButton(m_local ? kLocalPlaySound : kFtpPlaySound, b.playSound ? platform::BST_CHECKED : platform::BST_UNCHECKED);

  // The number boxes take digits only.
  for (int id : {kCount, kInterval, kCompression}) {
    if (auto* edit = GetDlgItemAs<QLineEdit>(id)) {
      // The edit is the validator's parent and deletes it. The pattern also accepts an empty box,
      // which UpdateOk handles by disabling OK; ranges are checked only in OnOK.
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    }
  }
  auto boxes = m_local ? std::span<const int>(kLocalBoxes) : std::span<const int>(kFtpBoxes);
  for (int id : boxes) {
    if (auto* edit = GetDlgItemAs<QLineEdit>(id)) {
      QObject::connect(edit, &QLineEdit::textChanged, Widget(), [this](const QString&) { UpdateOk(); });
    }
  }
  if (auto* help = GetDlgItemAs<QPushButton>(kHelp)) {
    QObject::connect(help, &QPushButton::clicked, Widget(), [this] {
      if (onHelp) onHelp();
    });
  }
  if (auto* browse = GetDlgItemAs<QPushButton>(kBrowse)) {
    QObject::connect(browse, &QPushButton::clicked, Widget(), [this] { Browse(); });
  }
  // The boxes were filled before their signals were connected, so the button's first state has to
  // be set here.
  UpdateOk();
  return TRUE;
}

void CSnapshotSettingsDlg::UpdateOk() {
  const SnapshotBoxes b = ReadBoxes();
  EnableDlgItem(platform::IDOK, m_local ? LocalBoxesFilled(b) : FtpBoxesFilled(b));
}

void CSnapshotSettingsDlg::Browse() {
  const std::string current = GetDlgItemText(kDirectory);
  std::string chosen;
  if (chooseFolder) {
    chosen = chooseFolder(current);
  } else {
    chosen = QFileDialog::getExistingDirectory(Widget(), SnapshotText::kBrowseTitle, QString::fromStdString(current))
                 .toStdString();
  }
  // An empty result means the chooser was cancelled, and the box keeps its text. Setting the text
  // fires textChanged, which updates the OK button.
  if (!chosen.empty()) SetDlgItemText(kDirectory, chosen);
}

// A failed check shows its message, moves the focus to the box at fault and leaves the dialog open
// with m_job unchanged.
void CSnapshotSettingsDlg::OnOK() {
  const SnapshotBoxes b = ReadBoxes();
  const SnapshotCheck check = m_local ? CheckLocalBoxes(b) : CheckFtpBoxes(b);
  if (!check.ok) {
    platform::MessageBox(this, check.message, m_local ? SnapshotText::kLocalCaption : SnapshotText::kFtpCaption,
                         platform::MB_OK | platform::MB_ICONINFORMATION);
    GotoDlgCtrl(check.focus);
    return;
  }
  bool second = false;
  // A name without the ending gets ".jpg" without a question. Only a typed ending needs an answer:
  // for "shot.jpg", Yes stores "shot.jpg.jpg" and No stores "shot.jpg".
  if (EndsWithJpg(b.fileName)) {
    second = platform::MessageBox(this, SnapshotText::kSecondJpg, SnapshotText::kQuestionCaption,
                                  platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
  }
  if (m_local) {
    ApplyLocalBoxes(b, second, m_job);
  } else {
    ApplyFtpBoxes(b, second, m_job);
  }
  EndDialog(platform::IDOK);
}

bool EditSnapshotJob(platform::Wnd* owner, bool local, bool isNew, int device, int video, const std::string& installDir,
                     SnapshotJob& job, const std::function<void(CSnapshotSettingsDlg&)>& prepare) {
  if (isNew) {
    job.record = local ? RecordingRecord::NewLocal(installDir + "/recording/") : RecordingRecord::NewFtp();
  }
  CSnapshotSettingsDlg dlg(local, owner);
  // Must come before DoModal, since OnInitDialog reads m_job; prepare runs after it and so can
  // still change the job or set the callbacks.
  dlg.m_job = job.record;
  if (prepare) prepare(dlg);
  if (dlg.DoModal() != platform::IDOK) return false;
  if (isNew) {
    // The RID is taken only after OK, so a cancelled dialog does not use one up.
    const int rid = AllocateRecordingRid();
    if (rid == -1) return false;
    job.id = MakeRecordingId(rid, device);
    job.device = device;
  }
  RecordingRecord edited = dlg.m_job;
  edited.local = local;
  // An existing job keeps the input from its record; the video argument counts only for a new one.
  if (isNew) edited.video = video;
  job.record = edited;
  return SaveRecordingRecord(job.id, job.record);
}
