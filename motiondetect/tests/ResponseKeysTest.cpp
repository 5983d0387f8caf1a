/*
 * Tests which id CreateResponseProfile hands out and what it leaves in the registry. The expected
 * id is one above the larger of the "MaxID" counter and the highest existing profile, with a
 * missing counter counting as 0. Each case rebuilds the Response tree, makes one call, then reads
 * back the counter, the new profile and the old ones.
 */
#include "motiondetect/ResponseKeys.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "ProfileStore.h"
#include "common/RegKeyEntry.h"

namespace {

using namespace motdet_test;

const std::string kResponse = std::string(kProduct) + "\\Response";

// SetUp writes a value under the product key, so that key exists when a test opens it.
class ResponseKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { UseProductKey(); }
};

// A fresh install has no counter: the first response profile is 1, and a counter that is lost
// or lags behind never hands out the id of a response profile that is there.
TEST_F(ResponseKeysTest, ANewResponseProfileGetsTheNextFreeIdFromAnyCounter) {
  struct Case {
    const char* what;
    bool rootKey;
    std::optional<platform::DWORD> maxId;
    std::vector<int> profiles;
    int expected;
  };
  const Case cases[] = {
      {"fresh install, no Response key", false, std::nullopt, {}, 1},
      {"Response key without a counter", true, std::nullopt, {}, 1},
      {"counter only", true, 20, {}, 21},
      {"no counter, profiles there", true, std::nullopt, {3, 7}, 8},
      {"counter behind the profiles", true, 5, {9}, 10},
      {"counter above the profiles", true, 30, {9}, 31},
  };
  for (const Case& c : cases) {
    CRegKeyEntry product;
    ASSERT_EQ(product.Open(platform::HKEY_LOCAL_MACHINE, kProduct, platform::KEY_ALL_ACCESS), 0);
    // Clears what the previous case left. Otherwise the second case would find the counter at 1
    // and get id 2.
    product.DeleteSubkeyTree("Response");
    if (c.rootKey) MakeKey(kResponse);
    if (c.maxId) PutDword(kResponse, "MaxID", *c.maxId);
    // The description is a marker, read again after the call to show that existing profiles were
    // not overwritten.
    for (int id : c.profiles) PutString(kResponse + "\\" + std::to_string(id), "_Description", "kept");

    EXPECT_EQ(CreateResponseProfile(), c.expected) << c.what;
    CRegKeyEntry root;
    ASSERT_EQ(root.Open(platform::HKEY_LOCAL_MACHINE, kResponse.c_str(), platform::KEY_READ), 0) << c.what;
    // Expected ids start at 1, so the default of 0 makes a missing counter fail.
    EXPECT_EQ(root.GetDwordDefault("MaxID", 0), static_cast<platform::DWORD>(c.expected)) << c.what;
    CRegKeyEntry made;
    ASSERT_EQ(made.Open(platform::HKEY_LOCAL_MACHINE, (kResponse + "\\" + std::to_string(c.expected)).c_str(),
                        platform::KEY_READ),
              0)
        << c.what;
    EXPECT_EQ(made.GetStringDefault("_Owner", ""), "Quorvex Motion Detector") << c.what;
    for (int id : c.profiles) {
      CRegKeyEntry kept;
      ASSERT_EQ(kept.Open(platform::HKEY_LOCAL_MACHINE, (kResponse + "\\" + std::to_string(id)).c_str(),
                          platform::KEY_READ),
                0);
      EXPECT_EQ(kept.GetStringDefault("_Description", ""), "kept") << c.what;
    }
  }
}

}  // namespace
