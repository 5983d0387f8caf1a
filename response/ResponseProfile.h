#pragma once
// ResponseProfile: the stored form of one response profile, the registry key "%s\Response\%d"
// under the product key (HKEY_LOCAL_MACHINE) with the profile id as its name.
//
// Values (P is the action's prefix: "Audio ", "E-mail ", "FTP ", "Run "):
//   "_Description"      REG_SZ     -       titles of the active actions, written on OK
//   "_Response Mask"    REG_DWORD  -1      pages the profile has (the sound page always)
//   "_Owner"            REG_SZ     ""      display name of the e-mail sender
//   P "Active"          REG_DWORD  0       non-zero: the action runs
//   P "Run Time"        REG_DWORD  0       last run, seconds since 1970 (UTC)
//   P "MinWait"         REG_DWORD  5       minutes between two runs
//   "Audio File" REG_SZ, "Audio RepCount" REG_DWORD 1
//   "Run Path" REG_SZ, "Run Parameters" REG_SZ
//   "E-mail Server", "E-mail From", "E-mail SendTo", "E-mail Subject", "E-mail Message" REG_SZ,
//   "E-mail Port" REG_DWORD 25, "E-mail Attach" REG_DWORD 0, "E-mail Can Attach" REG_DWORD 0,
//   "E-mail File" REG_SZ (written by the motion detector before each run)
//   "FTP Server", "FTP Directory", "FTP Username" REG_SZ, "FTP Port" REG_DWORD 21,
//   "FTP Password" REG_BINARY (FtpPassword.h), "FTP File" REG_SZ (written by the detector)
// "%s\Response" holds "LastID" and "MaxID".
//
// Reading: every value is optional; a missing or unreadable one leaves the default. Numbers are
// read as the original did, into a 4-byte buffer that holds the default: a value of another
// type whose data fits overlays the buffer's first bytes, a longer one leaves the default.
// Texts are read up to their first zero byte, at most kMaxTextBytes.
//
// The functions below work on a key the caller opened under the profile's key mutex
// (ProfileKey.h) and never lock by themselves.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Win32.h"
#include "response/ResponseActionMask.h"

class CRegKeyEntry;

namespace ResponseValue {
inline constexpr const char kDescription[] = "_Description";
inline constexpr const char kResponseMask[] = "_Response Mask";
inline constexpr const char kOwner[] = "_Owner";
inline constexpr const char kActive[] = "Active";
inline constexpr const char kRunTime[] = "Run Time";
inline constexpr const char kMinWait[] = "MinWait";
inline constexpr const char kAudioFile[] = "Audio File";
inline constexpr const char kAudioRepCount[] = "Audio RepCount";
inline constexpr const char kRunPath[] = "Run Path";
inline constexpr const char kRunParameters[] = "Run Parameters";
inline constexpr const char kEmailServer[] = "E-mail Server";
inline constexpr const char kEmailFrom[] = "E-mail From";
inline constexpr const char kEmailSendTo[] = "E-mail SendTo";
inline constexpr const char kEmailSubject[] = "E-mail Subject";
inline constexpr const char kEmailMessage[] = "E-mail Message";
inline constexpr const char kEmailPort[] = "E-mail Port";
inline constexpr const char kEmailAttach[] = "E-mail Attach";
inline constexpr const char kEmailCanAttach[] = "E-mail Can Attach";
inline constexpr const char kEmailFile[] = "E-mail File";
inline constexpr const char kFtpServer[] = "FTP Server";
inline constexpr const char kFtpDirectory[] = "FTP Directory";
inline constexpr const char kFtpUsername[] = "FTP Username";
inline constexpr const char kFtpPort[] = "FTP Port";
inline constexpr const char kFtpPassword[] = "FTP Password";
inline constexpr const char kFtpFile[] = "FTP File";
inline constexpr const char kLastId[] = "LastID";
inline constexpr const char kMaxId[] = "MaxID";
}  // namespace ResponseValue

inline constexpr std::size_t kMaxTextBytes = 64 * 1024;
inline constexpr platform::DWORD kDefaultMinWait = 5;
inline constexpr platform::DWORD kDefaultEmailPort = 25;
inline constexpr platform::DWORD kDefaultFtpPort = 21;

// "Audio ", "E-mail ", "FTP ", "Run ".
const char* ActionPrefix(ResponseAction action);
// The caption of the action's page: "Play Sound", "Send E-mail", "FTP Files", "Run Program".
const char* ActionTitle(ResponseAction action);
// P + name, as stored.
std::string ActionValueName(ResponseAction action, const char* name);

// "<product key>\Response" and "<product key>\Response\<id>"; empty while no product key is set.
std::string ResponseKeyPath();
std::string ProfileKeyPath(int id);

// The values every action has.
struct ActionCommon {
  bool active = false;
  platform::DWORD runTime = 0;
  platform::DWORD minWait = kDefaultMinWait;
};

struct SoundSettings {
  std::string file;
  std::int32_t repeatCount = 1;
};

struct ProgramSettings {
  std::string path;
  std::string parameters;
};

struct EmailSettings {
  std::string server;
  std::string from;
  std::string sendTo;
  std::string subject;
  std::string message;
  platform::DWORD port = kDefaultEmailPort;
  bool attach = false;
  bool canAttach = false;
};

struct FtpSettings {
  std::string server;
  std::string directory;
  std::string username;
  std::string password;  // plain text in memory only; stored scrambled
  platform::DWORD port = kDefaultFtpPort;
};

// The whole record as one request of a run reads it.
struct ResponseProfile {
  ResponseActionMask pageMask = kActionAll;
  std::string owner;
  ActionCommon common[4];
  SoundSettings sound;
  ProgramSettings program;
  EmailSettings email;
  FtpSettings ftp;

  ActionCommon& Common(ResponseAction action) { return common[static_cast<int>(action)]; }
  const ActionCommon& Common(ResponseAction action) const { return common[static_cast<int>(action)]; }
};

// Low-level reads with the record's rules (see above). Each returns true when the value was
// read and changed the output.
bool ReadNumber(CRegKeyEntry& key, const char* name, platform::DWORD& value);
bool ReadText(CRegKeyEntry& key, const char* name, std::string& value);

// Reads the values of one part of the record; what is missing keeps the struct's defaults.
void ReadCommon(CRegKeyEntry& key, ResponseAction action, ActionCommon& common, ResponseActionMask& pageMask,
                std::string& owner);
void ReadSound(CRegKeyEntry& key, SoundSettings& settings);
void ReadProgram(CRegKeyEntry& key, ProgramSettings& settings);
void ReadEmail(CRegKeyEntry& key, EmailSettings& settings);
void ReadFtp(CRegKeyEntry& key, FtpSettings& settings);
// Every part.
void ReadProfile(CRegKeyEntry& key, ResponseProfile& profile);

// Writes, in the order the pages write them, stopping at the first failure; the Win32 result.
platform::LONG WriteMinWait(CRegKeyEntry& key, ResponseAction action, platform::DWORD minWait);
platform::LONG WriteSound(CRegKeyEntry& key, bool active, const SoundSettings& settings);
platform::LONG WriteProgram(CRegKeyEntry& key, bool active, const ProgramSettings& settings);
platform::LONG WriteEmail(CRegKeyEntry& key, bool active, const EmailSettings& settings);
platform::LONG WriteFtp(CRegKeyEntry& key, bool active, const FtpSettings& settings);

// The integer at the start of a field's text, as the pages read their number fields: leading
// blanks, an optional sign, digits; 0 when there are none; clamped to the 32-bit range.
std::int32_t LeadingInteger(std::string_view text);
