#pragma once
// The take-over of a media-source tree that tmConfig wrote into the side key (the product key
// with "_tmp" appended) during a reconfiguration.
//
// Sources are matched by the description of their "CaptureDevice" text: a side source with the
// description of a current one replaces that source's content under the current number; a new
// one takes the smallest free "MediaSource%d" number and a device number (11 and up) no other
// source has; a current source the side key lacks is deleted unless it is a network camera
// ("Network Video Device"). Everything is read and checked before anything is written; the
// writes, the deletion of the side key included, are one store transaction, so a failure
// leaves both trees as they were and the next start tries again.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/RegKeyTree.h"

// "12. Screen Capture Device": device 12, description "Screen Capture Device". The number is
// the leading number before the first point, the description the text after it with leading
// blanks removed; a text without a point has device 0 and is all description.
struct DeviceText {
  int device = 0;
  std::string description;
  bool hasPoint = false;
};
DeviceText SplitDeviceText(const std::string& text);

// True when name begins with prefix (lower case) in any case: "MediaSource3" and "mediasource".
bool BeginsWithNoCase(const std::string& name, const char* prefix);

// The number of a "MediaSource<n>" name (any case), 0 for any other name.
int MediaSourceNumberOf(const std::string& name);

// One media source as the merge sees it.
struct MergeRecord {
  std::string description;
  int current = 0;  // "MediaSource%d" number in the settings store
  int side = -1;    // number in the side key, -1 when the side key has no such source
  int device = 0;
};

// What the merge reads: the current sources (root subkey names and their "CaptureDevice"
// texts) and the side key's.
struct MergeSource {
  std::string name;    // "MediaSource3"
  bool readable = false;
  std::string device;  // "CaptureDevice"
};

// The records after matching; `taken` counts the side sources used. Pure.
struct MergePlan {
  std::vector<MergeRecord> records;
  int taken = 0;
};
MergePlan PlanMerge(const std::vector<MergeSource>& current, const std::vector<MergeSource>& side);

// Why a merge did not take place.
enum class MergeResult {
  Merged,        // the side key's sources are the current ones now; the side key is gone
  NothingTaken,  // the side key had no usable source; it was deleted
  NoSideKey,     // the side key cannot be opened
  BadCurrent,    // a current source's "CaptureDevice" is missing or begins with a point
  StoreFailed,   // a write failed: nothing changed
};
// True for the results that leave the side key behind for the next start.
inline bool MergeFailed(MergeResult result) {
  return result == MergeResult::NoSideKey || result == MergeResult::BadCurrent || result == MergeResult::StoreFailed;
}

// The writes of a merge, each one checked. The merge runs them inside one transaction; a test
// makes one of them fail to see that nothing changes.
class MergeWriter {
 public:
  MergeWriter(CRegKeyTree& store, CRegKeyTree& side) : m_store(store), m_side(side) {}
  virtual ~MergeWriter() = default;
  virtual platform::LONG MoveStrings();
  virtual platform::LONG DeleteSource(int current);
  virtual platform::LONG MoveSource(int side, int current);
  virtual platform::LONG WriteDevice(int current, const std::string& text);
  virtual platform::LONG DeleteSideKey();

 protected:
  CRegKeyTree& m_store;
  CRegKeyTree& m_side;
};

// Takes over the side key at `sidePath` (under HKEY_LOCAL_MACHINE) into `store` (open on the
// product root). rootSubkeys: the names of the root's subkeys. networkDevice: the description
// of network cameras (string 2424). makeWriter: the writes (empty: MergeWriter itself).
using MergeWriterFactory = std::function<std::unique_ptr<MergeWriter>(CRegKeyTree& store, CRegKeyTree& side)>;
MergeResult MergeReconfiguredTree(CRegKeyTree& store, const std::string& sidePath,
                                  const std::vector<std::string>& rootSubkeys, const std::string& networkDevice,
                                  const MergeWriterFactory& makeWriter = {});
