#pragma once
// CMgrPropSheet: the one window of tmConfig, a wizard over the media-source tree of one
// configuration key. It loads and checks the tree, writes the names of the capture settings
// dialogs, builds the capture-device catalogue, picks the pages of the mode, and keeps what the
// pages share: the tree, the catalogue, the sources being built (CWizardSources) and the chain
// of switchers. Pages reach it through g_pSheet. GUI thread.
//
// In the modes that build a configuration anew (SingleCamera, FullWizard, FullWizardAdvanced)
// the stored media sources are left where they are: the new tree is saved into the wizard's
// work key (WizardWorkKey.h), which Commit puts in their place at Finish and Discard drops at
// Cancel.

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <QSize>

#include "mediasource/CaptureDeviceList.h"
#include "mediasource/MediaSourceTree.h"
#include "mediasource/PrivateStruct.h"
#include "sourcewizard/ConfigCommandLine.h"
#include "sourcewizard/ExtendedWizardPropertySheet.h"
#include "sourcewizard/WizardSources.h"
#include "sourcewizard/WizardWorkKey.h"

class CMSrcWizardPage1;
class CMSrcWizardPage2;
class CMSrcWizardPage3;
class CMSrcDiagnosticPage1;
class CMSrcDiagnosticPage2;
class CVideoCapDlg;
class CDShowPreviewDialog;
class CDShowConfigDialogs;
class CMX8AdvancedDlg;

// Template ids of the pages.
inline constexpr platform::UINT IDD_CONNECTION = 141;
inline constexpr platform::UINT IDD_COMPORT = 142;
inline constexpr platform::UINT IDD_DEVICE = 143;
inline constexpr platform::UINT IDD_TESTS = 150;
inline constexpr platform::UINT IDD_VFW_TEST = 204;
inline constexpr platform::UINT IDD_VFW_SETUP = 206;
inline constexpr platform::UINT IDD_DSHOW_TEST = 218;
inline constexpr platform::UINT IDD_MX8 = 219;
inline constexpr platform::UINT IDD_DSHOW_SETTINGS = 222;

class CMgrPropSheet : public CExtendedWizardPropertySheet {
 public:
  // Loads the tree of configKey (relative to HKEY_LOCAL_MACHINE). *exitCode becomes 0x1001 on a
  // registry fault or version mismatch (after its message box); then no page is added.
  CMgrPropSheet(const std::string& caption, const std::string& configKey, int mode, int* exitCode);
  ~CMgrPropSheet() override;

  int Mode() const { return m_mode; }
  bool Usable() const { return m_usable; }
  CMediaSourceTree& Tree() { return m_tree; }
  CCaptureDeviceList& Catalogue() { return m_catalogue; }
  CWizardSources& Sources() { return m_sources; }
  CWizardWorkKey* WorkKey() { return m_work.get(); }
  // The device page's work area: the next media source's PrivateStruct (format of a DirectShow
  // device), zeroed at the device page's Next.
  PrivateStructBytes& WorkArea() { return m_workArea; }

  CMSrcWizardPage1& ConnectionPage() { return *m_connection; }
  CMSrcWizardPage2& ComPortPage() { return *m_comPort; }
  CMSrcWizardPage3& DevicePage() { return *m_device; }
  CMSrcDiagnosticPage1& TestsPage() { return *m_tests; }
  CMX8AdvancedDlg& Mx8Page() { return *m_mx8; }

  // The choice the pages hold now.
  WizardChoice Choice() const;
  bool CreateWizardSource(const std::vector<std::string>& titles, bool addToChain);
  bool SaveWizardSources();
  // The outcome of the sheet's run as the exit code: Cancel drops what the run made (0x1002);
  // Finish saves the current media source and puts the new tree in place of the stored one
  // (0x1006 with a switcher source saved in the run, else 0x1004; 0x1001 when the store
  // refuses). Any other result leaves `exitCode`.
  int EndRun(platform::INT_PTR result, int exitCode);
  // A minimal group: a screen-capture media source, saved at once.
  void CreateDefaultSource();

