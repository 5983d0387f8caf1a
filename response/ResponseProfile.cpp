/*
 * Maps a response profile to and from the values of its registry key. The readers overwrite a
 * field only when its value could be read, so whatever the caller put there beforehand serves as
 * the default. The writers stop at the first error and return it. None of these functions takes
 * the profile's mutex; they work on a key the caller has already opened, for example through
 * CProfileKey.
 */
#include "response/ResponseProfile.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "response/FtpPassword.h"

using namespace platform;

namespace {

// Both tables are indexed by the number of ResponseAction, so their order must follow the enum:
// Sound 0, Email 1, Ftp 2, Program 3. A new action needs an entry in each.
constexpr const char* kPrefixes[] = {"Audio ", "E-mail ", "FTP ", "Run "};
constexpr const char* kTitles[] = {"Play Sound", "Send E-mail", "FTP Files", "Run Program"};

// A stored password longer than this is not a password the page wrote.
constexpr DWORD kMaxPasswordBytes = 1024;

// Passing c_str() means that text after an embedded zero byte is not stored.
LONG WriteText(CRegKeyEntry& key, const char* name, const std::string& text) {
  return key.SetString(name, text.c_str());
}

}  // namespace

const char* ActionPrefix(ResponseAction action) { return kPrefixes[static_cast<int>(action)]; }
const char* ActionTitle(ResponseAction action) { return kTitles[static_cast<int>(action)]; }

// The prefixes end in a blank, so the name is appended directly. This lets ReadCommon and the
// writers use one constant for a value that each action has under its own prefix.
std::string ActionValueName(ResponseAction action, const char* name) {
  return std::string(ActionPrefix(action)) + name;
}

std::string ResponseKeyPath() {
  const char* product = GetProductKey();
  // Without a product key the path is empty, and ProfileKeyPath passes that on; callers must test
  // for it rather than open a key with an empty path.
  if (product == nullptr || *product == '\0') return {};
  return std::string(product) + "\\Response";
}

// For id 12 the result is the product key followed by "\Response\12". The id's sign is not checked
// here; CProfileKey::Acquire refuses negative ids itself.
std::string ProfileKeyPath(int id) {
  const std::string base = ResponseKeyPath();
  if (base.empty()) return {};
  char name[16];
  std::snprintf(name, sizeof name, "%d", id);
  return base + "\\" + name;
}

bool ReadNumber(CRegKeyEntry& key, const char* name, DWORD& value) {
  // The buffer starts with the current value in little-endian order, so if the query fills fewer
  // than four bytes, the others keep their old content. With 0x0119 passed in and a single stored
  // byte 0x50, the result is 0x0150. The stored type is not compared with anything.
  BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                   static_cast<BYTE>(value >> 24)};
  DWORD size = sizeof bytes;
  DWORD type = REG_NONE;
  if (key.QueryValue(name, &type, bytes, &size) != ERROR_SUCCESS) return false;
  value = DWORD{bytes[0]} | DWORD{bytes[1]} << 8 | DWORD{bytes[2]} << 16 | DWORD{bytes[3]} << 24;
  return true;
}

bool ReadText(CRegKeyEntry& key, const char* name, std::string& value) {
  DWORD size = key.QueryValueSize(name);
  // Size 0 and oversized values are turned down before the buffer is allocated, and value stays as
  // it was.
  if (size == 0 || size > kMaxTextBytes) return false;
  std::vector<BYTE> bytes(size);
  DWORD type = REG_NONE;
  if (key.QueryValue(name, &type, bytes.data(), &size) != ERROR_SUCCESS) return false;
  const auto* text = reinterpret_cast<const char*>(bytes.data());
  // The stored bytes need not end in a zero, so the search for one is bounded by the size the
  // query returned. A value that holds only a terminator does count as read and makes the text
  // empty.
  value.assign(text, strnlen(text, size));
  return true;
}

