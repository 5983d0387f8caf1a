#pragma once
// CCaptureSourceTree: the media-source tree as the capture process uses it. It loads the tree
// once, opens one media source for capture (its kind checked, its switchers connected), hands
// out its PrivateStruct and its inputs, switches inputs, and writes the device values back into
// the keys that exist. The capture device of a V4L2 card (and of a card behind switchers) runs
// it; the screen and network camera devices read their keys themselves.
//
// Results follow the tree's convention: 1 or a pointer for success, 0 or a null pointer for
// failure. One object serves one set-up: a second OpenSource fails because the tree is open
// already. Single-threaded (the capture owner's thread, and the control thread during a
// settings dialog while that thread is held off).

#include <memory>
#include <optional>

#include "mediasource/MediaSourceTree.h"
#include "platform/base/Win32.h"

// The device kind of a media source, from its switchers and its "CaptureDevice" text.
enum CaptureSourceKind : platform::DWORD {
  kCaptureSourceNone = 0,              // no device text
  kCaptureSourceDevice = 8,            // a device without switcher
  kCaptureSourceSwitchedDevice = 16,   // a device behind switchers
  kCaptureSourceScreen = 64,           // the bare text "Screen Capture Device" without switcher
};

platform::DWORD DeviceKindOf(const MediaSourceRecord& record);
bool IsUsableKind(platform::DWORD kind);

// A media source picked by its number: its kind and its record (owned by the tree).
struct SourceSelection {
  platform::DWORD kind = kCaptureSourceNone;
  MediaSourceRecord* record = nullptr;
};

class CCaptureSourceTree : public CMediaSourceTree {
 public:
  static constexpr platform::DWORD kMinimumSettleMs = 0;

  // The computer's COM ports; the caller sets the base path (Settings().SetBaseKey) to the
  // product key.
  CCaptureSourceTree();
  // Injected switcher ports (tests).
  explicit CCaptureSourceTree(std::unique_ptr<CSwitcherPorts> ports);
  ~CCaptureSourceTree() override;

  // Loads the tree when not loaded yet; a load counts when "swVersion" is empty or "1.00".
  // The loaded flag.
  int EnsureLoaded();
  // Once per object: the result of EnsureLoaded; 0 when the tree is open already.
  int OpenTree();
  // The media source of that number with its kind; null when the tree is not open or no media
  // source has the number.
  SourceSelection* FindSource(int mediaSource);
  // Opens the media source for capture: the tree, the source, a usable kind, its switchers
  // connected. Null (nothing active) on any failure or when a source is active already.
  SourceSelection* OpenSource(int mediaSource);
  // Selects the active media source and connects its switchers; true when all connect.
  bool ConnectActive();
  // The active media source's PrivateStruct, normalised for the kind; null when none is active.
  PrivateStructBytes* ActivePrivateStruct(platform::DWORD type, platform::DWORD subtype);
  // Writes the active media source's values back (WriteBack); 0 when none is active or it fails.
  int SaveActive();
  // UpdateMediaSourceValues; 1 when it succeeds.
  int WriteBack();
  // Disconnects and, when that worked, writes the values back; nothing is active afterwards.
  // 1 when both succeeded, 0 otherwise (also when nothing was active).
  int CloseSource();
  // Kind 16: closes the ports of the current media source's switchers (it stays current); 0
  // only when no media source is current. Other kinds: 1 at once.
  int DisconnectActive();
  // The input after `input` among the current media source's inputs: null gives the first,
  // the last gives null (the end). None (failure) when nothing is active, the media source has
  // no inputs, or `input` is not one of them.
  std::optional<SourceRecord*> NextInput(SourceRecord* input);
  // The settle time after a switch: at least kMinimumSettleMs.
  void SetSettleTime(platform::DWORD ms);
  // The 1-based position among the working inputs of the input selected last, -1 when none.
  int CurrentInputNumber();
  // The 1-based position of the first media source with that number, 0 when none.
  int FindMediaSourceByNumber(int number) const;
  // Writes "StartMode", "SwitcherDisplayMode", "CaptureDevice" and "PrivateStruct" of the
  // current media source, and of its switchers and inputs the switching values, into the keys
  // that exist; creates no key and rewrites no title. 0 without a current media source, a
  // configuration key, a version text, when a key is missing or a write fails; else 1.
  int UpdateMediaSourceValues();

  bool IsLoaded() const { return m_loaded != 0; }
  bool IsOpen() const { return m_open != 0; }
  bool IsActive() const { return m_active != 0; }
  const SourceSelection& Active() const { return m_activeSource; }

 private:
  int m_loaded = 0;
  int m_open = 0;
  int m_active = 0;
  SourceSelection m_selection;
  SourceSelection m_activeSource;
};
