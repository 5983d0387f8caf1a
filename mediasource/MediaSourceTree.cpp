/*
 * Holds the media sources in memory and lets one at a time, m_current, be edited through working
 * lists. Those lists are plain pointers; the records belong to the committed lists of their source
 * or, when new or copied, to the pending lists. Inserting and removing change the working lists
 * and set the pending flag, and CommitEdits then rebuilds the committed lists and frees what was
 * left out. Selecting another source or deselecting commits first, so edits stay in memory without
 * being saved. Connecting and switching use the working lists too.
 */
#include "mediasource/MediaSourceTree.h"

#include <algorithm>

#include "mediasource/CaptureDeviceText.h"

using namespace platform;

namespace {

template <class R>
const R* Address(const std::unique_ptr<R>& owner) { return owner.get(); }
template <class R>
const R* Address(R* pointer) { return pointer; }

// 1-based position of a record in a list of pointers or owners (which may hold moved-from
// nulls), 0 when it is not there.
template <class List, class R>
int PositionIn(const List& list, const R* record) {
  // Only addresses are compared. Adding 1 to the index keeps 0 free for "not there".
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (Address(list[i]) == record) return static_cast<int>(i) + 1;
  }
  return 0;
}

// Takes the owner of a record out of a list (null when it is not there).
template <class R>
std::unique_ptr<R> TakeFrom(std::vector<std::unique_ptr<R>>& list, const R* record) {
  const int position = PositionIn(list, record);
  if (!position) return nullptr;
  // The owner is moved out before the erase, which would otherwise destroy the record.
  std::unique_ptr<R> owner = std::move(list[position - 1]);
  list.erase(list.begin() + (position - 1));
  return owner;
}

}  // namespace

CMediaSourceTree::CMediaSourceTree() : CMediaSourceTree(std::make_unique<CSwitcherPorts>()) {}

// Members are initialised in the order of their declaration, so m_ports has to be declared before
// m_switching, which takes a reference to *m_ports.
CMediaSourceTree::CMediaSourceTree(std::unique_ptr<CSwitcherPorts> ports, VfwDriverQuery vfwDrivers)
    : m_ports(std::move(ports)), m_switching(*m_ports), m_vfwQuery(std::move(vfwDrivers)) {
  // The multimedia timer resolution needs no raising here: the switcher clock is monotonic
  // with millisecond resolution.
  m_comPorts = m_ports->Ports();
  EnumVfwDrivers();
}

// Open ports are closed through m_ports and m_switching, so this has to happen before the members
// are destroyed.
CMediaSourceTree::~CMediaSourceTree() { ClearAll(); }

MediaSourceRecord* CMediaSourceTree::MediaSourceAt(int position) const {
  if (position < 1 || position > MediaSourceCount()) return nullptr;
  return m_sources[static_cast<std::size_t>(position) - 1].get();
}

int CMediaSourceTree::PositionOf(const MediaSourceRecord* record) const {
  return record ? PositionIn(m_sources, record) : 0;
}

// ---- Record lifetimes ----

void CMediaSourceTree::FreeInput(std::unique_ptr<SourceRecord> input) {
  // A freed record's address may be reused by the next one: the switching must not take it
  // for the input the switcher is still on.
  if (input && m_switching.CurrentInput() == input.get()) m_switching.ClearCurrentInput();
}

// Expects a record already taken out of its list and destroys it on return. When its port is open,
// the current input is cleared even if it is on another switcher; the next command is then built
// from idle.
void CMediaSourceTree::FreeSwitcher(std::unique_ptr<SwitcherRecord> switcher) {
  if (!switcher) return;
  if (m_ports->IsOpen(switcher->handle)) {
    m_switching.ClearCurrentInput();
    m_ports->Close(switcher->handle);
  }
  // No input may keep pointing at a freed switcher.
  const auto forget = [&](SourceRecord* input) {
    if (input->switcher == switcher.get()) input->switcher = nullptr;
  };
  // An input can be reached through the working list, the pending list or a source's committed
  // list, so all three are searched.
  for (SourceRecord* input : m_workInputs) forget(input);
  for (auto& input : m_pendingInputs) forget(input.get());
  for (auto& source : m_sources) {
    for (auto& input : source->inputs) forget(input.get());
  }
}

