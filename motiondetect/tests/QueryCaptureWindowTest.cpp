#include "motiondetect/QueryCaptureWindow.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/SuiteCommandLine.h"

namespace {

TEST(QueryCaptureWindow, WithoutARunningMainProgramThereIsNone) {
  EXPECT_EQ(QueryCaptureWindow(12), 0u);
}

TEST(MotDetCommandLine, TheMainProgramsWindowComesFromCp) {
  const std::pair<std::vector<std::string>, platform::HWND> cases[] = {
      {{"CP:0x0001e240:3"}, 0x1e240},  // the main program's form; ":%d" is ignored
      {{"CP:123"}, 123},               // plain digits read as decimal
      {{"/quiet"}, 0},                 // no window, no other effect
      {{"/setup", "CP:0x10", "/quiet"}, 0x10},
      {{}, 0},
  };
  for (const auto& [arguments, window] : cases) {
    EXPECT_EQ(ParseControllerWindow(arguments, CpNumberBase::HexOrDecimal), window) << arguments.size();
  }
}

}  // namespace
