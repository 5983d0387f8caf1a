#pragma once
// CMediaSourceTree: the media-source configuration in memory and its only reader and writer in
// the registry (layout in MediaSourceRecords.h), with the switching of its switchers.
//
// Editing model. One media source at a time is current; its switchers and inputs are copied
// into working lists when it is selected. New records wait in pending lists until they are
// inserted into a working list; edits mark the media source pending (flag 4); CommitEdits
// turns the working lists into the committed ones (flag 8, changed); SaveMediaSource writes a
// changed media source (flag 2, saved). Positions are 1-based. Results are 1 (or a position)
// for success and 0 for failure unless stated. The tree owns every record; a record pointer
// stays valid until the operation that frees it (clearing the working lists frees records
// never committed; committing frees records no longer in the working lists).
//
// Registry failures are reported only by the results; nothing is shown. Single-threaded: one
// thread (the wizard's window thread, or the capture thread that owns the switchers) uses it.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mediasource/InputSwitcher.h"
#include "mediasource/MediaSourceRecords.h"
#include "mediasource/RegSettings.h"
#include "mediasource/SwitcherPorts.h"
#include "platform/base/Win32.h"

enum class CommitMode { Keep = 0, Save = 1 };
enum class DisconnectMode { Deselect = 1, CloseOnly = 2 };

class CMediaSourceTree {
 public:
  // The Video for Windows driver description of driver index 0-8, none when there is no such
  // driver. Linux has no Video for Windows: the default query answers none.
  using VfwDriverQuery = std::function<std::optional<std::string>(int index)>;
  static constexpr int kVfwDriverSlots = 9;

  // The computer's COM ports and no Video for Windows drivers. The base path of Settings() is
  // the default one; the caller points it at the configuration key (SetBaseKey).
  CMediaSourceTree();
  // Injected ports (and their clock) and driver query, for tests and the capture process.
  explicit CMediaSourceTree(std::unique_ptr<CSwitcherPorts> ports, VfwDriverQuery vfwDrivers = {});
  // Frees every record; the ports close with the CSwitcherPorts.
  virtual ~CMediaSourceTree();
  CMediaSourceTree(const CMediaSourceTree&) = delete;
  CMediaSourceTree& operator=(const CMediaSourceTree&) = delete;

  // The value access; its base path is the configuration key.
  CRegSettings& Settings() { return m_settings; }
  const CRegSettings& Settings() const { return m_settings; }

  // ---- Tree state ----
  // The "swVersion" text of the last Load (empty when none; "1.00" after the first save).
  const std::string& VersionText() const { return m_version; }
  int MediaSourceCount() const { return static_cast<int>(m_sources.size()); }
  // The media source at a position, null outside 1..count.
  MediaSourceRecord* MediaSourceAt(int position) const;
  // The position of a media source in the list, 0 when it is not there.
  int PositionOf(const MediaSourceRecord* record) const;
  // The current media source, null when none.
  MediaSourceRecord* Current() const { return m_current; }
  // The working lists of the current media source.
  std::span<SwitcherRecord* const> WorkingSwitchers() const { return m_workSwitchers; }
  std::span<SourceRecord* const> WorkingInputs() const { return m_workInputs; }
  // The records created by NewSwitcher / NewInput and not yet committed.
  int PendingSwitcherCount() const { return static_cast<int>(m_pendingSwitchers.size()); }
  int PendingInputCount() const { return static_cast<int>(m_pendingInputs.size()); }
  // The edited title: set from GroupTitle on selection, copied back by ApplyTitle.
  std::string& EditedTitle() { return m_editedTitle; }
  // The computer's COM port names, taken at construction.
  const std::vector<std::string>& ComPorts() const { return m_comPorts; }
  // The Video for Windows driver descriptions, listed at construction.
  const std::vector<std::string>& VfwDrivers() const { return m_vfwDrivers; }

  // ---- Loading ----
  // Reads the whole tree anew (every record of the previous state is freed, nothing is
  // current). 0 when the configuration key does not open, "swVersion" cannot be read or is not
  // REG_SZ, or the key of a media source or a switcher that was listed cannot be opened (what
  // was read before stays loaded). Otherwise 1 when every value was read as stored, 2 when some
  // value was missing or of another type and took its default. Keys "MediaSource<digits>",
  // "Switch<digits>" and "Source<digits>" (prefix case-sensitive) are taken; a number above
  // 65534 is ignored, and of two keys with one number (e.g. "MediaSource1" and
  // "MediaSource01") only the one written as "<prefix><number>" (else the first listed) is.
  // Each record keeps the name of the key it was read from.
  int Load();

