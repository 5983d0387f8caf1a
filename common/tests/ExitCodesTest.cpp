/*
 * Checks that listed 32-bit program codes survive Encode and Decode through a one-byte exit
 * status, and that other codes cannot be mistaken for them.
 */
#include "common/ExitCodes.h"

#include <map>

#include <gtest/gtest.h>

namespace {

using ExitCodes::Program;

TEST(ExitCodes, EveryListedCodeRoundTripsAndNoTwoShareAStatus) {
  // The codes the wizard and the pre-installation check report.
  const std::map<Program, std::vector<std::int32_t>> codes{
      {Program::tmConfig, {-1, 0x1001, 0x1002, 0x1004, 0x1006, 0x7001}},
      {Program::prepkit, {0, 1, 2, 3, 100, 101, 102, 103, 1024}},
  };
  std::map<std::uint32_t, std::int32_t> used;  // across both programs
  for (const auto& [program, list] : codes) {
    // Equal sizes make a code added to Listed but not to this table fail here.
    ASSERT_EQ(ExitCodes::Listed(program).size(), list.size());
    for (const std::int32_t code : list) {
      const std::uint8_t status = ExitCodes::Encode(program, code);
      EXPECT_EQ(ExitCodes::Decode(program, status), code) << code;
      // emplace refuses a key already present, so a status reused by the second program fails too.
      EXPECT_TRUE(used.emplace(status, code).second) << "status " << int(status) << " carries two codes";
      // Shells report 126 and 127 for commands they cannot run, and 128 + n for death by signal n,
      // such as 137 for signal 9.
      EXPECT_FALSE(status >= 126 && status < 160) << "status " << int(status) << " looks like a failed start or a signal";
      EXPECT_NE(status, ExitCodes::kUnlistedStatus);
    }
  }
  EXPECT_EQ(ExitCodes::Encode(Program::tmConfig, -1), 255) << "what exit(-1) gives";
  EXPECT_EQ(ExitCodes::Encode(Program::prepkit, 101), 101);
}

TEST(ExitCodes, UnlistedCodesNeverPassForListedOnes) {
  EXPECT_EQ(ExitCodes::Encode(Program::tmConfig, 7), 7);
  EXPECT_EQ(ExitCodes::Decode(Program::tmConfig, 7), 7);
  EXPECT_EQ(ExitCodes::Encode(Program::tmConfig, 0x11), ExitCodes::kUnlistedStatus) << "0x11 carries 0x1001";
  EXPECT_EQ(ExitCodes::Encode(Program::prepkit, 64), ExitCodes::kUnlistedStatus) << "64 carries 1024";
  // Cutting to the low byte would turn 5000 into 136 and -2 into 254.
  EXPECT_EQ(ExitCodes::Encode(Program::prepkit, 5000), ExitCodes::kUnlistedStatus);
  EXPECT_EQ(ExitCodes::Encode(Program::prepkit, -2), ExitCodes::kUnlistedStatus);
  EXPECT_EQ(ExitCodes::Decode(Program::prepkit, 64), 1024);
}

}  // namespace