// Reads what the four actions have in common. The active flag, run time and minimum wait are
// stored per action under its prefix, while the mask and the owner belong to the whole profile, so
// ReadProfile simply reads those two again for each action.
void ReadCommon(CRegKeyEntry& key, ResponseAction action, ActionCommon& common, ResponseActionMask& pageMask,
                std::string& owner) {
  DWORD active = 0;
  if (ReadNumber(key, ActionValueName(action, ResponseValue::kActive).c_str(), active)) common.active = active != 0;
  // The mask passes through an unsigned copy that starts from the present value; kActionAll (-1)
  // travels as 0xFFFFFFFF and comes back as -1.
  auto mask = static_cast<DWORD>(pageMask);
  if (ReadNumber(key, ResponseValue::kResponseMask, mask)) pageMask = static_cast<ResponseActionMask>(mask);
  ReadNumber(key, ActionValueName(action, ResponseValue::kRunTime).c_str(), common.runTime);
  ReadNumber(key, ActionValueName(action, ResponseValue::kMinWait).c_str(), common.minWait);
  ReadText(key, ResponseValue::kOwner, owner);
}

void ReadSound(CRegKeyEntry& key, SoundSettings& settings) {
  ReadText(key, ResponseValue::kAudioFile, settings.file);
  // The signed count goes through DWORD and back, so a negative count survives storing and
  // reading.
  auto count = static_cast<DWORD>(settings.repeatCount);
  if (ReadNumber(key, ResponseValue::kAudioRepCount, count)) settings.repeatCount = static_cast<std::int32_t>(count);
}

void ReadProgram(CRegKeyEntry& key, ProgramSettings& settings) {
  ReadText(key, ResponseValue::kRunPath, settings.path);
  ReadText(key, ResponseValue::kRunParameters, settings.parameters);
}

void ReadEmail(CRegKeyEntry& key, EmailSettings& settings) {
  DWORD flag = 0;
  if (ReadNumber(key, ResponseValue::kEmailAttach, flag)) settings.attach = flag != 0;
  // Cleared again because ReadNumber starts from the variable's content; a short value would
  // otherwise be mixed with the attach flag.
  flag = 0;
  if (ReadNumber(key, ResponseValue::kEmailCanAttach, flag)) settings.canAttach = flag != 0;
  ReadNumber(key, ResponseValue::kEmailPort, settings.port);
  ReadText(key, ResponseValue::kEmailFrom, settings.from);
  ReadText(key, ResponseValue::kEmailSendTo, settings.sendTo);
  ReadText(key, ResponseValue::kEmailServer, settings.server);
  ReadText(key, ResponseValue::kEmailSubject, settings.subject);
  ReadText(key, ResponseValue::kEmailMessage, settings.message);
}

void ReadFtp(CRegKeyEntry& key, FtpSettings& settings) {
  ReadNumber(key, ResponseValue::kFtpPort, settings.port);
  ReadText(key, ResponseValue::kFtpServer, settings.server);
  ReadText(key, ResponseValue::kFtpDirectory, settings.directory);
  ReadText(key, ResponseValue::kFtpUsername, settings.username);
  DWORD size = key.QueryValueSize(ResponseValue::kFtpPassword);
  // A missing or oversized password leaves settings.password unchanged.
  if (size == 0 || size > kMaxPasswordBytes) return;
  std::vector<BYTE> bytes(size);
  DWORD type = REG_NONE;
  if (key.QueryValue(ResponseValue::kFtpPassword, &type, bytes.data(), &size) != ERROR_SUCCESS) return;
  // The length is passed explicitly because scrambled bytes can be zero: the second key byte is
  // 0x4F, the code of 'O', so a password with 'O' in second place has a zero there.
  settings.password = UnscramblePassword(std::string_view(reinterpret_cast<const char*>(bytes.data()), size));
}

// Fills a whole profile from an open key. There is no result to check: fields whose values are
// missing or unreadable keep what the caller's profile held.
void ReadProfile(CRegKeyEntry& key, ResponseProfile& profile) {
  for (ResponseAction action : kAllActions) {
    ReadCommon(key, action, profile.Common(action), profile.pageMask, profile.owner);
  }
  ReadSound(key, profile.sound);
  ReadProgram(key, profile.program);
  ReadEmail(key, profile.email);
  ReadFtp(key, profile.ftp);
}

