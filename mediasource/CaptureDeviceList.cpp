/*
 * Gathers the machine's DirectShow devices and the given driver descriptions into one list of
 * display entries, and converts between an entry and the text a media source stores. Saving works
 * on records instead of the list: AssignDeviceNumber settles a record's text and leaves what it
 * handled in m_lastText, which SaveSettingsDialogs then consults. The two calls therefore go in
 * pairs, record by record. The walk, the counts and the numbering counter are plain members
 * without a lock.
 */
#include "mediasource/CaptureDeviceList.h"

#include "mediasource/CaptureDeviceText.h"
#include "mediasource/DirectXVersion.h"

using namespace platform;

bool IsDirectShowEntry(std::string_view text) { return text.find("DirectShow") != std::string_view::npos; }

CCaptureDeviceList::CCaptureDeviceList(std::unique_ptr<VideoDeviceList> devices, VersionProbe versionProbe)
    : m_devices(devices ? std::move(devices) : std::make_unique<NoVideoDevices>()),
      m_versionProbe(versionProbe ? std::move(versionProbe) : VersionProbe(GetDirectXVersion)) {
  Reset();
}

CCaptureDeviceList::~CCaptureDeviceList() = default;

// Entries, counts and numbered texts stay as they were; only a new Build replaces the entries and
// counts.
void CCaptureDeviceList::Reset() {
  m_built = false;
  m_position = -1;
  m_counter = kFirstDirectShowDeviceNumber;
}

void CCaptureDeviceList::Build(const std::vector<std::string>& vfwDrivers) {
  m_built = true;
  // The walk's index belongs to the old entries, so a rebuild ends it and a Next answers -1 until
  // the next First.
  m_position = -1;
  m_entries.clear();
  m_dshowCount = 0;
  if (m_versionProbe() >= kDirectXVersion8) {
    for (const std::string& name : NumberDuplicateNames(m_devices->FriendlyNames())) {
      m_entries.push_back(kDirectShowEntryPrefix + name);
    }
    // Taken between the two loops, while only DirectShow entries are in the list: two devices and
    // three drivers give 2 here, then 5 in all and 3 drivers.
    m_dshowCount = static_cast<int>(m_entries.size());
  }
  for (const std::string& description : vfwDrivers) m_entries.push_back(kVfwEntryPrefix + description);
  m_count = static_cast<int>(m_entries.size());
  m_vfwCount = m_count - m_dshowCount;
}

int CCaptureDeviceList::EnumEntries(int step, std::string& entry) {
  if (!m_built) return -1;
  if (step == static_cast<int>(EntryStep::First)) {
    m_position = 0;
  } else if (step != static_cast<int>(EntryStep::Next) || m_position < 0) {
    return -1;
  }
  // An empty list ends here on First already, with 0; a further Next then gets -1.
  if (static_cast<std::size_t>(m_position) >= m_entries.size()) {
    m_position = -1;
    return 0;
  }
  entry = m_entries[static_cast<std::size_t>(m_position++)];
  return 1;
}

std::optional<std::string> CCaptureDeviceList::ToCaptureDeviceText(std::string_view entry) {
  if (entry.empty()) return std::string();
  if (entry == kScreenCaptureDeviceName) return std::string(kScreenCaptureDeviceText);
  if (const std::size_t at = entry.find(kDirectShowEntryPrefix); at != std::string_view::npos) {
    return DirectShowDeviceText(entry.substr(at + std::char_traits<char>::length(kDirectShowEntryPrefix)));
  }
  if (const std::size_t at = entry.find(kVfwEntryPrefix); at != std::string_view::npos) {
    return std::string(entry.substr(at + std::char_traits<char>::length(kVfwEntryPrefix)));
  }
  return std::nullopt;
}

std::string CCaptureDeviceList::DisplayTextFromDevice(std::string_view text) {
  if (text == kScreenCaptureDeviceText) return kScreenCaptureDeviceName;
  // The number is lost on the way: "21. DirectShow Device:Cam" and its "%1d" form both become
  // "DirectShow 8.0+: Cam".
  if (std::optional<std::string> name = DirectShowNameFromText(text)) return kDirectShowEntryPrefix + *name;
  if (text.empty()) return {};
  return kVfwEntryPrefix + std::string(text);
}

std::optional<std::string> CCaptureDeviceList::DShowNameFromText(std::string_view text) {
  return ::DirectShowNameFromText(text);
}

void CCaptureDeviceList::AssignDeviceNumber(MediaSourceRecord& record) {
  const std::string text = record.CaptureDevice.Str();
  if (text.empty()) return;
  // Kept as it was before numbering; the marker looked for later is in both forms.
  m_lastText = text;
  if (text == kScreenCaptureDeviceText) {
    NormalizePrivateStruct(&record.PrivateStruct, kScreenPrivate.type, kScreenPrivate.subtype);
    return;
  }
  // Only a text with the placeholder uses up a number, so saving a numbered one again leaves the
  // counter alone.
  if (std::optional<std::string> numbered = NumberDirectShowDeviceText(text, m_counter)) {
    ++m_counter;
    record.CaptureDevice.Assign(*numbered);
    NormalizePrivateStruct(&record.PrivateStruct, kDShowPrivate.type, kDShowPrivate.subtype);
    m_numbered.push_back(record.CaptureDevice.Str());
    return;
  }
  // A text numbered by an earlier save is still a DirectShow device, never a driver.
  const PrivateStructKind kind = IsDirectShowDeviceText(text) ? kDShowPrivate : kVfwPrivate;
  NormalizePrivateStruct(&record.PrivateStruct, kind.type, kind.subtype);
  m_numbered.push_back(text);
}

bool CCaptureDeviceList::SaveSettingsDialogs(const MediaSourceRecord& record, const CRegSettings& settings) {
  // An empty record left m_lastText at the previous record's text, so the record itself has to be
  // checked too.
  if (record.CaptureDevice.Empty() || !IsDirectShowDeviceText(m_lastText)) return false;
  const std::optional<std::string> name = DShowNameFromText(record.CaptureDevice.View());
  const DWORD mask = name ? m_devices->SettingsDialogMask(*name) : 0;
  const std::string path = settings.PathOf("\\" + std::string(kMediaSourcePrefix) + std::to_string(record.number));
  HKEY raw = nullptr;
  if (RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &raw, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const ScopedRegKey key(raw);
  // REG_DWORD data is stored low byte first: a mask of 0x0102 becomes 02 01 00 00 whatever the
  // machine's byte order.
  const BYTE data[4] = {static_cast<BYTE>(mask), static_cast<BYTE>(mask >> 8), static_cast<BYTE>(mask >> 16),
                        static_cast<BYTE>(mask >> 24)};
  return RegSetValue(key.Get(), "SettingsDialogs", REG_DWORD, data, sizeof data) == ERROR_SUCCESS;
}