// The plain pointers go first: the records freed below may be among them, and FreeSwitcher walks
// m_workInputs, which must not hold a dead pointer by then.
void CMediaSourceTree::ClearWorkingLists() {
  m_workInputs.clear();
  m_workSwitchers.clear();
  while (!m_pendingInputs.empty()) FreeInput(TakeFrom(m_pendingInputs, m_pendingInputs.back().get()));
  while (!m_pendingSwitchers.empty()) FreeSwitcher(TakeFrom(m_pendingSwitchers, m_pendingSwitchers.back().get()));
}

// Frees from the back, so an erase shifts no other owner. The caller must have emptied the working
// lists if they point at these records.
void CMediaSourceTree::FreeCommitted(MediaSourceRecord& source) {
  while (!source.inputs.empty()) FreeInput(TakeFrom(source.inputs, source.inputs.back().get()));
  while (!source.switchers.empty()) FreeSwitcher(TakeFrom(source.switchers, source.switchers.back().get()));
}

void CMediaSourceTree::ClearAll() {
  ClearWorkingLists();
  // The records are freed while m_sources is still whole, because FreeSwitcher goes through the
  // inputs of every source.
  for (auto& source : m_sources) FreeCommitted(*source);
  m_sources.clear();
  m_current = nullptr;
  m_version.clear();
}

// A record of another media source fails this test, so an insert cannot mix sources. A committed
// record taken out of the working list still passes until the next commit and can be inserted
// again.
bool CMediaSourceTree::OwnsInput(const SourceRecord* input) const {
  return input && m_current && (PositionIn(m_pendingInputs, input) || PositionIn(m_current->inputs, input));
}

bool CMediaSourceTree::OwnsSwitcher(const SwitcherRecord* switcher) const {
  return switcher && m_current &&
         (PositionIn(m_pendingSwitchers, switcher) || PositionIn(m_current->switchers, switcher));
}

// Needs a current source. The callers make sure of that by first finding the record in a working
// list or among those m_current owns.
void CMediaSourceTree::MarkEdited() {
  // The device parameters depend on the inputs and switchers: rebuild them before the next use.
  m_current->flags |= kMediaSourcePending;
  InvalidatePrivateStructVersion(m_current->PrivateStruct);
  m_current->inputCount = static_cast<WORD>(m_workInputs.size());
  m_current->switcherCount = static_cast<WORD>(m_workSwitchers.size());
}

// With 1, 2 and 4 in use the answer is 3. Pending inputs count as well, or two NewInput calls in a
// row would get the same number. The search starts at 1 because CommitInputs gives 0 to a sole
// input without switcher.
WORD CMediaSourceTree::LowestFreeInputNumber() const {
  // Numbers must stay unique within the media source: each names its "Source%d" key.
  for (WORD number = 1; number < kUnnumbered; ++number) {
    const auto uses = [number](const SourceRecord* input) { return input->number == number; };
    if (std::none_of(m_workInputs.begin(), m_workInputs.end(), uses) &&
        std::none_of(m_pendingInputs.begin(), m_pendingInputs.end(), [&](const auto& p) { return uses(p.get()); })) {
      return number;
    }
  }
  return kUnnumbered;
}

WORD CMediaSourceTree::NextSwitcherNumber() const {
  // Count + 1 as ever; skipping numbers in use keeps two switchers from sharing one key.
  const auto used = [this](WORD number) {
    return std::any_of(m_workSwitchers.begin(), m_workSwitchers.end(),
                       [number](const SwitcherRecord* s) { return s->number == number; }) ||
           std::any_of(m_pendingSwitchers.begin(), m_pendingSwitchers.end(),
                       [number](const auto& s) { return s->number == number; });
  };
  // Two working switchers numbered 1 and 3 start the search at 3, which is taken, and give 4. The
  // wider type keeps the count from wrapping before it is capped at kUnnumbered.
  std::size_t number = m_workSwitchers.size() + 1;
  while (number < kUnnumbered && used(static_cast<WORD>(number))) ++number;
  return static_cast<WORD>(std::min<std::size_t>(number, kUnnumbered));
}

