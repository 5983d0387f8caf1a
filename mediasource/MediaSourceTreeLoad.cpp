// Loading the media-source tree from the registry.

#include <algorithm>
#include <cstring>

#include "mediasource/MediaSourceTree.h"

using namespace platform;

namespace {

struct NumberedKey {
  WORD number;
  std::string name;
};

// The number of a key named prefix + digits (+ anything): the prefix matches case-sensitively
// and the rest begins with a digit. Numbers above 65534 are refused: 0xFFFF marks a record
// without number, and larger values would wrap onto other keys' numbers.
std::optional<WORD> NumberOfKey(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::size_t value = 0;
  std::size_t i = prefix.size();
  if (name[i] < '0' || name[i] > '9') return std::nullopt;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::size_t>(name[i] - '0');
    if (value >= kUnnumbered) return std::nullopt;
  }
  return static_cast<WORD>(value);
}

// The subkeys of `key` named prefix + number, one per number, in ascending number order (keys
// of equal number keep their listing order before the choice). Of keys sharing a number the
// one written as prefix + number wins, else the first listed: two records must never share a
// key, and the plain name is the one other programs open.
std::vector<NumberedKey> NumberedSubkeys(CRegSettings& settings, HKEY key, std::string_view prefix) {
  std::vector<NumberedKey> found;
  std::string name;
  for (DWORD index = 0;; ++index) {
    name.assign(prefix);
    if (!settings.EnumSubkey(key, index, name)) break;
    const std::optional<WORD> number = NumberOfKey(name, prefix);
    if (!number) continue;
    const bool plain = name == std::string(prefix) + std::to_string(*number);
    auto same = std::find_if(found.begin(), found.end(), [&](const NumberedKey& k) { return k.number == *number; });
    if (same == found.end()) {
      found.push_back({*number, name});
    } else if (plain) {
      same->name = name;
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const NumberedKey& a, const NumberedKey& b) { return a.number < b.number; });
  return found;
}

}  // namespace

int CMediaSourceTree::Load() {
  m_editedTitle.clear();
  ClearAll();
  const ScopedRegKey config = m_settings.OpenKey({});
  if (!config) return 0;
  char version[kLayoutVersionMax] = {};
  DWORD type = REG_SZ;
  if (!m_settings.ReadValue("swVersion", std::span(reinterpret_cast<BYTE*>(version), sizeof version), type) ||
      type != REG_SZ) {
    return 0;
  }
  version[sizeof version - 1] = 0;
  m_version = version;

  for (NumberedKey& key : NumberedSubkeys(m_settings, config.Get(), kMediaSourcePrefix)) {
    auto source = std::make_unique<MediaSourceRecord>();
    source->number = key.number;
    source->flags = kMediaSourceLoaded;
    source->keyName = std::move(key.name);
    m_sources.push_back(std::move(source));
  }
  int defaulted = 0;
  for (auto& source : m_sources) {
    source->StartMode = 0;
    source->SwitcherDisplayMode = 0;
    defaulted += ReadMediaSourceValues(m_settings, "\\" + source->keyName, *source);
  }
  for (auto& source : m_sources) {
    if (!LoadInputs(config.Get(), *source, defaulted)) return 0;
  }
  return defaulted ? 2 : 1;
}

bool CMediaSourceTree::LoadInputs(HKEY config, MediaSourceRecord& source, int& defaulted) {
  const std::string sourcePath = "\\" + source.keyName;
  const std::string single = source.keyName + "\\Source0";
  if (m_settings.KeyExists(config, single)) {
    auto input = std::make_unique<SourceRecord>();
    input->number = 0;
    input->owner = &source;
    input->keyName = "Source0";
    input->registryPath = m_settings.PathOf(sourcePath + "\\Source0");
    defaulted += ReadSourceValues(m_settings, sourcePath + "\\Source0", *input);
    input->kind = static_cast<WORD>(input->vidType >> 11);
    source.inputs.push_back(std::move(input));
    source.inputCount = 1;
    source.switcherCount = 0;
    return true;
  }
  const ScopedRegKey sourceKey = m_settings.OpenSubKey(config, source.keyName);
  if (!sourceKey) return false;
  for (NumberedKey& key : NumberedSubkeys(m_settings, sourceKey.Get(), kSwitchPrefix)) {
    auto switcher = std::make_unique<SwitcherRecord>();
    switcher->number = key.number;
    switcher->owner = &source;
    switcher->handle = kNoPort;
    switcher->deviceModel = 0;
    switcher->model = kSwitcherModelUnknown;
    switcher->keyName = std::move(key.name);
    defaulted += ReadSwitchValues(m_settings, sourcePath + "\\" + switcher->keyName, *switcher);
    source.switchers.push_back(std::move(switcher));
  }
  for (auto& switcher : source.switchers) {
    const ScopedRegKey switchKey = m_settings.OpenSubKey(sourceKey.Get(), switcher->keyName);
    if (!switchKey) return false;
    const std::string switchPath = sourcePath + "\\" + switcher->keyName;
    for (NumberedKey& key : NumberedSubkeys(m_settings, switchKey.Get(), kSourcePrefix)) {
      auto input = std::make_unique<SourceRecord>();
      input->number = key.number;
      input->owner = &source;
      input->switcher = switcher.get();
      input->State = 0;
      input->keyName = std::move(key.name);
      const std::string inputPath = switchPath + "\\" + input->keyName;
      input->registryPath = m_settings.PathOf(inputPath);
      defaulted += ReadSourceValues(m_settings, inputPath, *input);
      // An unknown model decodes to choice 0; the stored VidType is kept either way.
      ConvertPortCode(switcher->model, *input, PortCodeDirection::Decode);
      source.inputs.push_back(std::move(input));
    }
  }
  source.switcherCount = static_cast<WORD>(source.switchers.size());
  source.inputCount = static_cast<WORD>(source.inputs.size());
  return true;
}
