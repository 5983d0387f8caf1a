/*
 * Runs the source wizard: it loads one configuration, offers the pages of the chosen mode and
 * turns the user's choices into stored media sources. The constructor settles the key, the device
 * catalogue and the page list, and leaves m_usable false after a fault. Pages call back into the
 * sheet for layout, buttons, prompts and the shared test steps; Choice gathers their selections
 * and CreateWizardSource builds a source from them. The result of the dialog goes to EndRun, which
 * discards or commits the work key and gives the exit code.
 */
#include "sourcewizard/MgrPropSheet.h"

#include <cctype>
#include <cstdio>

#include <QLayout>
#include <QPushButton>

#include "common/RegKeyEntry.h"
#include "mediasource/CaptureDeviceText.h"
#include "mediasource/DShowCapture.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "sourcewizard/ComPortPage.h"
#include "sourcewizard/ConnectionPage.h"
#include "sourcewizard/DShowConfigDialogs.h"
#include "sourcewizard/DShowPreviewDialog.h"
#include "sourcewizard/DevicePage.h"
#include "sourcewizard/DiagnosticPage.h"
#include "sourcewizard/Mx8AdvancedDlg.h"
#include "sourcewizard/PageFit.h"
#include "sourcewizard/SystemDeviceList.h"
#include "sourcewizard/VideoCapDlg.h"
#include "sourcewizard/VideoSourceSetupPage.h"

CMgrPropSheet* g_pSheet = nullptr;

namespace {

using platform::LoadString;

constexpr platform::UINT kRegistryFault = 6200;
constexpr platform::UINT kVersionMismatch = 6210;
constexpr platform::UINT kConfigCaption = 4010;
constexpr platform::UINT kConfiguringFormat = 511;
constexpr platform::UINT kSavePrompt = 6010;
constexpr platform::UINT kSaveCaption = 4030;

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The cast is needed because std::tolower is undefined for negative char values, which bytes
    // above 127 can give.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Decides whether the constructor opens a work key. In other modes m_work stays null and the tree
// stays on the configuration key itself.
bool BuildsAnew(int mode) {
  return mode == kModeSingleCamera || mode == kModeFullWizard || mode == kModeFullWizardAdvanced;
}

}  // namespace

WizardSourceTexts LoadWizardSourceTexts() {
  WizardSourceTexts texts;
  texts.untitledFormat = LoadString(50012);
  texts.video = LoadString(2510);
  texts.desktop = LoadString(2500);
  texts.screenDevice = LoadString(50005);
  texts.switcherTitles = {LoadString(2560), LoadString(2570), LoadString(2580), LoadString(2590)};
  return texts;
}

bool IsDeviceEntryUsed(const CMediaSourceTree& tree, const std::string& entry) {
  const std::optional<std::string> stored = CCaptureDeviceList::ToCaptureDeviceText(entry);
  if (!stored || stored->empty()) return false;
  const std::optional<std::string> name = DirectShowNameFromText(*stored);
  // Media sources are numbered from 1, so the count itself is the last valid index.
  for (int n = 1; n <= tree.MediaSourceCount(); ++n) {
    const std::string device = tree.MediaSourceAt(n)->CaptureDevice.Str();
    if (name) {
      // A device text without a DirectShow name gives an empty optional, which never equals the
      // filled name, so such a device is no match for a DirectShow entry.
      if (DirectShowNameFromText(device) == name) return true;
    } else if (device == *stored) {
      return true;
    }
  }
  return false;
}

