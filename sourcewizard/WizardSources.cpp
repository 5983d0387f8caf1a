/*
 * Turns the wizard's choice into a media source in the tree and later saves it. CreateWizardSource
 * makes the source record and adds either one direct input or, through BuildSourceFromWizard, a
 * switcher with its inputs; for a chain it skips the record and adds just another switcher.
 * SaveWizardSources then removes other sources with the same number, settles the input titles,
 * saves and deselects. The chain methods keep separate state: the ports used so far and the first
 * device entry.
 */
#include "sourcewizard/WizardSources.h"

#include "mediasource/CaptureDeviceText.h"
#include "mediasource/PortCode.h"
#include "sourcewizard/ConfigCommandLine.h"

#include <cstdio>
#include <utility>

namespace {

using platform::WORD;

std::string Numbered(const char* format, int port) {
  char text[64];
  std::snprintf(text, sizeof text, format, port);
  return text;
}

}  // namespace

// The code is a base for the kind of connection plus the port: a dual-lens camera on port 3 gives
// 0x1123 (near) and 0x1223 (far). A kind not listed yields no inputs, so its port is left out.
std::vector<PortInput> Mx8PortInputs(int port, int kind) {
  const auto code = [port](WORD base) { return static_cast<WORD>(base + port); };
  switch (kind) {
    case kPortBlackWhiteCamera:
    case kPortColorCamera: return {{code(0x0820), Numbered("Video%1d", port)}};
    case kPortDualLensCamera: return {{code(0x1120), Numbered("Video%1d (near)", port)}, {code(0x1220), Numbered("Video%1d (far)", port)}};
    case kPortRcaLeft: return {{code(0x0820), Numbered("Video%1d(a)", port)}};
    case kPortRcaRight: return {{code(0x0840), Numbered("Video%1d(b)", port)}};
    case kPortRcaBoth: return {{code(0x0820), Numbered("Video%1d(a)", port)}, {code(0x0840), Numbered("Video%1d(b)", port)}};
    default: return {};
  }
}

CWizardSources::CWizardSources(CMediaSourceTree& tree, CCaptureDeviceList& catalogue, WizardSourceTexts texts)
    : m_tree(tree), m_catalogue(catalogue), m_texts(std::move(texts)) {}

bool CWizardSources::CreateWizardSource(const WizardChoice& choice, const std::vector<std::string>& titles, bool addToChain) {
  if (addToChain) return BuildSourceFromWizard(choice, titles);
  // The number is used up even if a later step fails.
  const WORD number = m_nextNumber++;
  MediaSourceRecord* source = m_tree.NewMediaSource();
  if (!source) return false;
  source->number = number;
  source->GroupTitle = FormatNumber(m_texts.untitledFormat, number);
  source->CaptureDevice = CCaptureDeviceList::ToCaptureDeviceText(choice.deviceEntry).value_or("");
  switch (choice.connectionType) {
    case kConnectionSingle: return AddInput(nullptr, 0, m_texts.video, 1);
    case kConnectionScreen:
      // The screen's device text replaces the one just taken from the choice.
      source->CaptureDevice = CCaptureDeviceList::ToCaptureDeviceText(m_texts.screenDevice).value_or(kScreenCaptureDeviceText);
      return AddInput(nullptr, 0, m_texts.desktop, 1);
    default: return BuildSourceFromWizard(choice, titles);
  }
}

bool CWizardSources::BuildSourceFromWizard(const WizardChoice& choice, const std::vector<std::string>& titles) {
  // Comes before NewSwitcher, so a refused type adds nothing, and it limits the index into
  // switcherTitles below.
  if (choice.connectionType < kConnectionMxt81 || choice.connectionType > kConnectionMx4) return false;
  SwitcherRecord* switcher = m_tree.NewSwitcher();
  if (!switcher) return false;
  m_lastSwitcher = switcher;
  switcher->Title = m_texts.switcherTitles[static_cast<std::size_t>(choice.connectionType)];
  // Every accepted type other than kConnectionMx4 gets the MX-8 model.
  switcher->model = choice.connectionType == kConnectionMx4 ? kSwitcherModelMx4 : kSwitcherModelMx8;
  switcher->port = choice.comPort;
  if (!m_tree.InsertSwitcher(switcher, 1)) return false;
  std::vector<PortInput> inputs;
  if (choice.connectionType == kConnectionMx8 && choice.mx8Advanced) {
    for (int port = 1; port <= 4; ++port) {
      // Ports count from 1, the kinds from 0. A dual-lens camera on port 1 and a colour camera on
      // port 2 give three inputs, at positions 1, 2 and 3.
      for (PortInput& input : Mx8PortInputs(port, choice.mx8Kinds[static_cast<std::size_t>(port - 1)])) inputs.push_back(input);
    }
  } else {
    for (int k = 1; k <= 4; ++k) {
      const std::size_t i = static_cast<std::size_t>(k - 1);
      // The codes run from 0x0821 to 0x0824. A title list that is too short is filled up: with two
      // titles, the third input becomes "Video3".
      inputs.push_back({static_cast<WORD>(0x0820 + k), i < titles.size() ? titles[i] : Numbered("Video%1d", k)});
    }
  }
  int position = 1;
  for (const PortInput& input : inputs) {
    if (!AddInput(switcher, input.vidType, input.title, position++)) return false;
  }
  return true;
}

