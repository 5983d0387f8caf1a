// Saving and deleting media sources in the registry.

#include <strings.h>

#include <algorithm>
#include <map>

#include "mediasource/MediaSourceTree.h"

using namespace platform;

// Carries registry values the tree has no field for across a save. SaveCurrent fills it from the
// old keys before they are deleted, and WriteMediaSource puts the values into the new keys. The
// maps are keyed by record address, so the working records must not move or be replaced between
// those two steps.
struct CMediaSourceTree::SavePlan {
  CarriedValues source;
  std::map<const SwitcherRecord*, CarriedValues> switchers;
  std::map<const SourceRecord*, CarriedValues> inputs;

  // A record without an entry, such as a switcher that had no key yet, gets an empty list. That
  // list is static so the returned reference stays valid after the call.
  template <class Map, class R>
  static const CarriedValues& Of(const Map& map, const R* record) {
    static const CarriedValues kNone;
    const auto found = map.find(record);
    return found == map.end() ? kNone : found->second;
  }
};

namespace {

// The number is written in plain decimal without padding: prefix "Source" and number 3 give
// "Source3".
std::string KeyName(const char* prefix, WORD number) { return prefix + std::to_string(number); }

// Registry value names ignore case, so "title" counts as the field "Title". The lengths are
// compared first because strncasecmp looks at only name.size() characters and would otherwise
// accept a longer field name that merely begins with the value's name.
bool IsOwnField(std::string_view name, std::span<const RegFieldSpec> fields) {
  return std::any_of(fields.begin(), fields.end(), [name](const RegFieldSpec& row) {
    return std::strlen(row.name) == name.size() && strncasecmp(row.name, name.data(), name.size()) == 0;
  });
}

}  // namespace

LONG CMediaSourceTree::WriteRegValue(HKEY key, const char* name, DWORD type, std::span<const BYTE> data) {
  return RegSetValue(key, name, type, data.data(), static_cast<DWORD>(data.size()));
}

// The terminating zero belongs to the stored data and its size: "MX" is stored as three bytes, and
// an empty text as one zero byte.
bool CMediaSourceTree::WriteText(HKEY key, const char* name, std::string_view text) {
  std::vector<BYTE> data(text.begin(), text.end());
  data.push_back(0);
  return WriteRegValue(key, name, REG_SZ, data) == ERROR_SUCCESS;
}

// Words are stored as two bytes of REG_BINARY, low byte first, and not as REG_DWORD: 0x1234
// becomes 34 12.
bool CMediaSourceTree::WriteWord(HKEY key, const char* name, WORD value) {
  const BYTE data[2] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8)};
  return WriteRegValue(key, name, REG_BINARY, data) == ERROR_SUCCESS;
}

// Stops at the first value that cannot be written; an empty list succeeds.
bool CMediaSourceTree::WriteCarried(HKEY key, const CarriedValues& values) {
  return std::all_of(values.begin(), values.end(), [&](const CarriedValue& value) {
    return WriteRegValue(key, value.name.c_str(), value.type, value.data) == ERROR_SUCCESS;
  });
}

// Collects the values of a key whose names are not in ownFields. An empty path, or a key that
// cannot be opened or queried, gives an empty list and no error, so the caller cannot tell these
// cases from a key without such values.
CMediaSourceTree::CarriedValues CMediaSourceTree::ReadForeignValues(const std::string& fullPath,
                                                                    std::span<const RegFieldSpec> ownFields) const {
  CarriedValues values;
  HKEY raw = nullptr;
  if (fullPath.empty() || RegOpenKey(HKEY_LOCAL_MACHINE, fullPath.c_str(), KEY_READ, &raw) != ERROR_SUCCESS) {
    return values;
  }
  const ScopedRegKey key(raw);
  RegKeyInfo info;
  if (RegQueryInfoKey(key.Get(), &info) != ERROR_SUCCESS) return values;
  // Both buffers are sized once for the longest entry the key reports, with an upper cap on what
  // is allocated. The extra character holds the terminating zero, which the reported name length
  // leaves out.
  std::vector<char> name(static_cast<std::size_t>(std::min(info.maxValueNameLength, kRegMaxValueNameLength)) + 1);
  std::vector<BYTE> data(std::min(info.maxValueDataSize, kRegMaxValueDataSize));
  for (DWORD index = 0;; ++index) {
    // RegEnumValue takes the buffer sizes in these variables and overwrites them with the lengths
    // it found, so they are set afresh each round. Otherwise a short value would shrink the room
    // offered to the next one.
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD dataSize = static_cast<DWORD>(data.size());
    DWORD type = 0;
    if (RegEnumValue(key.Get(), index, name.data(), &nameLength, &type, data.data(), &dataSize) != ERROR_SUCCESS) {
      break;
    }
    const std::string_view valueName(name.data(), nameLength);
    if (IsOwnField(valueName, ownFields)) continue;
    values.push_back({std::string(valueName), type, std::vector<BYTE>(data.begin(), data.begin() + dataSize)});
  }
  return values;
}

