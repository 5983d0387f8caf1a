/*
 * Checks that asking for the viewer's tone twice gives one path, and that the file plays through
 * on the null device.
 */
#include "console/app/ViewerSound.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sound/SoundPlayer.h"

namespace {

TEST(ViewerSoundTest, TheToneIsAWaveThePlayerPlaysToTheEnd) {
  const std::string path = ViewerSoundFile();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(ViewerSoundFile(), path);  // made once
  platform::SoundOptions options;
  options.device = "null";
  const platform::SoundReport report = platform::PlayWaveFile(path, options);
  EXPECT_EQ(report.result, platform::SoundResult::Ok) << report.text;
  // Integer division drops the half frame: 330750 / 100 gives 3307.
  EXPECT_EQ(report.framesPlayed, 22050u * 15 / 100);
}

}  // namespace
