#pragma once
// The command lines that carry the main window to the programs it starts, built as the suite
// writes them and read back by the started programs.
//
// Builders give one string, split into argv with the Windows rules (platform/process
// CommandLine.h) when the program is started. A program path that holds a blank is quoted, so
// that the split cannot start another program from a prefix of it; every other path stays as
// written ("path 3 CP:0x00012345:0"). Paths under the install folder go through InstallPaths
// ("%s\Programs\%s.exe" is <install>/programs/<name> on disk).
//
// Readers take the arguments after the program name (Application::Arguments() without its first
// element, or the lpCmdLine string). "CP:" is its own argument: an argument that begins with
// "CP:" carries the main window, the last such argument counts, and a "CP:" inside a path or
// another argument does not.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Win32.h"

// "%s %d CP:0x%08x:%d": a capture program, its media source number, the main window, 0.
std::string BuildCaptureCommandLine(std::string_view programPath, int mediaSource, platform::HWND mainWindow);
// "%s %s CP:0x%08x:%d": another module program, its parameters (as they stand), the main window, 0.
std::string BuildModuleCommandLine(std::string_view programPath, std::string_view parameters, platform::HWND mainWindow);
// "%s %d %d CP:0x%08x:%d": the recording program, source id, recording id, the main window, 0.
std::string BuildRecordingCommandLine(std::string_view programPath, int sourceId, int recordingId, platform::HWND mainWindow);
// "%s\Programs\%s.exe CP:0x%08x": a program of the install folder (QuorvexServer), the main window.
std::string BuildInstalledProgramCommandLine(std::string_view installDir, std::string_view programName, platform::HWND mainWindow);
// "%s\Programs\ipnotify.exe CP:0x%08x".
std::string BuildIpNotifierCommandLine(std::string_view installDir, platform::HWND mainWindow);
// "%s\Programs\tmrsmon.exe TMHWND:%08x" (no "0x").
std::string BuildResourceMonitorCommandLine(std::string_view installDir, platform::HWND mainWindow);

// How the number after "CP:" is read: Hexadecimal ("0x" allowed; the common form), Detect (as
// strtoul with base 0: "0x" hexadecimal, a leading 0 octal, else decimal; tmvidcap's reading),
// HexOrDecimal ("0x" hexadecimal, else decimal; QuorMotDet's). Reading stops at the first
// character that is no digit, so the ":%d" after it is ignored.
enum class CpNumberBase { Hexadecimal, Detect, HexOrDecimal };

// The main window from the "CP:" argument; 0 when there is none, it has no digits, or the number
// does not fit in 32 bits.
platform::HWND ParseControllerWindow(std::span<const std::string> arguments, CpNumberBase base = CpNumberBase::Hexadecimal);
platform::HWND ParseControllerWindow(std::string_view commandLine, CpNumberBase base = CpNumberBase::Hexadecimal);

// tmvidcap's media source number: the leading decimal digits of the first argument ("3" and "3x"
// give 3); -1 when the line does not begin with a digit or the number does not fit an int.
int ParseMediaSourceNumber(std::span<const std::string> arguments);
int ParseMediaSourceNumber(std::string_view commandLine);

// tamrel's "-tray": an argument that is "-tray" (any case).
inline constexpr char kTrayOption[] = "-tray";
bool HasTrayOption(std::span<const std::string> arguments);

// The arguments of a command line after the program name (split with the Windows rules).
std::vector<std::string> SplitArguments(std::string_view commandLine);