// ---- Media sources ----

int CMediaSourceTree::SelectMediaSource(int n) {
  MediaSourceRecord* source = MediaSourceAt(n);
  if (!source) return 0;
  // The commit works on the source being left, so it must come before m_current changes. Clearing
  // the lists then also frees new records that were never inserted.
  CommitEdits(CommitMode::Keep);
  ClearWorkingLists();
  m_current = source;
  m_editedTitle = source->GroupTitle.Str();
  // The working lists start in the committed order; ownership stays with the source.
  for (auto& switcher : source->switchers) m_workSwitchers.push_back(switcher.get());
  for (auto& input : source->inputs) m_workInputs.push_back(input.get());
  source->switcherCount = static_cast<WORD>(m_workSwitchers.size());
  source->inputCount = static_cast<WORD>(m_workInputs.size());
  return 1;
}

MediaSourceRecord* CMediaSourceTree::NewMediaSource() {
  CommitEdits(CommitMode::Keep);
  ClearWorkingLists();
  auto record = std::make_unique<MediaSourceRecord>();
  // The empty key path gives each field its table default, such as the title "Media Source
  // Untitled".
  ReadMediaSourceValues(m_settings, {}, *record);
  WORD number = 1;
  while (number < kUnnumbered &&
         std::any_of(m_sources.begin(), m_sources.end(), [number](const auto& s) { return s->number == number; })) {
    ++number;
  }
  // Numbers 1 to 0xFFFE are all taken. The former source is already committed and its working
  // lists are gone, so none stays current.
  if (number == kUnnumbered) {
    m_current = nullptr;
    return nullptr;
  }
  record->number = number;
  // Set at once, so that a new source is committed when it is left even if nothing was inserted.
  record->flags = kMediaSourcePending;
  // The pointer outlives the push_back and later growth of m_sources, since the vector moves the
  // owners and not the records.
  m_current = record.get();
  m_sources.push_back(std::move(record));
  m_editedTitle.clear();
  return m_current;
}

int CMediaSourceTree::DeleteMediaSource() {
  MediaSourceRecord* source = m_current;
  const int position = PositionOf(source);
  if (!position) return 0;
  // The stored copy is deleted first: if that fails, the source stays in the list and remains
  // current.
  if ((source->flags & (kMediaSourceLoaded | kMediaSourceSaved)) && !source->keyName.empty() &&
      !DeleteSavedMediaSource(source->keyName)) {
    return 0;
  }
  ClearWorkingLists();
  FreeCommitted(*source);
  m_current = nullptr;
  m_sources.erase(m_sources.begin() + (position - 1));
  return 1;
}

int CMediaSourceTree::DiscardAll() {
  // Each pass removes the first source, so the next one moves up to position 1. A failure ends the
  // loop and leaves the remaining sources in place.
  while (!m_sources.empty()) {
    if (!SelectMediaSource(1) || !DeleteMediaSource()) return 0;
  }
  return 1;
}

int CMediaSourceTree::Deselect() {
  if (!m_current) return 0;
  // Keeps the edits in memory only; a save needs CommitMode::Save.
  CommitEdits(CommitMode::Keep);
  ClearWorkingLists();
  m_current = nullptr;
  return 1;
}

int CMediaSourceTree::ApplyTitle() {
  if (!m_current) return 0;
  m_current->GroupTitle.Assign(m_editedTitle);
  return 1;
}

bool CMediaSourceTree::IsDeviceUsed(std::string_view text) const {
  // Every source is compared, the current one included, so a device chosen there counts as used.
  return std::any_of(m_sources.begin(), m_sources.end(), [text](const auto& s) { return s->CaptureDevice == text; });
}

