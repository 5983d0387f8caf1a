/*
 * Tests how a user name and password become one line of the users file and how a password is
 * checked against such a line. MakeUserRecord builds "name:hash" with a given salt or, without
 * one, a fresh salt, and empties the password string it was handed. Fixed salts allow comparison
 * with known hashes; fresh salts are tested for their form and for being different.
 */
#include "webserverconf/UserRecord.h"

#include <set>

#include <gtest/gtest.h>

namespace {

TEST(UserRecord, HashesAsApacheMd5CryptWithTheGivenSalt) {
  struct Case {
    const char* name;
    const char* password;
    const char* salt;
    const char* record;
  };
  // Known answers of another MD5-crypt implementation (openssl passwd -apr1 -salt).
  const Case cases[] = {
      {"anna", "secret", "abcdefgh", "anna:$apr1$abcdefgh$h9FWgUz3n9YxylKLlR5SQ/"},
      {"b", "", "./A9zZx1", "b:$apr1$./A9zZx1$jOkhRe1oXyyy/LBjm.sQR."},
      {"Jörg M", "pässwörd with blanks", "12345678", "Jörg M:$apr1$12345678$fp/rH9KvhZTHi/q9upIXM/"},
  };
  for (const auto& c : cases) {
    // A copy, because the call empties the string; the table's own password is still needed for
    // the matches below.
    std::string password = c.password;
    std::string record;
    EXPECT_EQ(MakeUserRecord(record, c.name, password, c.salt), kUserRecordOk);
    EXPECT_EQ(record, c.record);
    EXPECT_TRUE(password.empty());
    EXPECT_TRUE(UserRecordMatches(record, c.password));
    // One added character must fail, also for the empty password, where "x" is tried.
    EXPECT_FALSE(UserRecordMatches(record, std::string(c.password) + "x"));
  }
}

TEST(UserRecord, FreshSaltsComeFromTheRandomSourceInTheApr1Alphabet) {
  const std::string alphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string salt = MakeApr1Salt();
    ASSERT_EQ(salt.size(), 8u);
    EXPECT_EQ(salt.find_first_not_of(alphabet), std::string::npos) << salt;
    seen.insert(salt);
  }
  // Salts made in the same second differ (a time-seeded generator gave them all alike).
  EXPECT_EQ(seen.size(), 50u);

  // Each call needs a password string of its own, since the first call empties the one it gets.
  // The same name and password must still give two records, as the salts differ.
  std::string p1 = "same", p2 = "same", r1, r2;
  MakeUserRecord(r1, "a", p1);
  MakeUserRecord(r2, "a", p2);
  EXPECT_NE(r1, r2);
  EXPECT_TRUE(UserRecordMatches(r1, "same"));
}

TEST(UserRecord, ARecordPastTheLineLimitIsRefused) {
  std::string password = "pw";
  std::string record;
  // The hash takes 37 characters, the ':' one: 217 characters of name fill the line exactly.
  EXPECT_EQ(MakeUserRecord(record, std::string(217, 'n'), password, "abcdefgh"), kUserRecordOk);
  // 217 + 1 + 37 = 255 characters, the longest record accepted; one more character of name is
  // refused below.
  EXPECT_EQ(record.size(), kMaxUserRecord);
  password = "pw";
  EXPECT_EQ(MakeUserRecord(record, std::string(218, 'n'), password, "abcdefgh"), kUserRecordTooLong);
  // On refusal the record string holds the message instead of a record, so a caller must look at
  // the result before storing it. The password is emptied here too.
  EXPECT_EQ(record, "resultant record too long");
  EXPECT_TRUE(password.empty());
}

}  // namespace
