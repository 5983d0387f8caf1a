#pragma once
// The messages the suite's programs exchange: the 19 registered WM_TAMREL_* messages, the
// single-instance pairs, the plain messages, and the encodings of their parameters. What each
// receiver does with a message belongs to the window that owns it; the command lines that carry
// the main window are in SuiteCommandLine.h, the single-instance probe in InstanceProbe.h.
//
// Registered messages are RegisteredMessage objects (numbered on first use, from any thread):
//   PostMessage(mainWindow, WM_TAMREL_SET_STATUS, MakeStatusWord(StatusState::Running, StatusKind::MotionProfile), id);

#include "common/RegisteredMessage.h"
#include "platform/base/Win32.h"

// ---- The registered suite messages ------------------------------------------------------------
// Each is "WM_TAMREL_" + its name + this suffix.
#define TAMREL_SUITE_MESSAGE(name) "WM_TAMREL_" name "{549E4580-2D71-11d4-BE18-00D0B75DC1D3}"
inline constexpr char kSuiteMessageSuffix[] = "{549E4580-2D71-11d4-BE18-00D0B75DC1D3}";

inline constinit const RegisteredMessage WM_TAMREL_IDENTIFY{TAMREL_SUITE_MESSAGE("IDENTIFY")};
inline constinit const RegisteredMessage WM_TAMREL_IDENTIFY_RECORDING{TAMREL_SUITE_MESSAGE("IDENTIFY_RECORDING")};
inline constinit const RegisteredMessage WM_TAMREL_EDIT_PROFILE{TAMREL_SUITE_MESSAGE("EDIT_PROFILE")};
inline constinit const RegisteredMessage WM_TAMREL_START_PROFILE{TAMREL_SUITE_MESSAGE("START_PROFILE")};
inline constinit const RegisteredMessage WM_TAMREL_STOP_PROFILE{TAMREL_SUITE_MESSAGE("STOP_PROFILE")};
inline constinit const RegisteredMessage WM_TAMREL_DELETE_PROFILE{TAMREL_SUITE_MESSAGE("DELETE_PROFILE")};
inline constinit const RegisteredMessage WM_TAMREL_ENABLE{TAMREL_SUITE_MESSAGE("ENABLE")};
inline constinit const RegisteredMessage WM_TAMREL_QUIT{TAMREL_SUITE_MESSAGE("QUIT")};
inline constinit const RegisteredMessage WM_TAMREL_SET_STATUS{TAMREL_SUITE_MESSAGE("SET_STATUS")};
inline constinit const RegisteredMessage WM_TAMREL_UPDATE_PROFILE{TAMREL_SUITE_MESSAGE("UPDATE_PROFILE")};
inline constinit const RegisteredMessage WM_TAMREL_NEW_PROFILE{TAMREL_SUITE_MESSAGE("NEW_PROFILE")};
inline constinit const RegisteredMessage WM_TAMREL_DISAPPEAR{TAMREL_SUITE_MESSAGE("DISAPPEAR")};
inline constinit const RegisteredMessage WM_TAMREL_WAKE{TAMREL_SUITE_MESSAGE("WAKE")};
inline constinit const RegisteredMessage WM_TAMREL_PING_PONG{TAMREL_SUITE_MESSAGE("PING_PONG")};
inline constinit const RegisteredMessage WM_TAMREL_ADDUSER{TAMREL_SUITE_MESSAGE("ADDUSER")};
inline constinit const RegisteredMessage WM_TAMREL_DELUSER{TAMREL_SUITE_MESSAGE("DELUSER")};
inline constinit const RegisteredMessage WM_TAMREL_SET_PARAM{TAMREL_SUITE_MESSAGE("SET_PARAM")};
inline constinit const RegisteredMessage WM_TAMREL_GET_PARAM{TAMREL_SUITE_MESSAGE("GET_PARAM")};
inline constinit const RegisteredMessage WM_TAMREL_HELP{TAMREL_SUITE_MESSAGE("HELP")};

