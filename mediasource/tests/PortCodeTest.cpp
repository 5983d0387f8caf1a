#include "mediasource/PortCode.h"

#include <gtest/gtest.h>

using platform::WORD;

namespace {

TEST(PortCode, Mx8ChoicesEncodeAndDecodeByTheTable) {
  // choice, code for a dual camera (kind 2), code for other kinds (bits 0-10)
  struct Row { WORD choice, dual, other; };
  const Row rows[] = {{1, 0x121, 0x021}, {2, 0x221, 0x041}, {3, 0x122, 0x022}, {4, 0x222, 0x042},
                      {5, 0x123, 0x023}, {6, 0x223, 0x043}, {7, 0x124, 0x024}, {8, 0x224, 0x044}};
  for (const Row& row : rows) {
    for (WORD kind : {WORD{2}, WORD{1}, WORD{0}, WORD{7}}) {
      const WORD code = static_cast<WORD>((kind == 2 ? row.dual : row.other) | kind << 11);
      PortCodeFields input{0xFFFF, kind, row.choice};
      EXPECT_EQ(ConvertPortCode(kSwitcherModelMx8, input, PortCodeDirection::Encode), 1);
      EXPECT_EQ(input.vidType, code) << "choice " << row.choice << " kind " << kind;

      PortCodeFields decoded{code, 0xFFFF, 0xFFFF};
      EXPECT_EQ(ConvertPortCode(kSwitcherModelMx8, decoded, PortCodeDirection::Decode), 1);
      EXPECT_EQ(decoded.kind, kind);
      EXPECT_EQ(decoded.choice, row.choice) << std::hex << code;
    }
  }
}

TEST(PortCode, Mx8DecodeTakesAnyOtherWiringOrModeAsTheEvenChoice) {
  struct Case { WORD vidType, choice; };
  const Case cases[] = {
      {0x1003, 6},  // dual camera, wiring 0: even
      {0x1703, 6},  // dual camera, wiring 7: even
      {0x1123, 5},  // dual camera, wiring 1: odd whatever the mode
      {0x0803, 6},  // kind 1, mode 0: even
      {0x08E3, 6},  // kind 1, mode 7: even
      {0x0823, 5},  // the wizard's default input 3 (0x0820 + 3)
  };
  for (const Case& c : cases) {
    PortCodeFields input{c.vidType, 0, 0};
    EXPECT_EQ(ConvertPortCode(kSwitcherModelMx8, input, PortCodeDirection::Decode), 1);
    EXPECT_EQ(input.choice, c.choice) << std::hex << c.vidType;
    EXPECT_EQ(input.kind, c.vidType >> 11);
  }
}

TEST(PortCode, Mx4KeepsTheDigitAsTheChoice) {
  PortCodeFields input{0, 3, 0x24};  // a choice above 0x1F keeps only its low five bits
  EXPECT_EQ(ConvertPortCode(kSwitcherModelMx4, input, PortCodeDirection::Encode), 1);
  EXPECT_EQ(input.vidType, 0x1804);
  PortCodeFields decoded{0x1BE4, 0, 0};
  EXPECT_EQ(ConvertPortCode(kSwitcherModelMx4, decoded, PortCodeDirection::Decode), 1);
  EXPECT_EQ(decoded.choice, 4);
  EXPECT_EQ(decoded.kind, 3);
}

TEST(PortCode, OutOfRangeValuesAndUnknownModelsFail) {
  for (WORD choice : {WORD{0}, WORD{9}, WORD{0xFFFF}}) {
    PortCodeFields input{0x1234, 2, choice};
    EXPECT_EQ(ConvertPortCode(kSwitcherModelMx8, input, PortCodeDirection::Encode), 0);
    EXPECT_EQ(input.vidType, 0);
  }
  for (WORD vidType : {WORD{0x0820}, WORD{0x0825}, WORD{0x113F}}) {  // digits 0, 5, 31
    PortCodeFields input{vidType, 0, 7};
    EXPECT_EQ(ConvertPortCode(kSwitcherModelMx8, input, PortCodeDirection::Decode), 0);
    EXPECT_EQ(input.choice, 0);
    EXPECT_EQ(input.kind, vidType >> 11);
  }
  for (WORD model : {kSwitcherModelUnknown, WORD{3}}) {
    PortCodeFields decoded{0x1121, 0, 5};
    EXPECT_EQ(ConvertPortCode(model, decoded, PortCodeDirection::Decode), 0);
    EXPECT_EQ(decoded.choice, 0);
    EXPECT_EQ(decoded.kind, 2);
    PortCodeFields encoded{0x1121, 2, 1};
    EXPECT_EQ(ConvertPortCode(model, encoded, PortCodeDirection::Encode), 0);
    EXPECT_EQ(encoded.vidType, 0);
  }
}

TEST(SwitchCommand, BuildsTheCharactersThatDiffer) {
  struct Case { WORD model, newCode, previousCode; const char* command; };
  const Case cases[] = {
      {kSwitcherModelMx4, 0x0802, 0x0000, "2"},
      {kSwitcherModelMx4, 0x0802, 0x1002, ""},      // same digit: nothing to send
      {kSwitcherModelMx4, 0x0823, 0x0802, "3"},     // mode bits mean nothing to an MX-4
      {kSwitcherModelMx8, 0x1221, 0x1121, "19"},    // only the wiring differs: digit and "9"
      {kSwitcherModelMx8, 0x1121, 0x0000, "186"},
      {kSwitcherModelMx8, 0x0021, 0x1121, "1"},     // wiring 1 to 0: both are "8"
      {kSwitcherModelMx8, 0x0121, 0x0021, "18"},    // wiring 0 to 1 sends "8"
      {kSwitcherModelMx8, 0x0042, 0x0021, "27"},
      {kSwitcherModelMx8, 0x0002, 0x0042, "25"},    // back to mode 0
      {kSwitcherModelMx8, 0x0363, 0x0021, "3"},     // wiring 3, mode 3: no character
      {kSwitcherModelMx8, 0x000C, 0x0000, "1"},     // digit 12: its first character only
      {kSwitcherModelMx8, 0x0000, 0x0000, "0"},
      {kSwitcherModelUnknown, 0x0003, 0x0001, "3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildSwitchCommand(c.model, c.newCode, c.previousCode), c.command)
        << "model " << c.model << std::hex << " new 0x" << c.newCode << " previous 0x" << c.previousCode;
  }
}

}  // namespace
