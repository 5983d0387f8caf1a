#pragma once
// GetDirectXVersion: the installed version of the media stack, probed component by component
// in a fixed order; the first step that fails decides the answer. The wizard offers capture
// devices only from 0x800 up, and the installation preparation asks it whether the stack must
// be installed.
//
// On Linux the stack the suite needs is V4L2 and X11, present wherever it runs, so the
// components all answer and the result is 0x800. The probe order and answers are kept
// (ProbeDirectXVersion) so that a component set can be injected and checked.

#include <functional>
#include <string_view>

#include "platform/base/Win32.h"

// The probe steps, in order. The answer when a step fails, and the debugger line it writes:
//   LoadDirectDraw        0      -
//   FindDirectDrawCreate  0      "Couldn't LoadLibrary DDraw\r\n"
//   CreateDirectDraw      0      "Couldn't create DDraw\r\n"
//   QueryDirectDraw2      0x100  "Couldn't QI DDraw2\r\n"
//   LoadDirectInput       0x200  "Couldn't LoadLibrary DInput\r\n"
//   FindDirectInputCreate 0x200  "Couldn't GetProcAddress DInputCreate\r\n"
//   SetCooperativeLevel   0      "Couldn't Set coop level\r\n"
//   CreatePrimarySurface  0      "Couldn't CreateSurface\r\n"
//   QuerySurface3         0x300  -
//   QuerySurface4         0x500  -
//   CreateDirectMusic     0x600  "Couldn't create CLSID_DirectMusic\r\n"
//   CreateDirectDraw7     0x601  -
//   LoadDirect3D8         0x700  -
// When every step succeeds the answer is 0x800.
enum class DirectXProbeStep {
  LoadDirectDraw,
  FindDirectDrawCreate,
  CreateDirectDraw,
  QueryDirectDraw2,
  LoadDirectInput,
  FindDirectInputCreate,
  SetCooperativeLevel,
  CreatePrimarySurface,
  QuerySurface3,
  QuerySurface4,
  CreateDirectMusic,
  CreateDirectDraw7,
  LoadDirect3D8,
};

inline constexpr platform::DWORD kDirectXVersion8 = 0x800;

// The components a probe asks. Probe is called once per step, in order, until one fails.
class DirectXComponents {
 public:
  virtual ~DirectXComponents() = default;
  virtual bool Probe(DirectXProbeStep step) = 0;
};

// Where the probe's debugger lines go.
using DebugOutput = std::function<void(std::string_view line)>;

// Runs the probe over the components: 0, 0x100, 0x200, 0x300, 0x500, 0x600, 0x601, 0x700 or
// 0x800. Lines go to `debug` when it is set.
platform::DWORD ProbeDirectXVersion(DirectXComponents& components, const DebugOutput& debug = {});

// The installed version: 0x800 on Linux (every component of the stack is there).
platform::DWORD GetDirectXVersion();