// m_sources is built from m_tree and m_catalogue, so both must stay declared before it in the
// class. exitCode may be null; it is written only on a fault.
CMgrPropSheet::CMgrPropSheet(const std::string& caption, const std::string& configKey, int mode, int* exitCode)
    : CExtendedWizardPropertySheet(caption),
      m_configKey(configKey),
      m_mode(mode),
      m_exitCode(exitCode),
      m_catalogue(MakeSystemDeviceList()),
      m_sources(m_tree, m_catalogue, LoadWizardSourceTexts()) {
  SetWizardMode();
  // The pages are made in all modes and even after a fault, because Choice and the page accessors
  // dereference these pointers. AddPages decides which of them the user gets.
  m_connection = std::make_unique<CMSrcWizardPage1>();
  m_comPort = std::make_unique<CMSrcWizardPage2>();
  m_device = std::make_unique<CMSrcWizardPage3>();
  m_tests = std::make_unique<CMSrcDiagnosticPage1>();
  m_vfwSetup = std::make_unique<CMSrcDiagnosticPage2>();
  m_vfwTest = std::make_unique<CVideoCapDlg>();
  m_dshowTest = std::make_unique<CDShowPreviewDialog>();
  m_dshowSettings = std::make_unique<CDShowConfigDialogs>();
  m_mx8 = std::make_unique<CMX8AdvancedDlg>();

  m_tree.Settings().SetBaseKey(configKey);
  const bool loaded = m_tree.Load() != 0;
  const std::string version = m_tree.VersionText();
  bool fault = false;
  // The version text tells the cases apart. Loaded with a version other than kLayoutVersion is a
  // mismatch; not loaded although a version is present is a registry fault; not loaded with no
  // version is no fault, and the wizard starts with what the tree then holds.
  if (loaded && !version.empty() && version != kLayoutVersion) {
    platform::MessageBox(LoadString(kVersionMismatch), LoadString(kConfigCaption), platform::MB_OK);
    fault = true;
  } else if (!loaded && !version.empty()) {
    platform::MessageBox(LoadString(kRegistryFault), LoadString(kConfigCaption), platform::MB_OK);
    fault = true;
  }
  if (fault && m_exitCode) *m_exitCode = kExitRegistryFault;

  g_pSheet = this;
  // Uses the driver list as the first Load left it, so it comes before the tree may be pointed at
  // the work key. AddPages below needs the finished counts.
  m_catalogue.Build(m_tree.VfwDrivers());

  if (!fault && BuildsAnew(mode)) {
    // The stored media sources stay until Finish; the new tree starts empty in the work key.
    m_work = std::make_unique<CWizardWorkKey>(configKey);
    if (m_work->Begin()) {
      m_tree.Settings().SetBaseKey(m_work->Path());
      m_tree.Load();
    } else {
      // Without a work key EndRun must neither discard nor commit, and it tests m_work for that.
      m_work.reset();
      if (m_exitCode) *m_exitCode = kExitRegistryFault;
      fault = true;
    }
  }
  // Comes after the key is settled, since the names are written below the tree's base key of that
  // moment, which in the modes that build anew is the work key.
  if (!fault) WriteDialogNames();
  m_usable = !fault;
  if (m_usable) AddPages();
}

CMgrPropSheet::~CMgrPropSheet() {
  // The pointer is cleared only if it still means this sheet, so a sheet made later keeps its own.
  if (g_pSheet == this) g_pSheet = nullptr;
}

void CMgrPropSheet::WriteDialogNames() {
  CRegKeyEntry strings;
  const std::string path = m_tree.Settings().BaseKey() + "\\Strings";
  if (strings.Create(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_ALL_ACCESS) != 0) return;
  for (int type = 1; type <= kSettingsDialogCount; ++type) {
    char name[16];
    // The number is padded to two digits: type 3 is stored as DShow_03.
    std::snprintf(name, sizeof name, "DShow_%02d", type);
    strings.SetString(name, std::string(CDShowCapture::DialogName(type)).c_str());
  }
}

void CMgrPropSheet::AddPages() {
  const int count = m_catalogue.GetCount();
  if (m_mode == kModeSingleCamera) {
    AddPage(m_device.get());
    // With a single device only the test and settings pages of its kind are added. One Video for
    // Windows driver gives the device page, m_vfwTest and m_vfwSetup; no device, or two and more,
    // gives the pages of both kinds, as the kind is not known before the user chooses.
    if (count == 1 && m_catalogue.GetVfwCount() == 1) {
      AddPage(m_vfwTest.get());
      AddPage(m_vfwSetup.get());
    } else if (count == 1) {
      AddPage(m_dshowTest.get());
      AddPage(m_dshowSettings.get());
    } else {
      AddPage(m_vfwTest.get());
      AddPage(m_vfwSetup.get());
      AddPage(m_dshowTest.get());
      AddPage(m_dshowSettings.get());
    }
    return;
  }
  AddPage(m_device.get());
  AddPage(m_connection.get());
  AddPage(m_comPort.get());
  AddPage(m_tests.get());
  AddPage(m_vfwTest.get());
  AddPage(m_vfwSetup.get());
  AddPage(m_dshowTest.get());
  AddPage(m_dshowSettings.get());
  if (m_mode == kModeFullWizardAdvanced) AddPage(m_mx8.get());
}

platform::BOOL CMgrPropSheet::OnInitDialog() {
  if (QWidget* help = GetDlgItem(platform::IDHELP)) help->hide();
  return TRUE;
}

WizardChoice CMgrPropSheet::Choice() const {
  WizardChoice choice;
  choice.connectionType = m_connection->GetConnectionType();
  choice.mx8Advanced = m_connection->Mx8Advanced();
  choice.mx8Kinds = m_mx8->Kinds();
  choice.deviceEntry = m_device->SelectedText();
  choice.comPort = m_comPort->SelectedPort();
  return choice;
}