// A missing configuration key or media source key counts as success, since the aim is only that
// the key is gone. SaveCurrent calls this with a non-empty keyName only.
bool CMediaSourceTree::DeleteSavedMediaSource(const std::string& keyName) {
  const ScopedRegKey config = m_settings.OpenKey({});
  if (!config) return true;  // no configuration key: nothing of it is left to delete
  const LONG result = RegDeleteTree(config.Get(), keyName.c_str());
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

// Reads the values to carry over, deletes the old key, writes the new tree and commits, in that
// order. The flags, key names and version in memory change only after the commit, so a failed save
// can be tried again. False also means that there was no current media source or nothing had
// changed.
bool CMediaSourceTree::SaveCurrent() {
  MediaSourceRecord* source = m_current;
  if (!source || !(source->flags & kMediaSourceChanged)) return false;
  // The old tree is replaced inside one transaction: a save that fails half-way rolls back
  // and leaves the stored media source as it was. Without a transaction nothing is written.
  RegTransaction transaction;
  if (transaction.Status() != ERROR_SUCCESS) return false;
  // keyName is the key of the last load or save, while number decides the key written next. After
  // a change from 3 to 5 the old key of number 3 is deleted and one for 5 is created. A new media
  // source has no old key to read or delete.
  const bool stored = (source->flags & (kMediaSourceLoaded | kMediaSourceSaved)) && !source->keyName.empty();
  SavePlan plan;
  if (stored) {
    const std::string sourcePath = m_settings.PathOf("\\" + source->keyName);
    plan.source = ReadForeignValues(sourcePath, kMediaSourceFields);
    for (const SwitcherRecord* switcher : m_workSwitchers) {
      if (!switcher->keyName.empty()) {
        plan.switchers[switcher] = ReadForeignValues(sourcePath + "\\" + switcher->keyName, kSwitchFields);
      }
    }
  }
  // Inputs are found by their full registryPath and not through the media source's key, so this
  // runs even when the media source itself is not stored. An empty path simply yields no values.
  for (const SourceRecord* input : m_workInputs) {
    plan.inputs[input] = ReadForeignValues(input->registryPath, kSourceFields);
  }
  // This must come after the reads above, which need the old keys, and before the write, which
  // refuses a key that already exists; with an unchanged number both have the same name.
  if (stored && !DeleteSavedMediaSource(source->keyName)) return false;
  std::string writtenVersion;
  if (!WriteMediaSource(*source, plan, writtenVersion)) return false;
  if (transaction.Commit() != ERROR_SUCCESS) return false;
  // The version is taken over only now. Set before a save that rolled back, it would make the next
  // save skip writing "swVersion".
  if (!writtenVersion.empty()) m_version = writtenVersion;
  source->flags = static_cast<WORD>((source->flags | kMediaSourceSaved) & ~kMediaSourceChanged);
  RenameSaved(*source);
  return true;
}

// Writes the media source's key, then each working switcher with its inputs, then the remaining
// inputs. It returns at the first failure and leaves keys half written, so it relies on the
// caller's transaction to undo them.
bool CMediaSourceTree::WriteMediaSource(MediaSourceRecord& source, const SavePlan& plan, std::string& writtenVersion) {
  ScopedRegKey config = m_settings.OpenKey({});
  if (!config) {
    // The configuration key is created only while no version is known; with a known version, a
    // missing key fails the save.
    if (!m_version.empty() || !m_settings.CreateKey({})) return false;
    config = m_settings.OpenKey({});
    if (!config) return false;
  }
  if (m_version.empty()) {
    if (!WriteText(config.Get(), "swVersion", kLayoutVersion)) return false;
    writtenVersion = kLayoutVersion;
  }
  const std::string sourceName = KeyName(kMediaSourcePrefix, source.number);
  if (m_settings.KeyExists(config.Get(), sourceName)) return false;  // never overwrite another key
  const ScopedRegKey sourceKey = m_settings.CreateSubKey(config.Get(), sourceName);
  if (!sourceKey) return false;
  const HKEY key = sourceKey.Get();
  // The carried values come last and cannot replace the fields written before them, because
  // ReadForeignValues left out names from the same field table.
  if (!WriteText(key, "GroupTitle", source.GroupTitle.View()) || !WriteWord(key, "StartMode", source.StartMode) ||
      !WriteWord(key, "SwitcherDisplayMode", source.SwitcherDisplayMode) ||
      !WriteText(key, "CaptureDevice", source.CaptureDevice.View()) ||
      WriteRegValue(key, "PrivateStruct", REG_BINARY, source.PrivateStruct) != ERROR_SUCCESS ||
      !WriteCarried(key, plan.source)) {
    return false;
  }
  // The count is compared only when it is non-zero and there are working switchers: a count of 2
  // with one switcher fails, but 2 with none passes, as does a count of 0.
  if (source.switcherCount != 0 && !m_workSwitchers.empty() && source.switcherCount != m_workSwitchers.size()) {
    return false;
  }
  for (SwitcherRecord* switcher : m_workSwitchers) {
    const std::string switchName = KeyName(kSwitchPrefix, switcher->number);
    if (m_settings.KeyExists(key, switchName)) return false;  // two switchers of one number
    const ScopedRegKey switchKey = m_settings.CreateSubKey(key, switchName);
    if (!switchKey) return false;
    // The length limit comes from row 1 of kSwitchFields, so the order of that table matters here.
    // One character is kept back for the zero WriteText appends: a length of 8 leaves 7
    // characters.
    const std::string_view port = std::string_view(switcher->port).substr(0, kSwitchFields[1].length - 1u);
    if (!WriteText(switchKey.Get(), "Title", switcher->Title.View()) ||
        !WriteWord(switchKey.Get(), "Model", switcher->model) || !WriteText(switchKey.Get(), "Port", port) ||
        !WriteCarried(switchKey.Get(), SavePlan::Of(plan.switchers, switcher))) {
      return false;
    }
    for (SourceRecord* input : m_workInputs) {
      if (input->switcher == switcher && !WriteInputKey(switchKey.Get(), *input, switcher, plan)) return false;
    }
  }
  // Inputs without a switcher, or whose switcher is not among the working ones, go directly under
  // the media source. They are the ones the loop above passed over.
  for (SourceRecord* input : m_workInputs) {
    const bool onWorkingSwitcher =
        input->switcher && std::find(m_workSwitchers.begin(), m_workSwitchers.end(), input->switcher) != m_workSwitchers.end();
    if (!onWorkingSwitcher && !WriteInputKey(key, *input, nullptr, plan)) return false;
  }
  return true;
}

// Updates vidType in the input record itself before writing it, so record and key hold the same
// code. Numbers must be unique only within one parent: inputs numbered 1 under two switchers are
// fine, two under the same switcher fail the save.
bool CMediaSourceTree::WriteInputKey(HKEY parent, SourceRecord& input, const SwitcherRecord* switcher,
                                     const SavePlan& plan) {
  if (!switcher) {
    input.vidType = 0;  // an input without switcher has no port code
  } else {
    // The port code follows the kind and wiring choice; a model or choice the conversion does
    // not know keeps the stored code instead of wiping it.
    PortCodeFields code = input;
    // ConvertPortCode clears vidType before it checks model and choice, which is why it works on a
    // copy. For an MX-8 with choice 9 it returns 0, and the input keeps its old code.
    if (ConvertPortCode(switcher->model, code, PortCodeDirection::Encode)) input.vidType = code.vidType;
  }
  const std::string inputName = KeyName(kSourcePrefix, input.number);
  if (m_settings.KeyExists(parent, inputName)) return false;  // two inputs of one number
  const ScopedRegKey inputKey = m_settings.CreateSubKey(parent, inputName);
  if (!inputKey) return false;
  const HKEY key = inputKey.Get();
  return WriteText(key, "Title", input.Title.View()) && WriteWord(key, "State", input.State) &&
         WriteWord(key, "VidType", input.vidType) && WriteText(key, "PauseFile", input.PauseFile.View()) &&
         WriteRegValue(key, "PrivateStruct", REG_BINARY, input.PrivateStruct) == ERROR_SUCCESS &&
         WriteCarried(key, SavePlan::Of(plan.inputs, &input));
}

// Brings the names in memory in line with the keys just written, since the next save reads and
// deletes by them. The choice of an input's parent must stay the same as in WriteMediaSource, or
// registryPath would point to a key that does not exist.
void CMediaSourceTree::RenameSaved(MediaSourceRecord& source) {
  source.keyName = KeyName(kMediaSourcePrefix, source.number);
  const std::string sourcePath = "\\" + source.keyName;
  // Switchers are renamed before the loop over the inputs, whose paths contain the switcher's key
  // name.
  for (SwitcherRecord* switcher : m_workSwitchers) switcher->keyName = KeyName(kSwitchPrefix, switcher->number);
  for (SourceRecord* input : m_workInputs) {
    input->keyName = KeyName(kSourcePrefix, input->number);
    const bool onWorkingSwitcher =
        input->switcher && std::find(m_workSwitchers.begin(), m_workSwitchers.end(), input->switcher) != m_workSwitchers.end();
    const std::string parent = onWorkingSwitcher ? sourcePath + "\\" + input->switcher->keyName : sourcePath;
    input->registryPath = m_settings.PathOf(parent + "\\" + input->keyName);
  }
}
