/*
 * Lets the user set up one detection profile on three pages that share a single m_values. DoModal
 * fills it for a new or an existing profile before the sheet is shown. The general and log pages
 * copy it into their controls in OnInitDialog and write back in OnKillActive, once their fields
 * have passed the checks. Only OnOK passes the result to SaveProfileSetup. For the region editor a
 * worker thread takes the picture while a local event loop keeps messages flowing.
 */
#include "motiondetect/ui/ProfileSetupDlg.h"

#include <cstdio>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <QWidget>

#include "common/InstallPaths.h"
#include "common/qt/DibToBitmap.h"
#include "motiondetect/CaptureStill.h"
#include "motiondetect/MotDetGlobals.h"
#include "motiondetect/ui/LoadFormatted.h"
#include "motiondetect/ui/RegionDlg.h"
#include "motiondetect/ui/ResponsePage.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QueuedCall.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StringTable.h"

using namespace platform;

namespace {


// An integer field: its value when it holds one within [low, high].
bool ReadField(const Dialog& page, int id, int low, int high, int& value) {
  // Both limits are allowed values. On failure value is left untouched, so the caller can complain
  // and return without having stored anything.
  BOOL translated = FALSE;
  const int number = static_cast<int>(page.GetDlgItemInt(id, &translated, true));
  if (!translated || number < low || number > high) return false;
  value = number;
  return true;
}

}  // namespace

// ---- General --------------------------------------------------------------------------------------

CGeneralPage::CGeneralPage(ProfileSetupValues& values, const int& profileId)
    : CExtPropPage(106, values), m_profileId(profileId) {
  Map(this).Notify(1058, EN_CHANGE, &CGeneralPage::OnNameChange).Command(1059, &CGeneralPage::OnRegion);
}

BOOL CGeneralPage::OnInitDialog() {
  CExtPropPage::OnInitDialog();
  if (auto* name = GetDlgItemAs<QLineEdit>(1058)) name->setMaxLength(static_cast<int>(kMaxProfileNameLength));
  SetDlgItemText(1058, m_values.profile.name);
  SetDlgItemInt(1050, static_cast<UINT>(m_values.profile.delay));
  if (auto* slider = GetDlgItemAs<QSlider>(1018)) {
    // The range must come before the value: a QSlider starts with 0 to 99 and cuts a larger value
    // down to fit.
    slider->setRange(0, kSliderMax);
    slider->setPageStep(100);
    slider->setValue(m_values.profile.slider);
  }
  return TRUE;
}

void CGeneralPage::OnNameChange() {
  if (auto* sheet = dynamic_cast<CProfileSetupDlg*>(GetParentSheet())) sheet->UpdateTitle(GetDlgItemText(1058));
}

// Everything is checked before the first assignment to m_values, so a rejected name or delay
// leaves the earlier values whole.
bool CGeneralPage::SaveFields() {
  const std::string name = GetDlgItemText(1058);
  if (name.empty()) {
    Complain(LoadString(2015), 1058);
    return false;
  }
  // A name left as it was loaded skips the clash test, so an existing profile can be saved under
  // its own name.
  if (name != m_values.loadedName) {
    switch (FindNameClash(name, m_profileId)) {
      case NameClash::Logs:
        Complain(LoadFormatted(2060, name), 1058);
        return false;
      case NameClash::Profile:
        Complain(LoadFormatted(2016, name), 1058);
        return false;
      case NameClash::None:
        break;
    }
  }
  int delay = 0;
  if (!ReadField(*this, 1050, 0, kDelayMax, delay)) {
    Complain(LoadString(2017), 1050);
    return false;
  }
  m_values.profile.name = name;
  m_values.profile.delay = delay;
  if (auto* slider = GetDlgItemAs<QSlider>(1018)) m_values.profile.slider = slider->value();
  return true;
}

// The condition is read as (!m_checking || SaveFields()). With checking off, the page can be left
// without being validated or stored.
BOOL CGeneralPage::OnKillActive() { return !m_checking || SaveFields() ? TRUE : FALSE; }