bool CMgrPropSheet::CreateWizardSource(const std::vector<std::string>& titles, bool addToChain) {
  const bool made = m_sources.CreateWizardSource(Choice(), titles, addToChain);
  // The format the DirectShow pages chose travels with the new media source.
  if (MediaSourceRecord* current = m_tree.Current(); current && !addToChain) current->PrivateStruct = m_workArea;
  return made;
}

bool CMgrPropSheet::SaveWizardSources() { return m_sources.SaveWizardSources(); }

int CMgrPropSheet::EndRun(platform::INT_PTR result, int exitCode) {
  if (result == platform::IDCANCEL) {
    // Everything this run made goes; the stored configuration was never touched.
    if (m_work) m_work->Discard();
    return kExitCancelled;
  }
  if (result != platform::ID_WIZFINISH) return exitCode;
  // The save must come before Commit: it writes the current source to the tree's key, and Commit
  // then puts the work key in place of the stored configuration.
  if (m_tree.Current()) SaveWizardSources();
  if (m_work && m_work->Commit() != platform::ERROR_SUCCESS) {
    std::fprintf(stderr, "tmConfig: the new configuration could not be stored under %s\n", m_configKey.c_str());
    platform::MessageBox(LoadString(kRegistryFault), LoadString(kConfigCaption), platform::MB_OK);
    return kExitRegistryFault;
  }
  return m_sources.SavedSwitcherSources() > 0 ? kExitFinishedWithSwitchers : kExitFinished;
}

void CMgrPropSheet::CreateDefaultSource() {
  // Choice reads the connection page, so the screen connection is selected there just for this one
  // source. The selection is cleared afterwards whether or not the source was made, and the device
  // entry is taken off the list.
  m_connection->SetConnectionIndex(kConnectionScreen);
  if (m_sources.CreateWizardSource(Choice(), {}, false)) SaveWizardSources();
  m_connection->SetConnectionIndex(-1);
  m_device->RemoveSelectedDevice();
}

// The full size is measured on the first call and reused after that. FitPage does nothing until
// this has run, because a default QSize is invalid.
void CMgrPropSheet::RestoreLayout(platform::PropertyPage&) {
  QWidget* stack = GetTabControl();
  if (!stack) return;
  // The full size is the largest page's: what the page stack asks for with every page in it.
  if (!m_fullPageSize.isValid()) m_fullPageSize = stack->sizeHint();
  stack->setFixedSize(m_fullPageSize);
}

void CMgrPropSheet::FitPage(platform::PropertyPage& page, std::initializer_list<int> controlIds) {
  QWidget* stack = GetTabControl();
  QWidget* root = page.Widget();
  if (!stack || !root || !m_fullPageSize.isValid()) return;
  // Lay the page out at the full size (a page not shown yet has no geometry of its own).
  root->resize(m_fullPageSize);
  if (QLayout* layout = root->layout()) layout->setGeometry(QRect(QPoint(0, 0), m_fullPageSize));
  QRect content;
  for (int id : controlIds) {
    const QWidget* control = page.GetDlgItem(id);
    if (!control) continue;
    // mapTo brings the position of a nested control into the page's coordinates before the
    // rectangles are united. A control at (10,10) of 100x20 and one at (10,50) of 200x30 give a
    // content area at (10,10) of 200x70. Ids the page lacks are skipped above.
    content |= QRect(control->mapTo(root, QPoint(0, 0)), control->size());
  }
  stack->setFixedSize(FitPageSize(m_fullPageSize, content));
  if (QWidget* host = Widget()) {
    // The host's layout has to take in the new stack size first, or sizeHint could still answer
    // for the old one. Centring comes last because it depends on the final size.
    if (QLayout* layout = host->layout()) layout->activate();
    host->resize(host->sizeHint());
  }
  CenterWindow();
}

void CMgrPropSheet::SetConfiguringTitle(const std::string& text) {
  SetTitle(FormatText(LoadString(kConfiguringFormat), text));
}