  // ---- Media sources ----
  // Commits the current media source's pending edits, clears the working lists (freeing
  // pending records), makes media source n current, sets the edited title from its GroupTitle
  // and copies its committed switchers and inputs into the working lists. 0 for n outside
  // 1..count.
  int SelectMediaSource(int n);
  // Commits the current's pending edits, clears the working lists, and appends a media source
  // with every default, the lowest number from 1 that no media source has, flags 4; it becomes
  // current and the edited title is emptied. Returns it.
  MediaSourceRecord* NewMediaSource();
  // Deletes the current media source: its "MediaSource%d" key tree when it was loaded or saved
  // (0, with nothing changed, when that delete fails), then the record and its switchers and
  // inputs; no media source is current afterwards. 0 without a current media source.
  int DeleteMediaSource();
  // Selects and deletes media source 1 until none is left; stops at the first failure (0).
  int DiscardAll();
  // Commits the current's pending edits (without saving) and leaves no media source current.
  // 0 when none was current.
  int Deselect();
  // Copies the edited title into the current GroupTitle, cut to 127 bytes (never inside a
  // UTF-8 sequence). 0 without a current media source.
  int ApplyTitle();
  // True when some media source's CaptureDevice equals the text exactly (case-sensitive).
  bool IsDeviceUsed(std::string_view text) const;
  // Lists anew the descriptions of Video for Windows drivers 0-8; 1 when the list is not
  // empty, else -1.
  int EnumVfwDrivers();
  // The index 0-8 of the first driver whose description equals the name (case-sensitive); 9
  // when none does, and for "Screen Capture Device" (then no driver is asked).
  int EnumVfwDrivers(std::string_view name);

  // ---- Inputs and switchers of the current media source ----
  // A new input with every default, then kind 0, choice 0, no switcher, State 0, owned by the
  // current media source and numbered with the lowest number from 1 that no working or pending
  // input has; it waits in the pending inputs. Null without a current media source.
  SourceRecord* NewInput();
  // Inserts a pending or committed input of the current media source that is not in the
  // working list at position pos (1..count + 1); marks the media source pending and
  // invalidates its PrivateStruct. 0 otherwise.
  int InsertInput(SourceRecord* input, int pos);
  // Takes an input out of the working list (marks pending, invalidates the PrivateStruct);
  // one never committed is also taken out of the pending inputs and freed. Returns its former
  // working position, else its former pending position, 0 when it was in neither.
  int RemoveInput(SourceRecord* input);
  // Gives working input n the working switcher m. 0 when either is out of range.
  int SetInputSwitcher(int n, int m);
  // Copy-on-write: a full copy of a working input (registry path and key name included)
  // replaces it at its position and joins the pending inputs; marks pending, invalidates the
  // PrivateStruct; the replaced input is freed when it was never committed. Returns the copy,
  // null when the input is not in the working list.
  SourceRecord* CopyInput(SourceRecord* input);
  // The position of working input n's switcher among the working switchers (searched from
  // the end), 0 when none.
  int FindSwitcherOfInput(int n) const;
  // A new switcher with the defaults, port closed, device model 0, owned by the current media
  // source and numbered working switcher count + 1 (or, when a working or pending switcher has
  // that number, the next one above it that none has); it waits in the pending switchers. Null
  // without a current media source.
  SwitcherRecord* NewSwitcher();
  // InsertInput for switchers.
  int InsertSwitcher(SwitcherRecord* switcher, int pos);
  // Takes a working switcher out, renumbers the remaining working switchers 0, 1, 2 ... in
  // order, marks pending, invalidates the PrivateStruct, removes every working and pending
  // input attached to it (RemoveInput) and frees it when it was never committed. 0 when it is
  // not in the working list.
  int DeleteSwitcher(SwitcherRecord* switcher);

  // ---- Committing and saving ----
  // Without a current media source or without flag 4: 0. Otherwise clears 4, sets 8, makes the
  // working lists the committed ones (freeing the records left out; a lone input without
  // switcher gets number 0) and, with CommitMode::Save, saves. Returns the media source's
  // position (1 for one never loaded or saved), or 0 when the save failed.
  int CommitEdits(CommitMode mode);
  // Commits pending edits and writes a changed current media source: the old "MediaSource%d"
  // tree (of a loaded or saved one) is replaced by the new one in one store transaction, so a
  // failed save changes nothing in the registry. Values of the old keys that are not the
  // tree's own (other programs' settings in the same keys) are carried over to the new keys of
  // the same records. A key "MediaSource%d" of the record's number that is not its own old key
  // is never overwritten (0). Writes "swVersion" "1.00" when no version was read. On success
  // sets flag 2, clears 8, and the records' key names and input registry paths name their new
  // keys. 1 on success; 0 without a current media source, when nothing changed, or on failure.
  int SaveMediaSource();