int CMediaSourceTree::EnumVfwDrivers() {
  m_vfwDrivers.clear();
  if (m_vfwQuery) {
    for (int index = 0; index < kVfwDriverSlots; ++index) {
      // Slots without a description are skipped, so a place in m_vfwDrivers is not a slot number.
      if (std::optional<std::string> description = m_vfwQuery(index)) m_vfwDrivers.push_back(std::move(*description));
    }
  }
  return m_vfwDrivers.empty() ? -1 : 1;
}

int CMediaSourceTree::EnumVfwDrivers(std::string_view name) {
  if (name == kScreenCaptureDeviceName || !m_vfwQuery) return kVfwDriverSlots;
  for (int index = 0; index < kVfwDriverSlots; ++index) {
    // Asks the slots again because the answer is a slot number: with drivers in slots 0 and 2
    // only, the second name in m_vfwDrivers belongs to slot 2. A result of kVfwDriverSlots means
    // not found.
    const std::optional<std::string> description = m_vfwQuery(index);
    if (description && *description == name) return index;
  }
  return kVfwDriverSlots;
}

// ---- Inputs ----

SourceRecord* CMediaSourceTree::NewInput() {
  if (!m_current) return nullptr;
  auto input = std::make_unique<SourceRecord>();
  ReadSourceValues(m_settings, {}, *input);
  input->kind = 0;
  input->choice = 0;
  input->switcher = nullptr;
  input->owner = m_current;
  input->State = 0;
  input->number = LowestFreeInputNumber();
  // The input is owned here but is not in the working list until InsertInput puts it there;
  // leaving the source before that frees it.
  m_pendingInputs.push_back(std::move(input));
  return m_pendingInputs.back().get();
}

int CMediaSourceTree::InsertInput(SourceRecord* input, int pos) {
  if (!OwnsInput(input) || PositionIn(m_workInputs, input)) return 0;
  // Positions run from 1 to size + 1: with two inputs, 3 appends and 4 is refused.
  if (pos < 1 || static_cast<std::size_t>(pos - 1) > m_workInputs.size()) return 0;
  m_workInputs.insert(m_workInputs.begin() + (pos - 1), input);
  MarkEdited();
  return 1;
}

int CMediaSourceTree::RemoveInput(SourceRecord* input) {
  if (!input) return 0;
  const int working = PositionIn(m_workInputs, input);
  if (working) {
    m_workInputs.erase(m_workInputs.begin() + (working - 1));
    MarkEdited();
  }
  // A pending input is freed at once, so the caller's pointer is dead afterwards. A committed one
  // has only left the working list and lives until CommitInputs frees it. The result is the
  // working position if it had one, else the pending one.
  const int pending = PositionIn(m_pendingInputs, input);
  if (pending) FreeInput(TakeFrom(m_pendingInputs, input));
  return working ? working : pending;
}

int CMediaSourceTree::SetInputSwitcher(int n, int m) {
  // Both arguments are positions in the working lists, not record numbers.
  if (n < 1 || static_cast<std::size_t>(n) > m_workInputs.size()) return 0;
  if (m < 1 || static_cast<std::size_t>(m) > m_workSwitchers.size()) return 0;
  m_workInputs[static_cast<std::size_t>(n) - 1]->switcher = m_workSwitchers[static_cast<std::size_t>(m) - 1];
  return 1;
}

SourceRecord* CMediaSourceTree::CopyInput(SourceRecord* input) {
  const int position = PositionIn(m_workInputs, input);
  if (!position) return nullptr;
  // The copy takes over number, keyName and registryPath, and so keeps the original's key. A
  // committed original stays in m_current->inputs until the next commit; a pending one is freed
  // below, once the working list no longer refers to it.
  auto copy = std::make_unique<SourceRecord>(*input);
  SourceRecord* result = copy.get();
  m_workInputs[static_cast<std::size_t>(position) - 1] = result;
  m_pendingInputs.push_back(std::move(copy));
  MarkEdited();
  if (std::unique_ptr<SourceRecord> replaced = TakeFrom(m_pendingInputs, input)) FreeInput(std::move(replaced));
  return result;
}

