/*
 * Opens one media source of the registry's tree for capture and later writes its device values
 * back. Opening runs through load, version check, lookup by number, kind check and connection of
 * the switchers, and becomes active only when all of them succeed. The records belong to the tree
 * and are edited in memory; the registry sees a change only through WriteBack. Once set, the open
 * flag is not cleared by any method here, so closing a source does not make the object ready for
 * another.
 */
#include "capture/sourcetree/CaptureSourceTree.h"

#include <algorithm>
#include <string>

#include "mediasource/CaptureDeviceText.h"

using platform::BYTE;
using platform::DWORD;
using platform::HKEY;
using platform::WORD;

namespace {

constexpr std::size_t kPortTextMax = 15;  // "Port" is a 16-byte field

bool WriteWordValue(HKEY key, const char* name, WORD value) {
  // Low byte first, whatever the machine's byte order: 3 is stored as 03 00.
  const BYTE bytes[2] = {static_cast<BYTE>(value & 0xFF), static_cast<BYTE>(value >> 8)};
  return platform::RegSetValue(key, name, platform::REG_BINARY, bytes, sizeof bytes) == platform::ERROR_SUCCESS;
}

// A REG_SZ with its terminating zero.
bool WriteTextValue(HKEY key, const char* name, std::string_view text) {
  const std::string copy(text);
  return platform::RegSetValue(key, name, platform::REG_SZ, reinterpret_cast<const BYTE*>(copy.c_str()),
                               static_cast<DWORD>(copy.size() + 1)) == platform::ERROR_SUCCESS;
}

bool WriteRecordValue(HKEY key, const char* name, const PrivateStructBytes& record) {
  return platform::RegSetValue(key, name, platform::REG_BINARY, record.data(), static_cast<DWORD>(record.size())) ==
         platform::ERROR_SUCCESS;
}

// The key a record was loaded from, else the one its number names.
std::string KeyNameOf(const std::string& keyName, const char* prefix, WORD number) {
  return keyName.empty() ? prefix + std::to_string(number) : keyName;
}

// The values of one input, in the key that exists below `parent`.
bool WriteInput(const CRegSettings& settings, HKEY parent, SourceRecord& input, WORD model) {
  const ScopedRegKey key = settings.OpenSubKey(parent, KeyNameOf(input.keyName, kSourcePrefix, input.number));
  if (!key) return false;
  // Works on the record itself, hence the non-const reference, and has to come before the writes
  // so that they store the encoded port.
  ConvertPortCode(model, input, PortCodeDirection::Encode);
  return WriteWordValue(key.Get(), "State", input.State) && WriteWordValue(key.Get(), "VidType", input.vidType) &&
         WriteTextValue(key.Get(), "PauseFile", input.PauseFile.View()) &&
         WriteRecordValue(key.Get(), "PrivateStruct", input.PrivateStruct);
}

}  // namespace

// The order of the tests decides: an empty device text gives no kind even with switchers, and
// switchers outrank the screen's name. The name must match as a whole, so a text with a number in
// front of it is a plain device.
DWORD DeviceKindOf(const MediaSourceRecord& record) {
  if (record.CaptureDevice.Empty()) return kCaptureSourceNone;
  if (record.switcherCount > 0) return kCaptureSourceSwitchedDevice;
  if (record.CaptureDevice.View() == kScreenCaptureDeviceName) return kCaptureSourceScreen;
  return kCaptureSourceDevice;
}

// Compares whole values, not bits: 24, which is 8 and 16 together, is refused.
bool IsUsableKind(DWORD kind) {
  return kind == kCaptureSourceDevice || kind == kCaptureSourceSwitchedDevice || kind == kCaptureSourceScreen;
}

CCaptureSourceTree::CCaptureSourceTree() = default;

CCaptureSourceTree::CCaptureSourceTree(std::unique_ptr<CSwitcherPorts> ports) : CMediaSourceTree(std::move(ports)) {}

CCaptureSourceTree::~CCaptureSourceTree() = default;

int CCaptureSourceTree::EnsureLoaded() {
  if (m_loaded) return m_loaded;
  if (Load() == 0) return 0;
  // A tree with another version text is loaded but leaves the flag at 0, so the next call loads it
  // again.
  m_loaded = VersionText().empty() || VersionText() == kLayoutVersion ? 1 : 0;
  return m_loaded;
}

int CCaptureSourceTree::OpenTree() {
  if (m_open) return 0;
  // A failed load leaves 0 here and may be tried again; after a success each further call returns
  // 0.
  m_open = EnsureLoaded();
  return m_open;
}

// The result points to a member that the next call overwrites, which is why OpenSource keeps a
// copy.
SourceSelection* CCaptureSourceTree::FindSource(int mediaSource) {
  if (!m_open) return nullptr;
  const int position = FindMediaSourceByNumber(mediaSource);
  if (position == 0) return nullptr;
  MediaSourceRecord* record = MediaSourceAt(position);
  m_selection = {DeviceKindOf(*record), record};
  return &m_selection;
}

SourceSelection* CCaptureSourceTree::OpenSource(int mediaSource) {
  if (m_active || !OpenTree()) return nullptr;
  const SourceSelection* found = FindSource(mediaSource);
  if (!found || !IsUsableKind(found->kind)) return nullptr;
  // Has to be set before ConnectActive, which takes the record from it.
  m_activeSource = *found;
  if (!ConnectActive()) {
    // A switcher that failed keeps its port until a disconnect: give the ports back.
    Disconnect(DisconnectMode::CloseOnly);
    m_activeSource = {};
    return nullptr;
  }
  m_active = 1;
  return &m_activeSource;
}