  // ---- Switching ----
  // Selects the media source at the position when it is not current (0x1002 when that fails;
  // 0x1001 for a position outside 1..count) and connects its working switchers in order
  // (CInputSwitcher::ConnectSwitchers): 0 when all connect, else the first failure's code with
  // the failed switcher's port in failedPort (emptied first).
  platform::DWORD Connect(int position, std::string& failedPort);
  // Forgets the current input and closes the ports of the working switchers; DisconnectMode::
  // Deselect also deselects the media source. 0 without a current media source, else 1.
  int Disconnect(DisconnectMode mode);
  // One switcher (CInputSwitcher::ConnectSwitcher).
  platform::DWORD ConnectSwitcher(SwitcherRecord& switcher, std::string& failedPort);
  // The echo test on an open port (CInputSwitcher::LoopbackTest): the number of mismatches.
  int LoopbackTest(PortHandle handle);
  // True when the COM port exists, is listed and is free.
  bool IsPortFree(std::string_view name);
  // Switches to working input `position` (CInputSwitcher::SelectInput). 0 for a bad position,
  // an input without switcher, a closed port or an unconfirmed switch.
  int SelectInput(int position, SettleWait wait);
  // Waits out the settle time since the last switch.
  void WaitSettle() { m_switching.WaitSettle(); }
  // The switching state (settle time, current input).
  CInputSwitcher& Switching() { return m_switching; }
  CSwitcherPorts& Ports() { return *m_ports; }

 protected:
  // Every value the save writes goes through here (a test seam for failing writes).
  virtual platform::LONG WriteRegValue(platform::HKEY key, const char* name, platform::DWORD type,
                                       std::span<const platform::BYTE> data);

 private:
  struct CarriedValue {
    std::string name;
    platform::DWORD type;
    std::vector<platform::BYTE> data;
  };
  using CarriedValues = std::vector<CarriedValue>;
  struct SavePlan;

  // Loading.
  void ClearAll();
  bool LoadInputs(platform::HKEY config, MediaSourceRecord& source, int& defaulted);
  // Record lifetimes.
  void ClearWorkingLists();
  void FreeInput(std::unique_ptr<SourceRecord> input);
  void FreeSwitcher(std::unique_ptr<SwitcherRecord> switcher);
  void FreeCommitted(MediaSourceRecord& source);
  void CommitInputs(MediaSourceRecord& source);
  void CommitSwitchers(MediaSourceRecord& source);
  void MarkEdited();
  bool OwnsInput(const SourceRecord* input) const;
  bool OwnsSwitcher(const SwitcherRecord* switcher) const;
  platform::WORD LowestFreeInputNumber() const;
  platform::WORD NextSwitcherNumber() const;
  // Saving.
  bool SaveCurrent();
  bool DeleteSavedMediaSource(const std::string& keyName);
  bool WriteMediaSource(MediaSourceRecord& source, const SavePlan& plan, std::string& writtenVersion);
  bool WriteInputKey(platform::HKEY parent, SourceRecord& input, const SwitcherRecord* switcher, const SavePlan& plan);
  bool WriteText(platform::HKEY key, const char* name, std::string_view text);
  bool WriteWord(platform::HKEY key, const char* name, platform::WORD value);
  bool WriteCarried(platform::HKEY key, const CarriedValues& values);
  CarriedValues ReadForeignValues(const std::string& fullPath, std::span<const RegFieldSpec> ownFields) const;
  void RenameSaved(MediaSourceRecord& source);

  std::unique_ptr<CSwitcherPorts> m_ports;
  CInputSwitcher m_switching;
  VfwDriverQuery m_vfwQuery;
  CRegSettings m_settings;
  std::string m_version;
  std::vector<std::unique_ptr<MediaSourceRecord>> m_sources;
  MediaSourceRecord* m_current = nullptr;
  std::vector<SwitcherRecord*> m_workSwitchers;
  std::vector<SourceRecord*> m_workInputs;
  std::vector<std::unique_ptr<SwitcherRecord>> m_pendingSwitchers;
  std::vector<std::unique_ptr<SourceRecord>> m_pendingInputs;
  std::string m_editedTitle;
  std::vector<std::string> m_comPorts;
  std::vector<std::string> m_vfwDrivers;
};