// The 19 in their registration order.
inline constexpr const RegisteredMessage* kSuiteMessages[] = {
    &WM_TAMREL_IDENTIFY,      &WM_TAMREL_IDENTIFY_RECORDING, &WM_TAMREL_EDIT_PROFILE, &WM_TAMREL_START_PROFILE,
    &WM_TAMREL_STOP_PROFILE,  &WM_TAMREL_DELETE_PROFILE,     &WM_TAMREL_ENABLE,       &WM_TAMREL_QUIT,
    &WM_TAMREL_SET_STATUS,    &WM_TAMREL_UPDATE_PROFILE,     &WM_TAMREL_NEW_PROFILE,  &WM_TAMREL_DISAPPEAR,
    &WM_TAMREL_WAKE,          &WM_TAMREL_PING_PONG,          &WM_TAMREL_ADDUSER,      &WM_TAMREL_DELUSER,
    &WM_TAMREL_SET_PARAM,     &WM_TAMREL_GET_PARAM,          &WM_TAMREL_HELP};
static_assert(sizeof kSuiteMessages / sizeof kSuiteMessages[0] == 19);

// ---- Single instance: one mutex and message pair per program ------------------------------------
inline constexpr char kTamrelInstanceMutex[] = "{549E4580-2D71-11d4-BE18-00D0B75DC1D3}v35";  // also held by tmConfig
inline constinit const RegisteredMessage WM_TAMREL_FINDOTHER{"WM_TAMREL_FINDOTHER{549E4580-2D71-11d4-BE18-00D0B75DC1D3}v35"};
inline constinit const RegisteredMessage WM_TAMREL_TOFRONT{"WM_TAMREL_TOFRONT{549E4580-2D71-11d4-BE18-00D0B75DC1D3}v35"};
inline constexpr char kMotDetInstanceMutex[] = "{549E4580-2D71-11d4-BE18-00D0B75DC1D1}";
inline constinit const RegisteredMessage WM_MOTDET_FINDOTHER{"WM_MOTDET_FINDOTHER{549E4580-2D71-11d4-BE18-00D0B75DC1D1}"};
inline constinit const RegisteredMessage WM_MOTDET_TOFRONT{"WM_MOTDET_TOFRONT{549E4580-2D71-11d4-BE18-00D0B75DC1D1}"};
inline constexpr char kRespInstanceMutex[] = "{DC5592E0-EACC-11d3-BE18-0080AD42E26C}";
inline constinit const RegisteredMessage WM_RESP_FINDOTHER{"WM_RESP_FINDOTHER{DC5592E0-EACC-11d3-BE18-0080AD42E26C}"};
inline constinit const RegisteredMessage WM_RESP_STARTPROFILE{"WM_RESP_STARTPROFILE{DC5592E0-EACC-11d3-BE18-0080AD42E26C}"};

// The desktop panel restarted (the main window re-adds its tray icon).
inline constinit const RegisteredMessage WM_TASKBARCREATED{"TaskbarCreated"};

// ---- Plain messages and window titles ------------------------------------------------------------
// Posted (0, 0) by a second tamrel to the first one's main window: come to the front.
inline constexpr platform::UINT WM_TAMREL_SHOW_FROM_OTHER = 0x65A;
inline constexpr char kMainWindowTitle[] = "Tamrel";
// The sibling program that gets WM_CLOSE at shut-down and before installation.
inline constexpr char kMsgprocWindowTitle[] = "msgproc";

// Registers what a program uses, up front, so that a bus problem shows at start-up: tamrel,
// tmvidcap, QuorMotDet, QuorResp and QuorvexServer all 19, prepkit all but SET_PARAM, GET_PARAM
// and HELP, tmConfig none; each program also its single-instance pair. True when every
// registration succeeded. Any thread; using a message without this registers it all the same.
enum class SuiteProgram { Tamrel, VidCap, MotDet, Resp, Server, Config, PrepKit };
bool RegisterSuiteMessages(SuiteProgram program);

// ---- Module kinds: IDENTIFY's wParam (and a module's QUIT) -----------------------------------------
enum class ModuleKind : platform::BYTE {
  VideoCapture = 1,         // tmvidcap: capture device number in bits 8-15
  ScreenCapture = 2,        // the screen capture program: device number in bits 8-15
  AudioCapture = 3,         // the audio capture program (device 10)
  MotionDetector = 4,       // QuorMotDet
  Scheduler = 5,
  WebServerSupervisor = 8,  // QuorvexServer
  RecordingProgram = 11,
  IpNotifier = 12,          // ipnotify
};
inline constexpr int kAudioCaptureDevice = 10;

