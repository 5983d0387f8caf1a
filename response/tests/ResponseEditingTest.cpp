// What OK and the exit of an edit store: the sheet's pages, the description, "LastID", and the
// removal of an unconfirmed new profile.
#include "response/ResponseEditing.h"

#include <gtest/gtest.h>

#include "response/tests/ResponseFixture.h"

namespace {

using namespace tamrel::testing;
using A = ResponseAction;

// The sound page is there even when the mask lacks its bit: 0 gives sound alone, and 6 gives sound
// besides e-mail and FTP.
TEST(ResponseEditing, SheetPagesFollowTheProfilesMask) {
  EXPECT_EQ(SheetActions(kActionAll), (std::vector<A>{A::Sound, A::Email, A::Ftp, A::Program}));
  EXPECT_EQ(SheetActions(9), (std::vector<A>{A::Sound, A::Program}));
  EXPECT_EQ(SheetActions(0), (std::vector<A>{A::Sound}));
  EXPECT_EQ(SheetActions(6), (std::vector<A>{A::Sound, A::Email, A::Ftp}));
}

// Active actions are joined with ", " in the order given; when none is active, a fixed text takes
// their place.
TEST(ResponseEditing, Description) {
  EXPECT_EQ(ResponseDescription({{A::Sound, false}, {A::Email, false}}), "No customized response");
  EXPECT_EQ(ResponseDescription({{A::Sound, true}, {A::Email, false}, {A::Ftp, true}, {A::Program, false}}),
            "Play Sound, FTP Files");
  EXPECT_EQ(ResponseDescription({{A::Email, true}, {A::Program, true}}), "Send E-mail, Run Program");
}

TEST(ResponseEditing, OkWritesDescriptionAndLastId) {
  UseTestProduct();
  ASSERT_TRUE(WriteDescription(7, "Play Sound"));
  ASSERT_TRUE(WriteLastId(7));
  CRegKeyEntry key;
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, ProfileKeyPath(7).c_str(), platform::KEY_READ), 0);
  EXPECT_EQ(key.GetStringDefault(ResponseValue::kDescription, ""), "Play Sound");
  // The description belongs to the profile's key and "LastID" to the shared response key, so the
  // entry is opened again on the other path.
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, ResponseKeyPath().c_str(), platform::KEY_READ), 0);
  EXPECT_EQ(key.GetDwordDefault(ResponseValue::kLastId, 0), 7u);
}

TEST(ResponseEditing, DeletesOnlyTheUnconfirmedProfile) {
  UseTestProduct();
  ProfileWriter(7).Number("Audio Active", 1);
  // A neighbour that must survive, to show that deleting 7 removes that key alone.
  ProfileWriter(8).Number("Audio Active", 1);
  EXPECT_TRUE(DeleteProfileKey(7));
  CRegKeyEntry key;
  EXPECT_NE(key.Open(platform::HKEY_LOCAL_MACHINE, ProfileKeyPath(7).c_str(), platform::KEY_READ), 0);
  EXPECT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, ProfileKeyPath(8).c_str(), platform::KEY_READ), 0);
  // A missing key counts as failure, but a negative id counts as success because there was nothing
  // to do: 9 gives false, -1 gives true.
  EXPECT_FALSE(DeleteProfileKey(9));  // nothing to delete
  EXPECT_TRUE(DeleteProfileKey(-1));  // negative ids are never deleted
}

}  // namespace
