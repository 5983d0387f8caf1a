#pragma once
// CWizardSources: how the wizard turns the pages' choices into media sources, switchers and
// inputs of the media-source tree, saves them, and keeps the "Add Another Switcher" chain.
// No window of its own: the sheet fills a WizardChoice from its pages and calls these.
//
// Connection types: 0 MXT-81, 1 MXT-85, 2 MX-8, 3 MX-4, 4 single video source, 5 screen.

#include <array>
#include <string>
#include <vector>

#include "mediasource/CaptureDeviceList.h"
#include "mediasource/MediaSourceTree.h"

enum ConnectionType : int {
  kConnectionNone = -1,
  kConnectionMxt81 = 0,
  kConnectionMxt85 = 1,
  kConnectionMx8 = 2,
  kConnectionMx4 = 3,
  kConnectionSingle = 4,
  kConnectionScreen = 5,
};

// What is plugged into an MX-8 port in advanced form (the MX-8 page's seven kinds).
enum Mx8PortKind : int {
  kPortBlackWhiteCamera = 0,
  kPortColorCamera = 1,
  kPortDualLensCamera = 2,
  kPortRcaLeft = 3,
  kPortRcaRight = 4,
  kPortRcaBoth = 5,
  kPortNone = 6,
};
inline constexpr int kMx8PortKinds = 7;

struct WizardChoice {
  int connectionType = kConnectionNone;
  bool mx8Advanced = false;
  std::array<int, 4> mx8Kinds{kPortColorCamera, kPortColorCamera, kPortColorCamera, kPortColorCamera};
  std::string deviceEntry;  // the device page's entry ("DirectShow 8.0+: USB Camera")
  std::string comPort;      // the COM port page's port
};

// The texts the sources are made with (the string table's).
struct WizardSourceTexts {
  std::string untitledFormat = "Untitled MediaSource%d";
  std::string video = "Video";
  std::string desktop = "Desktop";
  std::string screenDevice = "Screen Capture Device";
  std::array<std::string, 4> switcherTitles{"MXT-81", "Stelwa/MXT-85", "MX-8", "MX-4"};
};

// The inputs one MX-8 port gives in advanced form, in order: {port code, title}.
struct PortInput {
  platform::WORD vidType;
  std::string title;
};
std::vector<PortInput> Mx8PortInputs(int port, int kind);

class CWizardSources {
 public:
  CWizardSources(CMediaSourceTree& tree, CCaptureDeviceList& catalogue, WizardSourceTexts texts = {});

  // A new media source from the choice (or, with addToChain, a further switcher on the current
  // one). `titles` are the four input titles of a switcher. False when a step failed; what was
  // made so far stays in the current media source.
  bool CreateWizardSource(const WizardChoice& choice, const std::vector<std::string>& titles, bool addToChain);
  // A switcher with its inputs on the current media source.
  bool BuildSourceFromWizard(const WizardChoice& choice, const std::vector<std::string>& titles);
  // Saves the current media source (device number, retitled inputs, settings dialogs) and leaves
  // none current. The result of the save.
  bool SaveWizardSources();

  // Disconnects the current media source's switchers and deletes it (the user went back).
  void DeleteCurrent();

  // Media sources with switchers saved in this run.
  int SavedSwitcherSources() const { return m_savedSwitcherSources; }
  platform::WORD NextSourceNumber() const { return m_nextNumber; }
  char NextInputLetter() const { return m_nextLetter; }

  // The switcher chain.
  bool ChainActive() const { return m_chainActive; }
  int ChainCount() const { return m_chainCount; }
  SwitcherRecord* LastSwitcher() const { return m_lastSwitcher; }
  const std::vector<std::string>& UsedPorts() const { return m_usedPorts; }
  // Begins or extends the chain with `port`; the first time also takes `firstEntry` (the
  // connection list's single-source entry) to keep.
  void BeginOrExtendChain(const std::string& port, const std::string& firstEntry);
  // Ends the chain; the kept entry (to put back at the top of the connection list) or empty.
  std::string EndChain();
  // The used ports to give back to the COM port list (empty when no chain is active).
  std::vector<std::string> ReturnPorts() const;
  void ForgetLastSwitcher() { m_lastSwitcher = nullptr; }

 private:
  bool AddInput(SwitcherRecord* switcher, platform::WORD vidType, const std::string& title, int position);

  CMediaSourceTree& m_tree;
  CCaptureDeviceList& m_catalogue;
  WizardSourceTexts m_texts;
  platform::WORD m_nextNumber = 1;
  char m_nextLetter = 'A';
  int m_savedSwitcherSources = 0;
  bool m_chainActive = false;
  int m_chainCount = 0;
  std::vector<std::string> m_usedPorts;
  std::string m_keptEntry;
  SwitcherRecord* m_lastSwitcher = nullptr;
};