// A null switcher means a direct input, whose code is stored as given. Otherwise the code must be
// set before ConvertPortCode, which works on the record for the switcher's model.
bool CWizardSources::AddInput(SwitcherRecord* switcher, WORD vidType, const std::string& title, int position) {
  SourceRecord* input = m_tree.NewInput();
  if (!input) return false;
  input->vidType = vidType;
  if (switcher) ConvertPortCode(switcher->model, *input, PortCodeDirection::Decode);
  input->Title = title;
  if (!m_tree.InsertInput(input, position)) return false;
  input->switcher = switcher;
  return true;
}

bool CWizardSources::SaveWizardSources() {
  MediaSourceRecord* current = m_tree.Current();
  if (!current) return false;
  m_catalogue.AssignDeviceNumber(*current);
  // Another media source with the same number goes (a source saved before under it).
  for (int n = m_tree.MediaSourceCount(); n >= 1; --n) {
    // Going from the last position down keeps a deletion from shifting the ones still to be
    // visited.
    MediaSourceRecord* other = m_tree.MediaSourceAt(n);
    if (other == current || other->number != current->number) continue;
    m_tree.SelectMediaSource(n);
    m_tree.DeleteMediaSource();
    // Deletion acts on the selected source, so the one being saved is selected again, at a
    // position looked up afresh.
    m_tree.SelectMediaSource(m_tree.PositionOf(current));
  }
  for (SourceRecord* input : m_tree.WorkingInputs()) {
    if (input->switcher) {
      // The port tells apart equal titles on chained switchers: "Video1" on COM3 becomes "Video1
      // [COM3]".
      input->Title = input->Title.Str() + " [" + input->switcher->port + "]";
    } else if (input->Title.Str() != m_texts.desktop) {
      // A direct input loses its earlier title to the next letter; the desktop input keeps its
      // own.
      input->Title = std::string("Video ") + m_nextLetter;
      // The letters stop at 'Z': later sources share it rather than run into punctuation.
      if (m_nextLetter < 'Z') ++m_nextLetter;
    }
  }
  const bool hasSwitchers = !m_tree.WorkingSwitchers().empty();
  const bool saved = m_tree.SaveMediaSource() != 0;
  if (saved && hasSwitchers) ++m_savedSwitcherSources;
  // The current source is fetched again after the save instead of relying on the earlier pointer.
  // This and the steps below run whether or not the save succeeded.
  if (MediaSourceRecord* again = m_tree.Current()) m_catalogue.SaveSettingsDialogs(*again, m_tree.Settings());
  m_tree.Disconnect(DisconnectMode::Deselect);
  m_lastSwitcher = nullptr;
  return saved;
}

void CWizardSources::DeleteCurrent() {
  if (!m_tree.Current()) return;
  // The ports are closed while the source still exists, then it is deleted.
  m_tree.Disconnect(DisconnectMode::CloseOnly);
  m_tree.DeleteMediaSource();
  m_lastSwitcher = nullptr;
}

// Only the call that starts a chain uses firstEntry; later calls just count and add their port.
// Calls with COM1 and then COM2 leave a count of 2 and both ports.
void CWizardSources::BeginOrExtendChain(const std::string& port, const std::string& firstEntry) {
  if (!m_chainActive) {
    m_chainActive = true;
    m_chainCount = 1;
    m_usedPorts.clear();
    m_keptEntry = firstEntry;
  } else {
    ++m_chainCount;
  }
  m_usedPorts.push_back(port);
}

std::string CWizardSources::EndChain() {
  if (!m_chainActive) return {};
  m_chainActive = false;
  // Hands the kept entry over once: a second call finds no active chain and returns an empty
  // string. The used ports stay stored until the next chain clears them, but ReturnPorts no longer
  // reports them.
  return std::exchange(m_keptEntry, {});
}

std::vector<std::string> CWizardSources::ReturnPorts() const { return m_chainActive ? m_usedPorts : std::vector<std::string>{}; }
