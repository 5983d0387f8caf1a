/*
 * Decides at start whether the console may open, running the configuration programs when no media
 * source is stored. Run works on a claim its caller already holds: it reads the root subkeys and,
 * if none names a media source, gives up the mutex, waits for the wizard, claims again and reads
 * the names afresh. A side key, if there is one, is then merged and the names are read once more,
 * so the last check sees the merged tree. The command-line builders return one string that
 * RunProgramAndWait and StartDetached split again, so quoting has to survive that round trip.
 */
#include "console/app/StartupGate.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/InstallPaths.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"

#ifndef TAMREL_PRODUCT_VERSION
#define TAMREL_PRODUCT_VERSION "0"
#endif

namespace {

// The follow-up programs of a reconfiguration. The source set-up program is one of the separate
// programs the suite does not ship.
constexpr const char* kReconfigureProgram = "TmConfig.exe";
constexpr const char* kSourceSetupProgram = "srcsetup.exe";

std::string Program(const std::string& installDir, const char* name) {
  return platform::QuoteArgument(InstallPaths::SiblingProgram(installDir, name));
}

void ShowError(platform::UINT textId) {
  platform::MessageBox(platform::LoadString(textId), platform::LoadString(2062), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// An existing root without subkeys gives ok true and an empty list, so callers have to test for
// emptiness themselves.
std::vector<std::string> RootSubkeys(CRegKeyTree& store, bool* ok) {
  std::vector<std::string> names;
  *ok = store.EnumSubkeys(nullptr, names) >= 0 && store.HasRoot();
  return names;
}

}  // namespace

void ReadVersionInfo(FileVersionStrings& record, const std::string& languageKey) {
  // Clearing first means an unknown language leaves no texts of an earlier call. legalTrademarks
  // and privateBuild stay empty even for the known one.
  record = {};
  if (languageKey != "040904b0") return;
  record.comments = "The tray manager of the Tamrel webcam suite";
  record.companyName = "Quorvex, Inc.";
  record.fileDescription = "Tamrel";
  record.fileVersion = TAMREL_PRODUCT_VERSION;
  record.internalName = "tamrel";
  record.legalCopyright = "Copyright (C) Quorvex, Inc.";
  record.originalFileName = "tamrel";
  record.productName = "Tamrel";
  record.productVersion = TAMREL_PRODUCT_VERSION;
  record.specialBuild = "Linux";
}

std::string BuildVersionText(const FileVersionStrings& record, const std::string& versionInfo) {
  // With version "0" and no extra text the result is "0 Linux"; a versionInfo of "b2" makes it "0
  // Linux b2".
  std::string text = record.productVersion + " " + record.specialBuild;
  if (!versionInfo.empty()) text += " " + versionInfo;
  return text;
}

std::string FullWizardCommandLine(const std::string& installDir, const std::string& instance) {
  return Program(installDir, "tmconfig.exe") + " RegistryKey=" + instance + " FullWizard";
}

std::string SourceSetupCommandLine(const std::string& installDir, bool restart) {
  return Program(installDir, kSourceSetupProgram) + (restart ? " -restart" : "");
}

std::string ReconfigureCommandLine(const std::string& installDir, const std::string& instance) {
  // The "_tmp" suffix must match the one Run appends to productKey, or the reconfigured tree is
  // never found. The quotes enclose the whole Restart= argument, so a path with blanks stays one
  // argument.
  return Program(installDir, kReconfigureProgram) + " RegistryKey=" + instance + "_tmp FullWizardAdvanced \"Restart=" +
         InstallPaths::SiblingProgram(installDir, "tamrel.exe") + "\"";
}

bool SiblingProgramInstalled(const std::string& installDir, const char* name) {
  struct stat info {};
  // A missing file and a directory of that name both give false.
  return ::stat(InstallPaths::SiblingProgram(installDir, name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool RestartProgramInstalled(const std::string& installDir, int mode) {
  if (mode == 1) return SiblingProgramInstalled(installDir, kReconfigureProgram);
  if (mode == 3) return SiblingProgramInstalled(installDir, kSourceSetupProgram);
  return false;
}

bool RunProgramAndWait(const std::string& commandLine, platform::DWORD stepMs, int steps) {
  platform::Process process;
  if (process.Start(platform::SplitCommandLine(commandLine)) != platform::ERROR_SUCCESS) {
    ShowError(2334);
    return false;
  }
  // The defaults of 1200 steps of 1000 ms allow 20 minutes before message 2335.
  for (int step = 0; step < steps; ++step) {
    if (process.Wait(stepMs) != platform::WAIT_TIMEOUT) return true;
  }
  ShowError(2335);
  return false;
}

bool StartDetached(const std::string& commandLine) {
  platform::Process process;
  return process.Start(platform::SplitCommandLine(commandLine)) == platform::ERROR_SUCCESS;
}

bool HasMediaSourceKey(const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [](const std::string& name) { return BeginsWithNoCase(name, "mediasource"); });
}

// A live holder that never answers costs one window search per round, with a pause before each
// round but the first: 3 rounds mean 3 searches and 2 pauses. With rounds at 0 an existing mutex
// gives OtherNotFound without a search.
InstanceClaim::Result InstanceClaim::Claim(int rounds, platform::DWORD gapMs) {
  m_other = 0;
  if (m_mutex.Create(kTamrelInstanceMutex) != platform::ERROR_SUCCESS) return Result::Failed;
  for (int round = 0; m_mutex.AlreadyExisted() && round < rounds; ++round) {
    if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    m_other = FindOtherInstance(WM_TAMREL_FINDOTHER.Get(), 1);
    if (m_other) return Result::OtherFound;
    // The holder may have ended meanwhile: then this process makes the mutex anew.
    m_mutex.Close();
    // The own handle had to be closed first: while it is open the mutex exists, and Create would
    // report AlreadyExisted even after the other holder ended.
    if (m_mutex.Create(kTamrelInstanceMutex) != platform::ERROR_SUCCESS) return Result::Failed;
  }
  return m_mutex.AlreadyExisted() ? Result::OtherNotFound : Result::First;
}

MediaSourceGate::Outcome MediaSourceGate::Run(CRegKeyTree& store) {
  bool ok = false;
  std::vector<std::string> names = RootSubkeys(store, &ok);
  // An installation without its settings: nothing can start.
  if (!ok || names.empty()) return Outcome::Failed;
  if (!HasMediaSourceKey(names)) {
    // The wizard takes the single-instance mutex itself and refuses to run while it is held.
    claim->Release();
    const bool configured = RunProgramAndWait(FullWizardCommandLine(installDir, instance), waitStepMs, waitSteps);
    // Network cameras are offered only where their set-up program is installed; whatever it
    // does, the start goes on with the wizard's tree.
    if (configured && SiblingProgramInstalled(installDir, kSourceSetupProgram) &&
        platform::MessageBox(platform::LoadString(2427), platform::LoadString(2056),
                             platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES) {
      RunProgramAndWait(SourceSetupCommandLine(installDir, false), waitStepMs, waitSteps);
    }
    // Claimed again even when the wizard failed, and before that failure is reported, so another
    // copy that took the mutex meanwhile is reported in preference to Failed.
    switch (claim->Claim(kTamrelInstance.rounds, probeGapMs)) {
      case InstanceClaim::Result::First: break;
      case InstanceClaim::Result::OtherFound: return Outcome::OtherInstance;
      case InstanceClaim::Result::OtherNotFound: return Outcome::OtherNotFound;
      case InstanceClaim::Result::Failed: return Outcome::Failed;
    }
    if (!configured) return Outcome::Failed;
    // The list from before the wizard is stale. An empty one is no failure this time: it runs on
    // to the last check and gives Stop.
    names = RootSubkeys(store, &ok);
    if (!ok) return Outcome::Failed;
  }

  // A reconfiguration left its tree in the side key: take it over, as the only holder of the
  // single-instance mutex (no wizard runs now).
  const std::string sidePath = productKey + "_tmp";
  platform::HKEY side = nullptr;
  // Opened only to learn whether the side key exists, and closed before the merge works on it.
  if (platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, sidePath.c_str(), platform::KEY_READ, &side) ==
      platform::ERROR_SUCCESS) {
    platform::RegCloseKey(side);
    sideKeyFound = true;
    merge = MergeReconfiguredTree(store, sidePath, names, networkDevice);
    if (MergeFailed(merge)) {
      if (merge != MergeResult::NoSideKey) {
        platform::MessageBox(MergeFailureText(merge), platform::LoadString(2062),
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
      }
      // A failed take-over does not block the start; the user has seen the reason, except for
      // NoSideKey, which passes silently.
      return Outcome::Start;
    }
    // The merge may have changed the root's subkeys, so the final check needs a new list.
    names.clear();
    store.EnumSubkeys(nullptr, names);
  }
  return HasMediaSourceKey(names) ? Outcome::Start : Outcome::Stop;
}

std::string MergeFailureText(MergeResult result) {
  // Each result other than BadCurrent gets text 2472, so callers should pass failures only.
  const std::string reason = platform::LoadString(result == MergeResult::BadCurrent ? 2471 : 2472);
  std::string text = platform::LoadString(2470);
  const std::size_t at = text.find("%s");
  // The 2 is the length of "%s"; a text without the placeholder is shown as it is, without the
  // reason.
  if (at != std::string::npos) text.replace(at, 2, reason);
  return text;
}
