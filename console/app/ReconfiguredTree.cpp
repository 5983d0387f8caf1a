/*
 * Merges the media sources of a side registry tree into the settings store. PlanMerge works on
 * plain records and touches no registry, so matching and numbering are settled before a key is
 * changed. MergeReconfiguredTree reads both trees, has the plan made, then carries it out record
 * by record through a MergeWriter, which a caller can replace by way of the factory. The side key
 * is deleted as the last write before the commit.
 */
#include "console/app/ReconfiguredTree.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/registry/Registry.h"

namespace {

constexpr char kMediaSourcePrefix[] = "mediasource";
// sizeof counts the closing null, so the length is 12 - 1 = 11, the point where the number begins
// in "MediaSource3".
constexpr std::size_t kMediaSourcePrefixLength = sizeof kMediaSourcePrefix - 1;

std::string MediaSourceKey(int number) { return "MediaSource" + std::to_string(number); }

bool NumberUsed(const std::vector<MergeRecord>& records, int number) {
  return std::any_of(records.begin(), records.end(), [&](const MergeRecord& r) { return r.current == number; });
}

bool DeviceUsed(const std::vector<MergeRecord>& records, int device) {
  return std::any_of(records.begin(), records.end(), [&](const MergeRecord& r) { return r.device == device; });
}

// The "CaptureDevice" texts of the media sources among `names` of `tree`'s root.
std::vector<MergeSource> ReadSources(CRegKeyTree& tree, const std::vector<std::string>& names) {
  std::vector<MergeSource> sources;
  for (const std::string& name : names) {
    if (MediaSourceNumberOf(name) == 0) continue;
    MergeSource source;
    source.name = name;
    // A source whose text can't be read is kept and marked, because the two trees treat it
    // differently: among the current sources it stops the merge, among the side sources it is
    // passed over.
    source.readable = tree.GetString(name.c_str(), "CaptureDevice", source.device, nullptr) == platform::ERROR_SUCCESS;
    sources.push_back(std::move(source));
  }
  return sources;
}

}  // namespace

DeviceText SplitDeviceText(const std::string& text) {
  DeviceText result;
  // The first point decides, so "12. Cam 1.5" gives device 12 and description "Cam 1.5".
  const std::size_t point = text.find('.');
  if (point == std::string::npos) {
    result.description = text;
    return result;
  }
  result.hasPoint = true;
  // atoi gives 0 when the text before the point does not start with a number, so "x. Cam" and ".
  // Cam" have device 0 with hasPoint set.
  result.device = std::atoi(text.substr(0, point).c_str());
  std::size_t start = point + 1;
  while (start < text.size() && text[start] == ' ') ++start;
  result.description = text.substr(start);
  return result;
}

