// The set-up of a card: its media source opened, the capture owner and its dependents made.
#include <algorithm>

#include "capture/dshow/DShowDevice.h"
#include "common/ProductRegistry.h"

using platform::DWORD;
using platform::WORD;

namespace {

struct InputKey {
  std::string registryPath;
};

// The inputs of the active media source in the layer's order; empty when it has none.
std::vector<InputKey> ListInputs(CCaptureSourceTree& tree) {
  std::vector<InputKey> inputs;
  const std::size_t limit = tree.WorkingInputs().size();
  std::optional<SourceRecord*> input = tree.NextInput(nullptr);
  while (input && *input && inputs.size() < limit) {
    inputs.push_back({(*input)->registryPath});
    input = tree.NextInput(*input);
  }
  return inputs;
}

}  // namespace

bool CDShowDevice::SetUp(int mediaSource, const AddDeviceCallback& add, CCaptureControl*) {
  if (m_mode != Mode::Prototype) return false;
  const char* product = GetProductKey();
  if (!product || !*product) return false;
  std::unique_ptr<CCaptureSourceTree> tree = m_treeFactory ? m_treeFactory() : std::make_unique<CCaptureSourceTree>();
  if (!tree) return false;
  tree->Settings().SetBaseKey(product);
  SourceSelection* active = tree->OpenSource(mediaSource);
  if (!active) return false;
  PrivateStructBytes* record = tree->ActivePrivateStruct(kDShowPrivate.type, kDShowPrivate.subtype);
  if (!record) return false;
  tree->SaveActive();
  const DWORD kind = active->kind;
  if (kind != kCaptureSourceDevice && kind != kCaptureSourceSwitchedDevice) return false;

  // Every input is listed before the owner's thread starts: from then on the tree is its.
  const std::vector<InputKey> inputs = ListInputs(*tree);
  if (inputs.empty()) return false;
  const bool switched = kind == kCaptureSourceSwitchedDevice;
  if (switched) {
    tree->SetSettleTime(std::min(PrivateStructFields::Decode(*record).settleMs, kMaxSettleMs));
    if (!tree->WorkingSwitchers().empty()) tree->SelectInput(1, SettleWait::No);
  }

  auto owner = std::make_unique<CDShowDevice>(DeviceNumber(), 0, inputs.front().registryPath, Clients(),
                                              std::move(tree), m_friendlyName, switched ? 1 : 0, m_devices);
  CDShowDevice* const ownerDevice = owner.get();
  owner->SetCaptureOwner(ownerDevice);
  if (!add(std::move(owner))) return false;  // freed by the callback, with the tree

  for (std::size_t i = 1; i < inputs.size(); ++i) {
    auto dependent = std::make_unique<CDShowDevice>(DeviceNumber(), static_cast<int>(i), inputs[i].registryPath,
                                                    Clients(), ownerDevice, static_cast<WORD>(i + 1));
    dependent->SetCaptureOwner(ownerDevice);
    if (!add(std::move(dependent))) break;  // a shorter list of inputs
  }
  return true;
}
