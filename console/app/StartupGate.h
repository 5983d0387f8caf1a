#pragma once
// What tamrel decides before its main window exists: the command lines of the configuration
// programs it runs, the wait for them, the single-instance claim, the media-source check with the
// take-over of a reconfigured tree, and the version text.
//
// The order is the single-instance claim first, then everything that touches the media-source
// tree: tmConfig holds the same mutex while it runs, so a second start while the wizard edits
// the side key finds the mutex taken and never reads or deletes the wizard's half-written tree.
// A fresh installation lets the mutex go for the time the wizard runs (the wizard refuses to
// run while it is held) and claims it again afterwards.

#include <functional>
#include <string>
#include <vector>

#include "common/InstanceProbe.h"
#include "common/RegKeyTree.h"
#include "console/app/ReconfiguredTree.h"
#include "platform/base/Win32.h"

// The twelve texts of the program's version record, in the order of the version resource.
struct FileVersionStrings {
  std::string comments, companyName, fileDescription, fileVersion, internalName, legalCopyright, legalTrademarks,
      originalFileName, privateBuild, productName, productVersion, specialBuild;
};
// The record of this build (the program has no version resource on Linux: the texts are built in).
// languageKey: "040904b0", the only language the build carries; another key gives an empty record.
void ReadVersionInfo(FileVersionStrings& record, const std::string& languageKey);

// "ProductVersion SpecialBuild", and " VersionInfo" when that is not empty.
std::string BuildVersionText(const FileVersionStrings& record, const std::string& versionInfo);

// "%s\Programs\tmconfig.exe RegistryKey=%s FullWizard" (program path quoted when it has blanks).
std::string FullWizardCommandLine(const std::string& installDir, const std::string& instance);
// "%s\Programs\srcsetup.exe", with " -restart" when restart is set.
std::string SourceSetupCommandLine(const std::string& installDir, bool restart);
// "%s\Programs\TmConfig.exe RegistryKey=%s_tmp FullWizardAdvanced "Restart=%s\programs\tamrel.exe"".
std::string ReconfigureCommandLine(const std::string& installDir, const std::string& instance);

// True when the programs folder holds the suite's program `name` ("srcsetup.exe": any spelling
// SiblingProgram takes) as a regular file: the separate programs the suite does not ship are
// missing there.
bool SiblingProgramInstalled(const std::string& installDir, const char* name);
// True when the follow-up program of restart mode 1 (tmConfig) or 3 (srcsetup) is installed.
bool RestartProgramInstalled(const std::string& installDir, int mode);

// Starts the command line and waits for its end in steps of stepMs, at most `steps` of them.
// Failure to start: message 2334; no end in time: message 2335 (the program is left running).
// True when it ended in time.
bool RunProgramAndWait(const std::string& commandLine, platform::DWORD stepMs = 1000, int steps = 1200);

// Starts the command line without waiting (the follow-up program of a reconfiguration). False
// when it does not start.
bool StartDetached(const std::string& commandLine);

// True when a name, in any case, begins with "mediasource".
bool HasMediaSourceKey(const std::vector<std::string>& names);

// The single-instance claim of tamrel. Claim creates the mutex; when it existed, the running
// copy's window is looked for up to `rounds` times, gapMs apart; a mutex whose last other holder
// ended meanwhile (tmConfig starting tamrel as it ends) counts as free.
class InstanceClaim {
 public:
  enum class Result { First, OtherFound, OtherNotFound, Failed };
  Result Claim(int rounds = kTamrelInstance.rounds, platform::DWORD gapMs = kProbeRoundGapMs);
  platform::HWND OtherWindow() const { return m_other; }
  void Release() { m_mutex.Close(); }
  bool Held() const { return m_mutex.IsValid(); }

 private:
  platform::NamedMutex m_mutex;
  platform::HWND m_other = 0;
};

// The media-source check of the start, run while this process holds the single-instance claim.
struct MediaSourceGate {
  std::string installDir;
  std::string instance;          // the instance key's name
  std::string productKey;        // "Software\Quorvex, Inc.\Tamrel\<instance>"
  std::string networkDevice;     // string 2424
  InstanceClaim* claim = nullptr;
  // Waits for the configuration programs (tests shorten them).
  platform::DWORD waitStepMs = 1000;
  int waitSteps = 1200;
  platform::DWORD probeGapMs = kProbeRoundGapMs;
  // What the take-over of the side key gave (Merged when there was none).
  MergeResult merge = MergeResult::Merged;
  bool sideKeyFound = false;

  // Outcomes: Start (a media source is there), Stop (the wizard made none: end silently),
  // Failed (the settings cannot be read, the wizard did not run or end, the claim failed: the
  // program ends with a failure status), OtherInstance (the claim went to another copy while the
  // wizard ran; claim->OtherWindow() tells which), OtherNotFound (the mutex is held by a copy
  // that does not answer).
  enum class Outcome { Start, Stop, Failed, OtherInstance, OtherNotFound };
  Outcome Run(CRegKeyTree& store);
};

// The text shown when a take-over failed and will be tried again (string 2470 with the reason).
std::string MergeFailureText(MergeResult result);