bool BeginsWithNoCase(const std::string& name, const char* prefix) {
  for (std::size_t i = 0; prefix[i]; ++i) {
    // Only the name is lowered, so an upper-case letter in the prefix would match nothing. The
    // cast keeps tolower defined for characters above 127.
    if (i >= name.size() || std::tolower(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
  }
  return true;
}

int MediaSourceNumberOf(const std::string& name) {
  if (!BeginsWithNoCase(name, kMediaSourcePrefix)) return 0;
  // The suffix is a whole decimal number or the key is not a media source.
  const std::string suffix = name.substr(kMediaSourcePrefixLength);
  // Nine digits at most keep the value within int (999999999). "MediaSource0" passes this test but
  // still yields 0, which callers take as no media source.
  if (suffix.empty() || suffix.size() > 9 ||
      !std::all_of(suffix.begin(), suffix.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return 0;
  }
  return std::atoi(suffix.c_str());
}

MergePlan PlanMerge(const std::vector<MergeSource>& current, const std::vector<MergeSource>& side) {
  MergePlan plan;
  for (const MergeSource& source : current) {
    const DeviceText text = SplitDeviceText(source.device);
    // Each current source starts with side -1. A record that still has -1 after the matching below
    // has no counterpart in the side key.
    plan.records.push_back({text.description, MediaSourceNumberOf(source.name), -1, text.device});
  }
  for (const MergeSource& source : side) {
    const int number = MediaSourceNumberOf(source.name);
    if (number == 0 || !source.readable) continue;
    const DeviceText text = SplitDeviceText(source.device);
    // A number of 0 before a point is refused, but a text without a point also has device 0 and is
    // accepted.
    if (text.hasPoint && text.device == 0) continue;
    ++plan.taken;
    auto same = std::find_if(plan.records.begin(), plan.records.end(),
                             [&](const MergeRecord& r) { return r.description == text.description; });
    if (same != plan.records.end()) {
      // Only the side number changes: the record keeps its current number and its current device
      // number, whatever device the side text names.
      same->side = number;
      continue;
    }
    int device = text.device;
    // Numbers below 11 are taken over as they stand, even when another record has the same one.
    // From 11 on the next unused one is sought: with 12 and 13 in use, a new 12 becomes 14.
    if (device >= 11) {
      while (DeviceUsed(plan.records, device)) ++device;
    }
    // Records due for deletion still hold their numbers here, so a new source can't land on a key
    // that the same merge deletes. With 1 and 3 in use the new source gets 2.
    int free = 1;
    while (NumberUsed(plan.records, free)) ++free;
    plan.records.push_back({text.description, free, number, device});
  }
  return plan;
}

platform::LONG MergeWriter::MoveStrings() {
  // A side key without "Strings" counts as success, as there is nothing to move.
  if (!m_side.GetSubkey("Strings", false)) return platform::ERROR_SUCCESS;
  return m_side.MoveSubkey("Strings", m_store, "Strings", false);
}

platform::LONG MergeWriter::DeleteSource(int current) {
  const platform::LONG result = m_store.DeleteSubkey(MediaSourceKey(current).c_str());
  // A source that is already gone is what the deletion wanted, so it must not fail the merge.
  return result == platform::ERROR_FILE_NOT_FOUND ? platform::ERROR_SUCCESS : result;
}

platform::LONG MergeWriter::MoveSource(int side, int current) {
  return m_side.MoveSubkey(MediaSourceKey(side).c_str(), m_store, MediaSourceKey(current).c_str(), true);
}

platform::LONG MergeWriter::WriteDevice(int current, const std::string& text) {
  return m_store.SetString(MediaSourceKey(current).c_str(), "CaptureDevice", text.c_str());
}

platform::LONG MergeWriter::DeleteSideKey() {
  // The path is fetched before the tree is closed, and the deletion then goes by path. m_side has
  // no open keys afterwards, so this has to be the last writer call.
  const std::string path = m_side.RootPath();
  m_side.CloseAll();
  return platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, path.c_str());
}

MergeResult MergeReconfiguredTree(CRegKeyTree& store, const std::string& sidePath,
                                  const std::vector<std::string>& rootSubkeys, const std::string& networkDevice,
                                  const MergeWriterFactory& makeWriter) {
  CRegKeyTree side;
  if (!side.OpenRoot(sidePath.c_str(), platform::KEY_READ | platform::KEY_WRITE)) return MergeResult::NoSideKey;

  // Everything is read and checked before the first write.
  const std::vector<MergeSource> current = ReadSources(store, rootSubkeys);
  for (const MergeSource& source : current) {
    // An empty text is accepted; an unreadable one or one like ". Cam" ends the merge before
    // anything is written.
    if (!source.readable || (!source.device.empty() && source.device.front() == '.')) return MergeResult::BadCurrent;
  }
  std::vector<std::string> sideNames;
  side.EnumSubkeys(nullptr, sideNames);
  const MergePlan plan = PlanMerge(current, ReadSources(side, sideNames));

  std::unique_ptr<MergeWriter> writer = makeWriter ? makeWriter(store, side) : std::make_unique<MergeWriter>(store, side);
  platform::RegTransaction transaction;
  if (transaction.Status() != platform::ERROR_SUCCESS) return MergeResult::StoreFailed;
  auto ok = [](platform::LONG result) { return result == platform::ERROR_SUCCESS; };
  // Without this test a side key with no usable source would leave each record at side -1, and the
  // loop would delete the current sources.
  if (plan.taken > 0) {
    if (!ok(writer->MoveStrings())) return MergeResult::StoreFailed;
    for (const MergeRecord& record : plan.records) {
      if (record.side == -1) {
        if (record.description != networkDevice && !ok(writer->DeleteSource(record.current))) {
          return MergeResult::StoreFailed;
        }
        continue;
      }
      if (!ok(writer->MoveSource(record.side, record.current))) return MergeResult::StoreFailed;
      // The moved key brings the side's own text, whose number may differ from the planned one.
      // With planned device 12 the text is rewritten as "12. Screen Capture Device"; up to 10 the
      // moved text stays.
      if (record.device > 10 &&
          !ok(writer->WriteDevice(record.current, std::to_string(record.device) + ". " + record.description))) {
        return MergeResult::StoreFailed;
      }
    }
  }
  if (!ok(writer->DeleteSideKey()) || !ok(transaction.Commit())) return MergeResult::StoreFailed;
  return plan.taken > 0 ? MergeResult::Merged : MergeResult::NothingTaken;
}
