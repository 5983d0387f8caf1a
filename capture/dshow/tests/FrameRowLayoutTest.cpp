// How the device's row step reaches the channel: as a row alignment, or rows packed.
#include "capture/dshow/FrameRowLayout.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameRowLayout, TheRowStepBecomesTheSmallestAlignmentThatGivesIt) {
  struct Case {
    int width, height;
    std::uint32_t bytesPerLine;
    bool valid;
    int alignment;
    bool repack;
  };
  const Case cases[] = {
      {320, 240, 960, true, 1, false},      // tight rows
      {321, 240, 964, true, 2, false},      // padded to 4 bytes, which 2 gives as well
      {322, 240, 968, true, 4, false},      // rows padded to 4 bytes
      {160, 120, 490, true, 14, false},     // 10 bytes of padding: 490 = 35 x 14
      {2000, 10, 6007, true, 1, true},      // a prime step beyond every alignment: packed
      {2000, 10, 6000, true, 1, false},
      {320, 240, 959, false, 0, false},     // shorter than the pixels
      {0, 240, 960, false, 0, false},
      {16385, 1, 49155, false, 0, false},   // beyond the channel's limits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " step " << c.bytesPerLine);
    const std::optional<FrameRowLayout> layout = ChooseRowLayout(c.width, c.height, c.bytesPerLine);
    ASSERT_EQ(layout.has_value(), c.valid);
    if (!layout) continue;
    EXPECT_EQ(layout->rowAlignment, c.alignment);
    EXPECT_EQ(layout->repack, c.repack);
    if (!layout->repack) {
      // What the channel makes of the alignment is the step again.
      const std::uint32_t a = static_cast<std::uint32_t>(layout->rowAlignment);
      EXPECT_EQ((static_cast<std::uint32_t>(c.width) * 3 + a - 1) / a * a, c.bytesPerLine);
    }
  }
}

TEST(FrameRowLayout, PackingKeepsTheWholeRowsAndDropsThePadding) {
  const FrameRowLayout layout{2, 3, 7, 1, true};
  const std::vector<std::uint8_t> rows = {1, 2, 3, 4, 5, 6, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 13, 14, 15, 16, 17, 18};
  std::vector<std::uint8_t> packed;
  ASSERT_EQ(PackRows(layout, rows.data(), rows.size(), packed), 18u);
  EXPECT_EQ(packed, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
  EXPECT_EQ(PackRows(layout, rows.data(), 19, packed), 12u);  // the last row cut short: left out
  EXPECT_EQ(PackRows(layout, rows.data(), 5, packed), 0u);
  EXPECT_EQ(layout.ChannelFrameBytes(), 18u);
}

}  // namespace