void CGeneralPage::OnRegion() {
  // The local event loop below still handles messages, so this command could arrive again during a
  // capture; the flag turns it away.
  if (m_capturing) return;
  m_capturing = true;
  // "Temporary Dir" is read here: the settings store is this thread's.
  const std::string fallback = InstallPaths::Join(g_installDir, "temp");
  const std::string temporary = g_productSettings.GetStringDefault("", "Temporary Dir", fallback.c_str());
  const int device = m_values.device;
  // One less than the stored number, but never below zero: 3 becomes 2, while 1 and 0 both become
  // 0.
  const int input = std::max(m_values.input - 1, 0);
  // The still can take many seconds: a worker takes it while this window and the main program's
  // commands go on.
  auto result = std::make_shared<StillResult>();
  QEventLoop loop;
  // Becomes null when the loop is destroyed, so a call that arrives late does not touch a dead
  // object.
  QPointer<QEventLoop> guard(&loop);
  std::thread worker([result, device, input, temporary, guard] {
    *result = CaptureStill(device, input, temporary);
    // The quit is handed to the application object instead of being called directly from the
    // worker. A quit() made before exec() has begun would have no effect, and the loop would then
    // not end.
    platform::PostCall(QCoreApplication::instance(), [guard] {
      if (guard) guard->quit();
    });
  });
  EnableWindow(false);
  loop.exec();
  // Joined before result is read, so the worker has finished with it; a std::thread destroyed
  // while still joinable would also end the program.
  worker.join();
  EnableWindow(true);
  m_capturing = false;
  switch (result->status) {
    case StillStatus::NotConnected:
      MessageBox(this, LoadString(2009), LoadString(2010), MB_OK | MB_ICONSTOP);
      return;
    case StillStatus::NoFrame:
      MessageBox(this, LoadString(2011), LoadString(2012), MB_OK | MB_ICONSTOP);
      return;
    // Ends without a message, as does a picture that cannot be converted below.
    case StillStatus::ReadFailed:
      return;
    case StillStatus::Ok:
      break;
  }
  const QImage still = DibToBitmap(result->dib);
  if (still.isNull()) return;
  CRegionDlg region(this);
  region.SetPicture(still);
  // The warning about too few cells speaks of the sensitivity the user has set on this page.
  const auto* slider = GetDlgItemAs<QSlider>(1018);
  region.SetSensitivity(slider != nullptr ? slider->value() : m_values.profile.slider);
  // The editor starts from the mask already in m_values, so an earlier edit in this same dialog is
  // carried on.
  region.SetMask(m_values.profile.mask);
  if (region.DoModal() == IDOK) {
    // Kept only when the setup dialog itself ends with OK.
    m_values.profile.mask = region.Mask();
    m_values.regionEdited = true;
  }
}

// ---- Local Logs ------------------------------------------------------------------------------------