// Works in two ways. For one of the four sheet buttons, the loop sets that button and clears the
// other three. Any other id is looked up on the active page; the sheet buttons are cleared first
// so that none competes for the Enter key, and the control also takes the focus. A missing button
// is passed over, since qobject_cast of null gives null.
void CMgrPropSheet::SetDefaultButton(int id) {
  static constexpr int kButtons[] = {platform::ID_WIZBACK, platform::ID_WIZNEXT, platform::ID_WIZFINISH, platform::IDCANCEL};
  bool isButton = false;
  for (int button : kButtons) isButton = isButton || button == id;
  if (isButton) {
    for (int button : kButtons) {
      if (auto* b = qobject_cast<QPushButton*>(GetDlgItem(button))) b->setDefault(button == id);
    }
    return;
  }
  if (platform::PropertyPage* page = GetActivePage()) {
    for (int button : kButtons) {
      if (auto* b = qobject_cast<QPushButton*>(GetDlgItem(button))) b->setDefault(false);
    }
    if (auto* control = qobject_cast<QPushButton*>(page->GetDlgItem(id))) {
      control->setDefault(true);
      control->setFocus();
    }
  }
}

void CMgrPropSheet::ShowDeviceAdvice(platform::Wnd* parent, const std::string& deviceText) {
  struct Advice {
    platform::UINT device, caption, text;
  };
  // A row holds the string ids of a device name, a box caption and a message. The whole name must
  // match, apart from case, and the first matching row ends the search.
  static constexpr Advice kAdvice[] = {{108, 4130, 6280}, {111, 4090, 6180}};
  for (const Advice& a : kAdvice) {
    if (EqualNoCase(deviceText, LoadString(a.device))) {
      platform::MessageBox(parent, LoadString(a.text), LoadString(a.caption), platform::MB_OK | platform::MB_ICONINFORMATION);
      return;
    }
  }
}

int CMgrPropSheet::SavePrompt(platform::Wnd* parent) {
  const int answer = platform::MessageBox(parent, LoadString(kSavePrompt), LoadString(kSaveCaption),
                                          platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);
  // Yes does not save here. It ends the dialog with the finish result, and the saving is left to
  // EndRun.
  if (answer == platform::IDYES) EndDialog(platform::ID_WIZFINISH);
  return answer;
}

platform::BOOL CMgrPropSheet::QueryCancel(platform::Wnd* parent, bool ask, const std::function<void()>& onStay) {
  // With nothing to ask about, the cancel goes ahead at once. onStay runs only when the user backs
  // out of the prompt, not after Yes, where the sheet is already ending.
  if (!ask) return TRUE;
  switch (SavePrompt(parent)) {
    case platform::IDYES: return FALSE;  // the sheet ends with the finish result
    case platform::IDNO: return TRUE;
    default:
      if (onStay) onStay();
      return FALSE;
  }
}

bool CMgrPropSheet::CurrentHasChanges() {
  const MediaSourceRecord* current = m_tree.Current();
  // A source that has never been saved counts as changed even with no other flag set. The answer
  // is false only when there is no current source, or when it is saved and neither pending nor
  // changed.
  return current && ((current->flags & (kMediaSourcePending | kMediaSourceChanged)) != 0 || (current->flags & kMediaSourceSaved) == 0);
}

bool CMgrPropSheet::ComPortsOffered() const { return m_comPort->PortsOffered() > 0; }

bool CMgrPropSheet::CurrentIsDirectShow() {
  const MediaSourceRecord* current = m_tree.Current();
  return current && IsDirectShowEntry(current->CaptureDevice.View());
}

std::string CMgrPropSheet::CurrentDeviceEntry() {
  const std::string selected = m_device->SelectedText();
  // The list selection wins. Once TestPassed has removed the entry from the list, the stored
  // device text of the current source is turned back into display form instead.
  if (!selected.empty()) return selected;
  const MediaSourceRecord* current = m_tree.Current();
  return current ? CCaptureDeviceList::DisplayTextFromDevice(current->CaptureDevice.View()) : std::string();
}

void CMgrPropSheet::TestPassed(platform::PropertyPage& page, const TestPageControls& c) {
  // Both values must be taken before the device is removed below. The selected entry does not
  // count as a further device: two entries with one selected give 2 > 1, so more is true; one
  // selected entry gives 1 > 1, so it is false.
  const bool switchers = m_tree.Current() && !m_tree.WorkingSwitchers().empty();
  const bool more = m_device->EntryCount() > (m_device->HasSelection() ? 1 : 0);
  page.SetDlgItemText(c.text, LoadString(more ? 2620 : 2610));
  for (int id : {c.yes, c.no}) platform::ShowWindow(page.GetDlgItem(id), platform::SW_HIDE);
  for (int id : {c.configure, c.settingsList}) {
    // An id of 0 means the page has no such control.
    if (id) platform::ShowWindow(page.GetDlgItem(id), platform::SW_SHOW);
  }
  m_device->RemoveSelectedDevice();
  if (switchers) m_comPort->RemoveSelectedPort();
  ShowButton(platform::ID_WIZFINISH, platform::SW_SHOW);
  EnableButton(platform::ID_WIZFINISH, true);
  SetDefaultButton(platform::ID_WIZFINISH);
  if (more) platform::ShowWindow(page.GetDlgItem(c.continueButton), platform::SW_SHOW);
  ShowButton(platform::ID_WIZBACK, platform::SW_HIDE);
  // With one device in the whole catalogue there is nothing left to choose, so the wizard finishes
  // by itself.
  if (m_catalogue.GetCount() == 1) PressButton(platform::ID_WIZFINISH);
}

