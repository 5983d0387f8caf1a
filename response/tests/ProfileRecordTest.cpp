// The stored record: the original's reading rules for numbers and texts, the pages' writes
// read back, the scrambled password, the number fields.
#include "response/ResponseProfile.h"

#include <gtest/gtest.h>

#include "response/FtpPassword.h"
#include "response/tests/ResponseFixture.h"

namespace {

using namespace tamrel::testing;
using platform::DWORD;

// Checks how a response profile is stored in its registry key and read back. ProfileWriter opens a
// key for a test, which then stores raw values or calls the Write functions, and ReadProfile,
// ReadNumber or ReadText turns them into settings. A value that is missing or does not fit leaves
// the caller's default in place, so the tests preset a variable and check it after a failed read
// too. The last tests cover the password scrambling and the number parsing without any key.
class ProfileRecord : public ::testing::Test {
 protected:
  void SetUp() override { UseTestProduct(); }
};

TEST_F(ProfileRecord, PathsAndNames) {
  EXPECT_EQ(ProfileKeyPath(7), std::string(kTestProductKey) + "\\Response\\7");
  EXPECT_EQ(ResponseKeyPath(), std::string(kTestProductKey) + "\\Response");
  // The action's prefix and the value's name are joined by a space, so the prefix "Run" and the
  // name "Run Time" give the doubled word.
  EXPECT_EQ(ActionValueName(ResponseAction::Program, ResponseValue::kRunTime), "Run Run Time");
  EXPECT_EQ(ActionValueName(ResponseAction::Email, ResponseValue::kMinWait), "E-mail MinWait");
  EXPECT_STREQ(ActionTitle(ResponseAction::Ftp), "FTP Files");
}

// Numbers go into a 4-byte buffer that holds the default: data of another type that fits
// overlays it, longer data leaves the default.
TEST_F(ProfileRecord, NumbersReadAsTheOriginalReadThem) {
  ProfileWriter profile(3);
  profile.Key().SetString("asText", "1");                 // '1', 0
  // Two bytes replace the low half of a little-endian number: 0xAABBCCDD becomes 0xAABB1234 and
  // the high half of the default stays.
  profile.Key().SetBinary("twoBytes", "\x34\x12", 2);
  profile.Key().SetBinary("eightBytes", "abcdefgh", 8);
  profile.Number("dword", 0x01020304);
  struct Case {
    const char* name;
    DWORD before;
    bool read;
    DWORD after;
  };
  const Case cases[] = {
      {"dword", 5, true, 0x01020304},
      {"asText", 0, true, 0x31},
      {"twoBytes", 0xAABBCCDD, true, 0xAABB1234},
      {"eightBytes", 5, false, 5},
      {"missing", 5, false, 5},
  };
  for (const Case& c : cases) {
    DWORD value = c.before;
    EXPECT_EQ(ReadNumber(profile.Key(), c.name, value), c.read) << c.name;
    // The value is checked after failed reads as well, because they must leave the default of 5
    // untouched.
    EXPECT_EQ(value, c.after) << c.name;
  }
}

TEST_F(ProfileRecord, TextsStopAtTheirZeroAndAreBounded) {
  ProfileWriter profile(3);
  // The length of 5 stores the bytes after the inner zero too, so the reader has to stop at that
  // zero by itself.
  profile.Key().SetValue("withZero", platform::REG_SZ, "ab\0cd", 5);
  profile.Text("empty", "");
  profile.Key().SetString("huge", std::string(kMaxTextBytes + 10, 'x').c_str());
  std::string text = "default";
  EXPECT_TRUE(ReadText(profile.Key(), "withZero", text));
  EXPECT_EQ(text, "ab");
  text = "default";
  EXPECT_TRUE(ReadText(profile.Key(), "empty", text));  // one zero byte: read, empty
  EXPECT_EQ(text, "");
  text = "default";
  EXPECT_FALSE(ReadText(profile.Key(), "huge", text));
  EXPECT_FALSE(ReadText(profile.Key(), "missing", text));
  // One check serves both failed reads above, as neither may touch the default.
  EXPECT_EQ(text, "default");
}

TEST_F(ProfileRecord, AnEmptyKeyGivesTheDefaults) {
  ProfileWriter profile(4);
  ResponseProfile record;
  ReadProfile(profile.Key(), record);
  EXPECT_EQ(record.pageMask, kActionAll);
  for (ResponseAction action : kAllActions) {
    EXPECT_FALSE(record.Common(action).active);
    EXPECT_EQ(record.Common(action).minWait, 5u);
    EXPECT_EQ(record.Common(action).runTime, 0u);
  }
  EXPECT_EQ(record.sound.repeatCount, 1);
  EXPECT_EQ(record.email.port, 25u);
  EXPECT_EQ(record.ftp.port, 21u);
  EXPECT_EQ(record.email.server, "");  // no prompt text stands in for a value
}

TEST_F(ProfileRecord, WhatThePagesWriteReadsBack) {
  ProfileWriter profile(5);
  SoundSettings sound{"/snd/bell.wav", 3};
  ProgramSettings program{"/usr/bin/notify", "-t \"motion seen\""};
  // The last two fields are attach and canAttach. canAttach is false here but reads back true,
  // because the separate write of kEmailCanAttach below sets it to 1.
  EmailSettings email{"mail.example.com", "cam@example.com", "a@x; b@y", "Motion", "<p>seen</p>", 2525, true, false};
  FtpSettings ftp{"ftp.example.com", "cams/front", "user", "s3cret pass", 2121};
  ASSERT_EQ(WriteSound(profile.Key(), true, sound), 0);
  // Inactive actions keep their settings: the flag is stored as off, yet the parameters must still
  // read back.
  ASSERT_EQ(WriteProgram(profile.Key(), false, program), 0);
  ASSERT_EQ(WriteEmail(profile.Key(), true, email), 0);
  ASSERT_EQ(WriteFtp(profile.Key(), true, ftp), 0);
  ASSERT_EQ(WriteMinWait(profile.Key(), ResponseAction::Ftp, 12), 0);
  profile.Text(ResponseValue::kOwner, "Quorvex Motion Detector").Number(ResponseValue::kEmailCanAttach, 1);

  ResponseProfile record;
  ReadProfile(profile.Key(), record);
  EXPECT_TRUE(record.Common(ResponseAction::Sound).active);
  EXPECT_FALSE(record.Common(ResponseAction::Program).active);
  EXPECT_EQ(record.Common(ResponseAction::Ftp).minWait, 12u);
  EXPECT_EQ(record.sound.file, sound.file);
  EXPECT_EQ(record.sound.repeatCount, 3);
  EXPECT_EQ(record.program.parameters, program.parameters);
  EXPECT_EQ(record.email.sendTo, email.sendTo);
  EXPECT_EQ(record.email.port, 2525u);
  EXPECT_TRUE(record.email.attach);
  EXPECT_TRUE(record.email.canAttach);
  EXPECT_EQ(record.ftp.password, "s3cret pass");
  EXPECT_EQ(record.ftp.port, 2121u);
  EXPECT_EQ(record.owner, "Quorvex Motion Detector");

  // The password is stored scrambled, never as the plain text.
  DWORD type = 0;
  char stored[64] = {};
  // The size goes in as the capacity of the buffer and comes out as the count of stored bytes,
  // here 11 characters and the final zero, which makes 12.
  DWORD size = sizeof stored;
  ASSERT_EQ(profile.Key().QueryValue(ResponseValue::kFtpPassword, &type, stored, &size), 0);
  EXPECT_EQ(type, platform::REG_BINARY);
  EXPECT_EQ(size, 12u);
  // The string is built with its length because scrambled bytes may include a zero.
  EXPECT_EQ(std::string(stored, size).find("s3cret"), std::string::npos);
}

TEST(FtpPassword, StoredFormAndRoundTrip) {
  EXPECT_EQ(ScramblePassword(""), std::string(1, '\0'));
  // Byte i is XORed with the start key rotated left i times; the final zero stays plain.
  const std::string stored = ScramblePassword("ab");
  ASSERT_EQ(stored.size(), 3u);
  // The start key 0xA7 rotated left once is 0x4F, so "ab" is stored as 0xC6, 0x2D and 0.
  EXPECT_EQ(static_cast<unsigned char>(stored[0]), 'a' ^ 0xA7);
  EXPECT_EQ(static_cast<unsigned char>(stored[1]), 'b' ^ 0x4F);
  EXPECT_EQ(stored[2], '\0');
  // The 300 characters run far past the 8 steps after which a rotated byte repeats, and the last
  // entry covers bytes with the high bit set.
  for (const std::string& password :
       std::vector<std::string>{"", "x", "pass word", std::string(300, 'z'), std::string("\xFF\x80\x01", 3)}) {
    EXPECT_EQ(UnscramblePassword(ScramblePassword(password)), password);
  }
  // Stored data without even the final zero must also give an empty password.
  EXPECT_EQ(UnscramblePassword(""), "");
}

// Leading blanks and a sign are accepted and reading stops at the first character that is no
// digit, so "+7x" gives 7. A field without leading digits gives 0, and a number out of range is
// held at the nearest 32-bit limit.
TEST(LeadingInteger, ReadsTheNumberAtTheStartOfAField) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"25", 25}, {"  2121 ", 2121}, {"", 0}, {"abc", 0}, {"-3", -3}, {"+7x", 7}, {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1}, {"12min", 12},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(LeadingInteger(text), value) << text;
}

}  // namespace
