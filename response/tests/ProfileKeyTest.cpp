// The profile's key under its key mutex: the name shared with the other processes, the open and
// create rules, a holder that keeps it (bounded wait) and one that dies holding it.
#include "response/ProfileKey.h"

#include <gtest/gtest.h>

#include "platform/kernel/Event.h"
#include "response/tests/ResponseFixture.h"

namespace {

using namespace tamrel::testing;

// Holds profile 9's key mutex until killed, or until it exits (abandoning it) when told "die".
TAMREL_CHILD(HoldProfileMutex) {
  UseTestProduct();
  platform::NamedMutex mutex;
  if (mutex.Create(ProfileMutexName(9)) != 0 || mutex.Wait(1000) != platform::WAIT_OBJECT_0) return 2;
  WriteFile(args.at(0), "held");
  if (args.size() > 1 && args[1] == "die") return 0;  // ends owning it: abandoned
  for (;;) ::pause();
}

class ProfileKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { UseTestProduct(); }
};

TEST_F(ProfileKeyTest, MutexNameCarriesTheId) {
  EXPECT_EQ(ProfileMutexName(12), "{1C8E9F20-EAB7-11d3-BE18-0080AD42E26C}:12");
  EXPECT_EQ(ProfileMutexName(-1), "{1C8E9F20-EAB7-11d3-BE18-0080AD42E26C}:-1");
}

TEST_F(ProfileKeyTest, OpenNeedsTheKeyCreateMakesIt) {
  CProfileKey key;
  EXPECT_EQ(key.Open(8), ProfileKeyStatus::KeyMissing);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(key.Open(-2), ProfileKeyStatus::InvalidId);
  EXPECT_EQ(key.Create(-2), ProfileKeyStatus::InvalidId);
  ASSERT_EQ(key.Create(8), ProfileKeyStatus::Ok);
  ASSERT_EQ(key.Key().SetDword("Audio Active", 1), 0);
  key.Close();
  ASSERT_EQ(key.Open(8), ProfileKeyStatus::Ok);
  EXPECT_EQ(key.Key().GetDwordDefault("Audio Active", 0), 1u);
}

TEST_F(ProfileKeyTest, ProductKeyMissingFailsInsteadOfWritingElsewhere) {
  SetProductKey(nullptr);
  CProfileKey key;
  EXPECT_EQ(key.Create(3), ProfileKeyStatus::KeyFailed);
  EXPECT_EQ(key.Open(3), ProfileKeyStatus::KeyMissing);
}

// Another process holds the record: the wait is bounded and nothing is opened; once that
// process is gone the key opens again.
TEST_F(ProfileKeyTest, WaitForAHolderIsBounded) {
  { ProfileWriter(9).Number("x", 1); }
  const auto flag = MakeTempDir("hold") / "held";
  auto holder = SpawnChild("HoldProfileMutex", {flag.string()});
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(flag); }, 30000));
  CProfileKey key(300);
  EXPECT_EQ(key.Open(9), ProfileKeyStatus::MutexTimeout);
  EXPECT_FALSE(key.IsOpen());
  holder.Kill();
  holder.Wait(10000);
  EXPECT_EQ(key.Open(9), ProfileKeyStatus::Ok);
}

TEST_F(ProfileKeyTest, AnAbandonedMutexIsTaken) {
  { ProfileWriter(9).Number("x", 1); }
  const auto flag = MakeTempDir("hold") / "held";
  auto holder = SpawnChild("HoldProfileMutex", {flag.string(), "die"});
  ASSERT_EQ(holder.Wait(30000), 0);
  CProfileKey key(300);
  EXPECT_EQ(key.Open(9), ProfileKeyStatus::Ok);
}

}  // namespace