bool CCaptureSourceTree::ConnectActive() {
  if (!m_activeSource.record) return false;
  // Connect wants a position in the tree, not the number in the record, so it is looked up again.
  const int position = FindMediaSourceByNumber(m_activeSource.record->number);
  std::string failedPort;
  return position != 0 && Connect(position, failedPort) == kSwitcherConnected;
}

// The caller edits the record's own bytes through this pointer, and the next write-back stores
// them.
PrivateStructBytes* CCaptureSourceTree::ActivePrivateStruct(DWORD type, DWORD subtype) {
  if (!m_active) return nullptr;
  return NormalizePrivateStruct(&m_activeSource.record->PrivateStruct, type, subtype);
}

int CCaptureSourceTree::SaveActive() { return m_active ? WriteBack() : 0; }

int CCaptureSourceTree::WriteBack() { return UpdateMediaSourceValues() ? 1 : 0; }

// Values are written only after a successful disconnect. The source becomes inactive in either
// case, so a failed write cannot be repeated with SaveActive.
int CCaptureSourceTree::CloseSource() {
  if (!m_active) return 0;
  int result = DisconnectActive();
  if (result) result = WriteBack();
  m_active = 0;
  return result ? 1 : 0;
}

int CCaptureSourceTree::DisconnectActive() {
  if (m_activeSource.kind != kCaptureSourceSwitchedDevice) return 1;
  return Disconnect(DisconnectMode::CloseOnly);
}

std::optional<SourceRecord*> CCaptureSourceTree::NextInput(SourceRecord* input) {
  if (!m_active || !Current()) return std::nullopt;
  const std::span<SourceRecord* const> inputs = WorkingInputs();
  if (inputs.empty()) return std::nullopt;
  if (!input) return inputs.front();
  // With the last input handled here, the search below can leave it out, and found + 1 is a valid
  // element. For inputs A, B, C: B gives C, C gives null, and a foreign pointer gives no value.
  if (input == inputs.back()) return nullptr;
  const auto found = std::find(inputs.begin(), inputs.end() - 1, input);
  if (found == inputs.end() - 1) return std::nullopt;
  return *(found + 1);
}

void CCaptureSourceTree::SetSettleTime(DWORD ms) { Switching().SetSettleTime(std::max(ms, kMinimumSettleMs)); }

int CCaptureSourceTree::CurrentInputNumber() {
  const void* current = Switching().CurrentInput();
  if (!current) return -1;
  const std::span<SourceRecord* const> inputs = WorkingInputs();
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // Compared by address; the index 0 becomes position 1.
    if (inputs[i] == current) return static_cast<int>(i + 1);
  }
  return -1;
}

// Positions start at 1, which leaves 0 free for "not found". Numbers may have gaps: number 4 can
// be at position 2.
int CCaptureSourceTree::FindMediaSourceByNumber(int number) const {
  for (int position = 1; position <= MediaSourceCount(); ++position) {
    if (MediaSourceAt(position)->number == number) return position;
  }
  return 0;
}

// Writes from the outside in: media source, switchers with their inputs, then inputs without
// switcher. It stops at the first failure and does not take back what was written before.
int CCaptureSourceTree::UpdateMediaSourceValues() {
  MediaSourceRecord* source = Current();
  if (!source) return 0;
  const ScopedRegKey config = Settings().OpenKey({});
  if (!config || VersionText().empty()) return 0;
  const ScopedRegKey media = Settings().OpenSubKey(config.Get(), KeyNameOf(source->keyName, kMediaSourcePrefix, source->number));
  if (!media) return 0;
  if (!WriteWordValue(media.Get(), "StartMode", source->StartMode) ||
      !WriteWordValue(media.Get(), "SwitcherDisplayMode", source->SwitcherDisplayMode) ||
      !WriteTextValue(media.Get(), "CaptureDevice", source->CaptureDevice.View()) ||
      !WriteRecordValue(media.Get(), "PrivateStruct", source->PrivateStruct)) {
    return 0;
  }
  const std::span<SwitcherRecord* const> switchers = WorkingSwitchers();
  // A count of 2 with one working switcher fails, but an empty list passes and goes on to the
  // inputs without switcher. The media source's own values are already stored by then.
  if (source->switcherCount != 0 && !switchers.empty() && source->switcherCount != switchers.size()) return 0;
  for (SwitcherRecord* switcher : switchers) {
    const ScopedRegKey key = Settings().OpenSubKey(media.Get(), KeyNameOf(switcher->keyName, kSwitchPrefix, switcher->number));
    if (!key || !WriteWordValue(key.Get(), "Model", switcher->model) || !WriteTextValue(key.Get(), "Port", std::string_view(switcher->port).substr(0, kPortTextMax))) {
      return 0;
    }
    for (SourceRecord* input : WorkingInputs()) {
      // An input's key lies below that of its switcher, whose model also decides how its port is
      // encoded.
      if (input->switcher == switcher && !WriteInput(Settings(), key.Get(), *input, switcher->model)) return 0;
    }
  }
  // Inputs without switcher have their keys directly below the media source, as in
  // "MediaSource1\Source0".
  for (SourceRecord* input : WorkingInputs()) {
    if (!input->switcher && !WriteInput(Settings(), media.Get(), *input, kSwitcherModelUnknown)) return 0;
  }
  return 1;
}