int CMediaSourceTree::FindSwitcherOfInput(int n) const {
  if (n < 1 || static_cast<std::size_t>(n) > m_workInputs.size()) return 0;
  const SwitcherRecord* switcher = m_workInputs[static_cast<std::size_t>(n) - 1]->switcher;
  if (!switcher) return 0;
  for (std::size_t i = m_workSwitchers.size(); i > 0; --i) {
    if (m_workSwitchers[i - 1] == switcher) return static_cast<int>(i);
  }
  // Also reached when the input's switcher is set but is not in the working list.
  return 0;
}

// ---- Switchers ----

SwitcherRecord* CMediaSourceTree::NewSwitcher() {
  if (!m_current) return nullptr;
  auto switcher = std::make_unique<SwitcherRecord>();
  ReadSwitchValues(m_settings, {}, *switcher);
  switcher->deviceModel = 0;
  switcher->handle = kNoPort;
  switcher->owner = m_current;
  switcher->number = NextSwitcherNumber();
  // As with a new input, the record waits here until it is inserted and is freed if the source is
  // left first.
  m_pendingSwitchers.push_back(std::move(switcher));
  return m_pendingSwitchers.back().get();
}

int CMediaSourceTree::InsertSwitcher(SwitcherRecord* switcher, int pos) {
  if (!OwnsSwitcher(switcher) || PositionIn(m_workSwitchers, switcher)) return 0;
  if (pos < 1 || static_cast<std::size_t>(pos - 1) > m_workSwitchers.size()) return 0;
  m_workSwitchers.insert(m_workSwitchers.begin() + (pos - 1), switcher);
  MarkEdited();
  return 1;
}

int CMediaSourceTree::DeleteSwitcher(SwitcherRecord* switcher) {
  const int position = PositionIn(m_workSwitchers, switcher);
  if (!position) return 0;
  // A committed switcher only leaves the working list here and is freed by the next commit; a
  // pending one is freed at the end of this method.
  m_workSwitchers.erase(m_workSwitchers.begin() + (position - 1));
  WORD number = 0;
  // The list order gives the numbers, from 0: deleting the second of three leaves 0 and 1.
  for (SwitcherRecord* remaining : m_workSwitchers) remaining->number = number++;
  MarkEdited();
  // Collected first because RemoveInput erases from the very lists walked here, which would
  // invalidate the loops. An input both inserted and pending turns up twice; the PositionIn test
  // keeps it to one entry, as a second RemoveInput would get a freed pointer.
  std::vector<SourceRecord*> attached;
  for (SourceRecord* input : m_workInputs) {
    if (input->switcher == switcher) attached.push_back(input);
  }
  for (auto& input : m_pendingInputs) {
    if (input->switcher == switcher && !PositionIn(attached, input.get())) attached.push_back(input.get());
  }
  for (SourceRecord* input : attached) RemoveInput(input);
  if (std::unique_ptr<SwitcherRecord> owned = TakeFrom(m_pendingSwitchers, switcher)) FreeSwitcher(std::move(owned));
  return 1;
}

// ---- Committing ----

namespace {

// The working list becomes the committed one: records in it move from the committed and
// pending lists into the new committed list; the others are handed to `free`.
template <class R, class Free>
void CommitList(std::vector<std::unique_ptr<R>>& committed, std::vector<std::unique_ptr<R>>& pending,
                const std::vector<R*>& working, Free free) {
  // All owners go into one pool, so a working record is found whether it was committed or pending.
  // With A and B committed, C pending and C, A in the working list, the committed list becomes C,
  // A and B is freed.
  std::vector<std::unique_ptr<R>> owned;
  for (auto& record : committed) owned.push_back(std::move(record));
  for (auto& record : pending) owned.push_back(std::move(record));
  committed.clear();
  pending.clear();
  for (R* record : working) {
    const int position = PositionIn(owned, record);
    if (position) committed.push_back(std::move(owned[static_cast<std::size_t>(position) - 1]));
  }
  for (auto& record : owned) {
    // Owners moved to the committed list left nulls behind, which are skipped.
    if (record) free(std::move(record));
  }
}

}  // namespace