// ((device & 255) << 8) | kind: tmvidcap of device 21 announces 0x1501.
constexpr platform::WPARAM MakeIdentifyWord(ModuleKind kind, int device = 0) {
  return (static_cast<platform::WPARAM>(device & 0xFF) << 8) | static_cast<platform::BYTE>(kind);
}
constexpr ModuleKind IdentifyKind(platform::WPARAM word) { return static_cast<ModuleKind>(word & 0xFF); }
constexpr int IdentifyDevice(platform::WPARAM word) { return static_cast<int>((word >> 8) & 0xFF); }

// ---- SET_STATUS: state in bits 12-15, status kind in bits 0-11 ---------------------------------------
enum class StatusKind : platform::WORD {
  VideoInput = 1,
  ScreenCapture = 2,
  AudioWebcast = 3,
  MotionProfile = 4,
  Schedule = 5,
  Recording6 = 6,  // the three kinds of recording items
  Recording7 = 7,
  WirelessDevice = 10,
  Recording11 = 11,
  MediaSource = 14,  // the main window's own kinds
  Switch = 15,
};
enum class StatusState : platform::WORD { None = 0, Stopped = 0x1000, Running = 0x2000, Active = 0x3000 };

constexpr platform::WPARAM MakeStatusWord(StatusState state, StatusKind kind) {
  return static_cast<platform::WPARAM>(static_cast<platform::WORD>(state) | static_cast<platform::WORD>(kind));
}
constexpr StatusState StatusStateOf(platform::WPARAM word) { return static_cast<StatusState>(word & 0xF000); }
constexpr StatusKind StatusKindOf(platform::WPARAM word) { return static_cast<StatusKind>(word & 0x0FFF); }

// ---- QUIT's wParam --------------------------------------------------------------------------------
inline constexpr platform::WPARAM kQuitEverything = static_cast<platform::WPARAM>(-1);  // main window to modules
inline constexpr platform::WPARAM kQuitShutdown = 0;          // to the main window: shut down (reason 0)
inline constexpr platform::WPARAM kQuitLowResources = 13;     // to the main window from outside the suite
inline constexpr platform::WPARAM kQuitLinkClosed = 0x8153;   // server link: the main program closed it
inline constexpr platform::WPARAM kQuitNoAnswer = 0x8154;     // server link: the main program stopped answering

// ---- SET_PARAM / GET_PARAM codes ------------------------------------------------------------------
inline constexpr platform::WPARAM kParamWebServerPort = 257;   // SET_PARAM(257, port)
inline constexpr platform::WPARAM kParamAudioInputName = 513;  // SET_PARAM(513): "Input Name" under "Audio" changed
inline constexpr platform::WPARAM kParamCaptureWindow = 8;     // GET_PARAM(8, device) -> the capture window or 0
inline constexpr platform::WPARAM kParamMarkedInput = 12;      // GET_PARAM(12) -> source id of the marked input or 0

// ---- Source ids and viewer words ----------------------------------------------------------------------
// A capture input: capture device number in bits 16-31, input number (from 1) in bits 0-15 (NEW_PROFILE's
// lParam, GET_PARAM 12's reply).
constexpr platform::LPARAM MakeSourceId(int device, int input) {
  return static_cast<platform::LPARAM>((static_cast<platform::DWORD>(device & 0xFFFF) << 16) |
                                       static_cast<platform::DWORD>(input & 0xFFFF));
}
constexpr int SourceIdDevice(platform::LPARAM id) { return static_cast<int>((static_cast<platform::DWORD>(id) >> 16) & 0xFFFF); }
constexpr int SourceIdInput(platform::LPARAM id) { return static_cast<int>(static_cast<platform::DWORD>(id) & 0xFFFF); }

// ADDUSER / DELUSER wParam: capture device number in bits 8-15, source index (from 0) in bits 0-7.
constexpr platform::WPARAM MakeViewerWord(int device, int sourceIndex) {
  return (static_cast<platform::WPARAM>(device & 0xFF) << 8) | static_cast<platform::WPARAM>(sourceIndex & 0xFF);
}
constexpr int ViewerWordDevice(platform::WPARAM word) { return static_cast<int>((word >> 8) & 0xFF); }
constexpr int ViewerWordSource(platform::WPARAM word) { return static_cast<int>(word & 0xFF); }

// Client tags of the main program and the motion detector (ADDUSER's lParam; a viewer's is its
// IPv4 address). The main program's tag is not counted as a viewer.
inline constexpr platform::DWORD kMainProgramClientTag = 0x4D540000;
inline constexpr platform::DWORD kMotionDetectorClientTag = 0x444D0000;