bool CMgrPropSheet::ShowPage(platform::UINT templateId) {
  // Pages are found by template id because their index depends on the mode: the connection page is
  // second in the full wizard and absent in the single-camera one.
  for (int i = 0; i < GetPageCount(); ++i) {
    if (GetPage(i)->TemplateId() == templateId) return SetActivePage(i);
  }
  return false;
}

void CMgrPropSheet::ContinueWithNextDevice() {
  // A chain still open is closed before saving, and what EndChain returns goes back into the
  // connection page's list. The default button is set after the page change, so it has the last
  // word, and it is Cancel when no device is selected.
  if (m_sources.ChainActive()) m_connection->PutBackEntry(m_sources.EndChain());
  SaveWizardSources();
  ResetTestsPage();
  SetActivePage(m_device.get());
  if (m_device->HasSelection()) {
    SetWizardButtons(platform::PSWIZB_NEXT);
    SetDefaultButton(platform::ID_WIZNEXT);
  } else {
    SetDefaultButton(platform::IDCANCEL);
  }
}

// Going back drops the source made for this test, so the earlier pages can make it anew. The
// result is the template id of the page to show, or -1 to stay, which happens in single-camera
// mode when the catalogue has no device of the page's kind.
platform::LRESULT CMgrPropSheet::TestPageBack(bool directShowPage) {
  if (m_tree.Current()) m_sources.DeleteCurrent();
  if (m_mode == kModeSingleCamera) {
    const bool kindPresent = directShowPage ? m_catalogue.GetDShowCount() > 0 : m_catalogue.GetVfwCount() > 0;
    return kindPresent ? static_cast<platform::LRESULT>(IDD_DEVICE) : -1;
  }
  if (m_mode == kModeFullWizardAdvanced) {
    // The ports are given back before ComPortsOffered is asked below, because that answer chooses
    // between the connection page and the device page.
    for (const std::string& port : m_sources.ReturnPorts()) m_comPort->AddPort(port);
    m_connection->PutBackEntry(m_sources.EndChain());
  }
  ResetTestsPage();
  return ComPortsOffered() ? IDD_CONNECTION : IDD_DEVICE;
}

void CMgrPropSheet::ResetTestsPage() { m_tests->Reset(); }

// The test pages' buttons on activation: Back and Finish as flags, Back hidden when there is
// nothing to go back to, Next and Finish hidden until the device passed.
void CMgrPropSheet::SetTestPageButtons() {
  CMgrPropSheet& sheet = *this;
  // The flags go first and the single requests follow. The hides recorded for Next and Finish are
  // replayed at later flag changes, until TestPassed asks for Finish to show.
  sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_FINISH);
  const bool noBack = sheet.Mode() == kModeSingleCamera && sheet.Catalogue().GetCount() == 1;
  sheet.EnableButton(platform::ID_WIZBACK, !noBack);
  sheet.ShowButton(platform::ID_WIZBACK, noBack ? platform::SW_HIDE : platform::SW_SHOW);
  sheet.ShowButton(platform::ID_WIZNEXT, platform::SW_HIDE);
  sheet.ShowButton(platform::ID_WIZFINISH, platform::SW_HIDE);
  sheet.ShowButton(platform::IDCANCEL, platform::SW_SHOW);
}

// The test pages make the single-source media source when no earlier page did.
void CMgrPropSheet::CreateSingleSourceIfNeeded(bool kindPresent) {
  CMgrPropSheet& sheet = *this;
  if (sheet.Tree().Current()) return;
  // In single-camera mode a source is made only if a device of the page's kind is present. In the
  // other modes it is made only when no COM port is offered.
  const bool make = sheet.Mode() == kModeSingleCamera ? kindPresent : !sheet.ComPortsOffered();
  if (!make) return;
  // The connection must be selected before CreateWizardSource, which reads it through Choice.
  sheet.ConnectionPage().SetConnectionIndex(0);
  sheet.CreateWizardSource({}, false);
  if (sheet.Catalogue().GetCount() == 1) sheet.ShowButton(platform::ID_WIZBACK, platform::SW_HIDE);
}