void CMediaSourceTree::CommitInputs(MediaSourceRecord& source) {
  CommitList(source.inputs, m_pendingInputs, m_workInputs,
             [this](std::unique_ptr<SourceRecord> r) { FreeInput(std::move(r)); });
  // A sole input without switcher is the one stored as "Source0", hence the number 0.
  if (m_workInputs.size() == 1 && !m_workInputs.front()->switcher) m_workInputs.front()->number = 0;
  source.inputCount = static_cast<WORD>(m_workInputs.size());
}

void CMediaSourceTree::CommitSwitchers(MediaSourceRecord& source) {
  CommitList(source.switchers, m_pendingSwitchers, m_workSwitchers,
             [this](std::unique_ptr<SwitcherRecord> r) { FreeSwitcher(std::move(r)); });
  source.switcherCount = static_cast<WORD>(m_workSwitchers.size());
}

int CMediaSourceTree::CommitEdits(CommitMode mode) {
  MediaSourceRecord* source = m_current;
  if (!source || !(source->flags & kMediaSourcePending)) return 0;
  source->flags = static_cast<WORD>((source->flags & ~kMediaSourcePending) | kMediaSourceChanged);
  // Inputs first: the switchers freed next must find no input left that points at them.
  CommitInputs(*source);
  CommitSwitchers(*source);
  const int position = PositionOf(source);
  // A source known to the registry gives its position, another one 1. This is settled before the
  // save below, so a first save also returns 1.
  const int result = position && (source->flags & (kMediaSourceLoaded | kMediaSourceSaved)) ? position : 1;
  // A failed save gives 0, but the commit above is not undone.
  if (mode == CommitMode::Save && !SaveCurrent()) return 0;
  return result;
}

int CMediaSourceTree::SaveMediaSource() {
  if (!PositionOf(m_current)) return 0;
  // CommitEdits returns 0 without saving when nothing is pending, so that case has to call
  // SaveCurrent itself.
  if (m_current->flags & kMediaSourcePending) return CommitEdits(CommitMode::Save) ? 1 : 0;
  return SaveCurrent() ? 1 : 0;
}

// ---- Switching ----

DWORD CMediaSourceTree::Connect(int position, std::string& failedPort) {
  failedPort.clear();
  MediaSourceRecord* source = MediaSourceAt(position);
  if (!source) return kSwitcherBadPosition;
  // A source that is already current is not selected again, so its pending edits stay uncommitted
  // and its working switchers are connected as they stand.
  if (source != m_current && !SelectMediaSource(position)) return kSwitcherNotSelected;
  // SwitcherRecord derives from SwitcherLink, so the handle, the model and the device model are
  // written straight into the records.
  std::vector<SwitcherLink*> links(m_workSwitchers.begin(), m_workSwitchers.end());
  return m_switching.ConnectSwitchers(links, failedPort);
}

int CMediaSourceTree::Disconnect(DisconnectMode mode) {
  if (!m_current) return 0;
  std::vector<SwitcherLink*> links(m_workSwitchers.begin(), m_workSwitchers.end());
  m_switching.DisconnectSwitchers(links);
  // Comes after the ports are closed, because Deselect empties the working list that the links
  // were taken from.
  if (mode == DisconnectMode::Deselect) Deselect();
  return 1;
}

DWORD CMediaSourceTree::ConnectSwitcher(SwitcherRecord& switcher, std::string& failedPort) {
  return m_switching.ConnectSwitcher(switcher, failedPort);
}

int CMediaSourceTree::LoopbackTest(PortHandle handle) { return m_switching.LoopbackTest(handle); }

bool CMediaSourceTree::IsPortFree(std::string_view name) { return m_switching.IsPortFree(name); }

int CMediaSourceTree::SelectInput(int position, SettleWait wait) {
  if (position < 1 || static_cast<std::size_t>(position) > m_workInputs.size()) return 0;
  SourceRecord* input = m_workInputs[static_cast<std::size_t>(position) - 1];
  if (!input->switcher) return 0;
  // The record's address is the key that tells inputs apart. The struct itself is needed only
  // during the call: the switching keeps the key, the code and the port handle.
  const SwitchInput target{input, input->vidType, input->switcher};
  return m_switching.SelectInput(&target, wait);
}