BOOL CLogLimitsPage::OnInitDialog() {
  CExtPropPage::OnInitDialog();
  const MotDetProfile& p = m_values.profile;
  SetDlgItemInt(1015, static_cast<UINT>(p.frameRate));
  SetDlgItemInt(1017, static_cast<UINT>(p.clipLength));
  SetDlgItemInt(1051, static_cast<UINT>(p.logAgeDays));
  SetDlgItemInt(1052, static_cast<UINT>(p.logSizeMb));
  // The boxes are not in number order: 1077, 1079 and 1078 stand for levels 0, 1 and 2.
  // OnKillActive reads them back in the same order, and the two must stay in step.
  CheckDlgButton(1077, p.logLevels[0] ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(1079, p.logLevels[1] ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(1078, p.logLevels[2] ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

BOOL CLogLimitsPage::OnKillActive() {
  if (!m_checking) return TRUE;
  MotDetProfile& p = m_values.profile;
  // The four numbers are read into locals first. If the clip length is rejected, the age, size and
  // rate already read are not stored either.
  int age = 0, size = 0, rate = 0, clip = 0;
  if (!ReadField(*this, 1051, kLogAgeMin, kLogAgeMax, age)) {
    Complain(LoadString(2021), 1051);
    return FALSE;
  }
  if (!ReadField(*this, 1052, kLogSizeMin, kLogSizeMax, size)) {
    Complain(LoadString(2022), 1052);
    return FALSE;
  }
  if (!ReadField(*this, 1015, 0, kFrameRateMax, rate)) {
    Complain(LoadString(2006), 1015);
    return FALSE;
  }
  if (!ReadField(*this, 1017, 0, kClipLengthMax, clip)) {
    Complain(LoadString(2068), 1017);
    return FALSE;
  }
  p.logAgeDays = age;
  p.logSizeMb = size;
  p.frameRate = rate;
  p.clipLength = clip;
  p.logLevels = {IsDlgButtonChecked(1077) == BST_CHECKED, IsDlgButtonChecked(1079) == BST_CHECKED,
                 IsDlgButtonChecked(1078) == BST_CHECKED};
  return TRUE;
}

// ---- The sheet --------------------------------------------------------------------------------------

CProfileSetupDlg::CProfileSetupDlg(Wnd* parent) : PropertySheet("Detection Profile Setup", parent) {
  // The pages are built before DoModal knows the profile, so they are given m_values and the id by
  // reference. DoModal later assigns into the same m_values object, which keeps those references
  // good.
  m_general = std::make_unique<CGeneralPage>(m_values, m_profileId);
  m_responses = std::make_unique<CResponsePage>(m_values);
  m_logs = std::make_unique<CLogLimitsPage>(m_values);
  AddPage(m_general.get());
  AddPage(m_responses.get());
  AddPage(m_logs.get());
  Map(this).Command(IDOK, &CProfileSetupDlg::OnOK).Command(IDCANCEL, &CProfileSetupDlg::OnCancel).Message(WM_HELP, &CProfileSetupDlg::OnHelp);
}

CProfileSetupDlg::~CProfileSetupDlg() = default;

INT_PTR CProfileSetupDlg::DoModal() {
  if (m_newProfile) {
    m_profileId = AllocateProfileId();
    // No id could be had: the dialog is not shown, and the caller sees an ordinary cancel.
    if (m_profileId <= 0) return IDCANCEL;
    m_values = NewProfileSetup();
    if (m_presetGiven) {
      m_values.device = m_presetDevice;
      m_values.input = m_presetInput;
    }
    // Set after NewProfileSetup has replaced the whole of m_values, which would otherwise
    // overwrite the proposed name.
    m_values.profile.name = ProposeProfileName(m_profileId);
  } else {
    m_values = LoadProfileSetup(m_profileId);
  }
  return PropertySheet::DoModal();
}

BOOL CProfileSetupDlg::OnInitDialog() {
  // Every page exists from the start, so that OK can save all of them.
  CExtPropPage* pages[] = {m_general.get(), m_responses.get(), m_logs.get()};
  // Checking is off while the pages are activated in turn, so that passing through one does not
  // validate or store its fields.
  for (CExtPropPage* page : pages) page->SetChecking(false);
  // Counts down so that page 0, the general page, is the one left showing: with three pages the
  // order is 2, 1, 0.
  for (int i = GetPageCount() - 1; i >= 0; --i) SetActivePage(i);
  for (CExtPropPage* page : pages) page->SetChecking(true);
  if (QWidget* apply = GetDlgItem(ID_APPLY_NOW)) apply->hide();
  UpdateTitle(m_values.profile.name);
  m_general->GotoDlgCtrl(1058);
  return TRUE;
}

void CProfileSetupDlg::UpdateTitle(const std::string& name) { SetTitle(LoadFormatted(m_newProfile ? 2019 : 2020, name)); }

bool CProfileSetupDlg::ResponsesBusy() const { return m_responses->IsBusy(); }

// The sheet stays open while the responses page is busy, when the active page rejects a field, or
// when saving fails, so the user's entries are kept for another try.
void CProfileSetupDlg::OnOK() {
  if (ResponsesBusy()) return;
  PropertyPage* active = GetActivePage();
  // Only the active page is asked here; the others store their fields through their own
  // OnKillActive when the user leaves them.
  if (active != nullptr && !active->OnKillActive()) return;
  std::string error;
  if (!SaveProfileSetup(m_profileId, m_values, &error)) {
    MessageBox(this, LoadFormatted(2070, error), LoadString(2012), MB_OK | MB_ICONSTOP);
    return;
  }
  EndDialog(IDOK);
}

void CProfileSetupDlg::OnCancel() {
  if (ResponsesBusy()) return;
  // m_values goes away with the dialog without being passed to SaveProfileSetup, so an edited
  // region is dropped along with the rest.
  EndDialog(IDCANCEL);
}

LRESULT CProfileSetupDlg::OnHelp(WPARAM, LPARAM) {
  PostDetectorHelp(kHelpProfileSetup);
  return TRUE;
}
