/*
 * Feeds raw command lines to ParseRespCommandLine through one table and checks the mode, profile
 * id and action mask that come back. The rows cover separators, signs, missing numbers, overflow
 * and unknown prefixes.
 */
#include "response/RespCommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(RespCommandLine, Forms) {
  struct Case {
    const char* line;
    RespMode mode;
    std::int32_t id;
    ResponseActionMask mask;
  };
  // An id too large for 32 bits comes back as 2147483647. Without a prefix a second number is
  // ignored: " 7 3" edits profile 7 with the full mask.
  const Case cases[] = {
      {"/run 7 0", RespMode::Run, 7, kActionAll},  // mask 0 means all
      {"/run 7 6", RespMode::Run, 7, 6},
      {"/run 7 -7", RespMode::Run, 7, -7},
      {"/run7", RespMode::Run, 7, kActionAll},
      {"/run  12\t 8", RespMode::Run, 12, 8},
      {"/new 7", RespMode::New, 7, kActionAll},
      {"7", RespMode::Edit, 7, kActionAll},
      {" 7 3", RespMode::Edit, 7, kActionAll},
      {"", RespMode::Exit, 0, kActionAll},
      {"/run", RespMode::Exit, 0, kActionAll},     // no number
      {"0", RespMode::Exit, 0, kActionAll},
      {"run 7", RespMode::Exit, 0, kActionAll},    // no slash: a bare id that does not parse
      {"/RUN 7 1", RespMode::Exit, 0, kActionAll}, // the prefixes are case-sensitive
      {"/run -3 1", RespMode::Run, -3, 1},
      {"/run 99999999999 1", RespMode::Run, 2147483647, 1},
      {"/run 5 abc", RespMode::Run, 5, kActionAll},
  };
  for (const Case& c : cases) {
    const RespCommand command = ParseRespCommandLine(c.line);
    EXPECT_EQ(command.mode, c.mode) << c.line;
    // For Exit only the mode counts, so the id and mask in those rows are fillers.
    if (c.mode == RespMode::Exit) continue;
    EXPECT_EQ(command.profileId, c.id) << c.line;
    EXPECT_EQ(command.mask, c.mask) << c.line;
  }
}

}  // namespace