  // Each page calls these when it becomes active: the sheet gets back its full size, then fits
  // around the controls that bound the page's content (PageFit.h) and is centred on the screen.
  void RestoreLayout(platform::PropertyPage& page);
  void FitPage(platform::PropertyPage& page, std::initializer_list<int> controlIds);

  // "Configuring '%s'" with the text.
  void SetConfiguringTitle(const std::string& text);
  // Back, Next, Finish or Cancel becomes the default button; another id the page's default
  // control.
  void SetDefaultButton(int id);
  // The device advice of the WDM and Philips drivers (information box), nothing for others.
  void ShowDeviceAdvice(platform::Wnd* parent, const std::string& deviceText);
  // "Do you want to save your setup configuration?": IDYES ends the sheet with the finish
  // result, IDNO, or IDCANCEL (stay).
  int SavePrompt(platform::Wnd* parent);
  // A page's cancel query: FALSE to stay; with `ask` the save prompt decides.
  platform::BOOL QueryCancel(platform::Wnd* parent, bool ask, const std::function<void()>& onStay = {});
  // The current media source has pending or unsaved changes.
  bool CurrentHasChanges();
  // True when a COM port is still offered.
  bool ComPortsOffered() const;
  // The current media source's device is a DirectShow one.
  bool CurrentIsDirectShow();
  // The display entry of the current media source's device (for messages).
  std::string CurrentDeviceEntry();

  // The test pages' shared steps: Yes (the device passed), Continue (save, back to the device
  // page), Back.
  struct TestPageControls {
    int text, yes, no, configure, settingsList, continueButton;  // settingsList 0: none
  };
  void TestPassed(platform::PropertyPage& page, const TestPageControls& controls);
  // Makes the page of that template active; false when the sheet has none or it refused.
  bool ShowPage(platform::UINT templateId);
  void ContinueWithNextDevice();
  platform::LRESULT TestPageBack(bool directShowPage);
  // "Video Source...": the settings-dialog list control name of the page etc. Reset of the
  // tests page after Continue and Back.
  void ResetTestsPage();
  // The test pages' buttons on activation: Back and Finish as flags, Back hidden when there is
  // nothing to go back to, Next and Finish hidden until the device passed.
  void SetTestPageButtons();
  // The test pages make the single-source media source when no earlier page did.
  void CreateSingleSourceIfNeeded(bool kindPresent);

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void AddPages();
  void WriteDialogNames();

  QSize m_fullPageSize;
  std::string m_configKey;
  int m_mode;
  int* m_exitCode;
  bool m_usable = false;
  std::unique_ptr<CWizardWorkKey> m_work;
  CMediaSourceTree m_tree;
  CCaptureDeviceList m_catalogue;
  CWizardSources m_sources;
  PrivateStructBytes m_workArea{};
  std::unique_ptr<CMSrcWizardPage1> m_connection;
  std::unique_ptr<CMSrcWizardPage2> m_comPort;
  std::unique_ptr<CMSrcWizardPage3> m_device;
  std::unique_ptr<CMSrcDiagnosticPage1> m_tests;
  std::unique_ptr<CMSrcDiagnosticPage2> m_vfwSetup;
  std::unique_ptr<CVideoCapDlg> m_vfwTest;
  std::unique_ptr<CDShowPreviewDialog> m_dshowTest;
  std::unique_ptr<CDShowConfigDialogs> m_dshowSettings;
  std::unique_ptr<CMX8AdvancedDlg> m_mx8;
};

// The sheet of the run, set by its constructor.
extern CMgrPropSheet* g_pSheet;

// The wizard's texts from the string table.
WizardSourceTexts LoadWizardSourceTexts();
// True when a media source of the tree already uses the device of a display entry. The stored
// forms are compared: a DirectShow device by its name (the number a saved one carries does not
// count), the screen and Video for Windows drivers by their whole text.
bool IsDeviceEntryUsed(const CMediaSourceTree& tree, const std::string& entry);
