#pragma once
// Store fixtures of the console's tests with real capture programs: the installation, the screen
// media source as the wizard saves it, and a daily schedule record.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "console/model/tests/ModelTestSupport.h"
#include "console/schedule/ScheduleRules.h"
#include "mediasource/CaptureDeviceText.h"
#include "mediasource/tests/ScreenSourceRecord.h"
#include "mediasource/MediaSourceTree.h"
#include "mediasource/PrivateStruct.h"
#include "platform/process/Process.h"
#include "sourcetree/ScheduleItem.h"

namespace realsources {

// A fresh test installation with the suite's capture program in its programs folder, its page
// templates and a short start delay; the install folder (canonical).
inline std::filesystem::path MakeCaptureInstallation() {
  modeltest::ResetInstallation();
  const std::filesystem::path install = tamrel::testing::MakeTempDir("install");
  std::filesystem::create_directories(install / "programs");
  std::filesystem::copy_file(tamrel::testing::BinaryDir() / "programs" / "tmvidcap", install / "programs" / "tmvidcap");
  const std::filesystem::path real = std::filesystem::canonical(install);
  modeltest::SetText("", "Installed Dir", real.string());
  modeltest::SetText("", "Debug Dir",
                     std::filesystem::canonical(std::filesystem::path(platform::ProgramPath()).parent_path().parent_path())
                         .string());
  modeltest::LayOutPageTemplates(install);
  modeltest::SetText("", "Start Delay", "100");
  return real;
}

// Media source 1 of the test installation: the screen with the input "Desktop", an area of
// 640 x 480 served at that size.
inline void MakeScreenMediaSource() {
  mediasourcetest::SaveScreenMediaSource(modeltest::kProductKey, "0 0 640 480 640 480 1");
}

// Schedule 2, "Schedule 1", on the target every day from one full hour to another.
inline void StoreDailySchedule(int targetType, int targetId, int fromHour, int toHour) {
  ScheduleRecord r;
  r.start = schedule::MakeJan1971(schedule::kWindowDay, fromHour, 0, 0);
  r.finish = schedule::MakeJan1971(schedule::kWindowDay, toHour, 0, 0);
  r.targetType = targetType;
  r.targetId = targetId;
  r.name = "Schedule 1";
  modeltest::SetBinary("Manager\\Schedules", "2", EncodeScheduleRecord(r));
}

}  // namespace realsources