// Stored on its own, since the four writers below do not touch the minimum wait.
LONG WriteMinWait(CRegKeyEntry& key, ResponseAction action, DWORD minWait) {
  return key.SetDword(ActionValueName(action, ResponseValue::kMinWait).c_str(), minWait);
}

// Each step runs only while rc is still 0, so the caller gets the first error. Values written
// before it stay in the key, the active flag first among them; the other writers follow the same
// pattern.
LONG WriteSound(CRegKeyEntry& key, bool active, const SoundSettings& settings) {
  LONG rc = key.SetDword(ActionValueName(ResponseAction::Sound, ResponseValue::kActive).c_str(), active ? 1 : 0);
  if (rc == 0) rc = WriteText(key, ResponseValue::kAudioFile, settings.file);
  if (rc == 0) rc = key.SetDword(ResponseValue::kAudioRepCount, static_cast<DWORD>(settings.repeatCount));
  return rc;
}

LONG WriteProgram(CRegKeyEntry& key, bool active, const ProgramSettings& settings) {
  LONG rc = key.SetDword(ActionValueName(ResponseAction::Program, ResponseValue::kActive).c_str(), active ? 1 : 0);
  if (rc == 0) rc = WriteText(key, ResponseValue::kRunPath, settings.path);
  if (rc == 0) rc = WriteText(key, ResponseValue::kRunParameters, settings.parameters);
  return rc;
}

// Does not write kEmailCanAttach, which ReadEmail reads, so an existing value of it is left alone.
LONG WriteEmail(CRegKeyEntry& key, bool active, const EmailSettings& settings) {
  LONG rc = key.SetDword(ActionValueName(ResponseAction::Email, ResponseValue::kActive).c_str(), active ? 1 : 0);
  if (rc == 0) rc = key.SetDword(ResponseValue::kEmailAttach, settings.attach ? 1 : 0);
  if (rc == 0) rc = WriteText(key, ResponseValue::kEmailFrom, settings.from);
  if (rc == 0) rc = key.SetDword(ResponseValue::kEmailPort, settings.port);
  if (rc == 0) rc = WriteText(key, ResponseValue::kEmailSendTo, settings.sendTo);
  if (rc == 0) rc = WriteText(key, ResponseValue::kEmailServer, settings.server);
  if (rc == 0) rc = WriteText(key, ResponseValue::kEmailSubject, settings.subject);
  if (rc == 0) rc = WriteText(key, ResponseValue::kEmailMessage, settings.message);
  return rc;
}

LONG WriteFtp(CRegKeyEntry& key, bool active, const FtpSettings& settings) {
  LONG rc = key.SetDword(ActionValueName(ResponseAction::Ftp, ResponseValue::kActive).c_str(), active ? 1 : 0);
  if (rc == 0) rc = key.SetDword(ResponseValue::kFtpPort, settings.port);
  if (rc == 0) rc = WriteText(key, ResponseValue::kFtpServer, settings.server);
  if (rc == 0) rc = WriteText(key, ResponseValue::kFtpDirectory, settings.directory);
  if (rc == 0) rc = WriteText(key, ResponseValue::kFtpUsername, settings.username);
  if (rc == 0) {
    const std::string stored = ScramblePassword(settings.password);
    // Written as binary with its full size, because the scrambled bytes may contain zeros and the
    // terminator has to be stored too: UnscramblePassword drops the last byte without looking at
    // it.
    rc = key.SetBinary(ResponseValue::kFtpPassword, stored.data(), static_cast<DWORD>(stored.size()));
  }
  return rc;
}

// Reads a number as ParseLong does, but without telling how much text it used: " 25x" gives 25,
// and text without leading digits gives 0.
std::int32_t LeadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Tested after each digit, so value is at most 2147483647 before the next multiplication and
    // cannot overflow a long long. "-2147483648" also leaves here, with the minimum, which is its
    // exact value.
    if (value > std::numeric_limits<std::int32_t>::max()) {
      return negative ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
    }
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}
