/*
 * Builds and checks "name:hash" records with APR's salted MD5 scheme. MakeUserRecord draws a salt
 * from the kernel unless one is given, hashes the password, wipes it and joins the parts; on
 * failure the record holds the text to show instead. UserRecordMatches lets APR hash the password
 * again with the salt kept in the stored hash.
 */
#include "webserverconf/UserRecord.h"

#include <cerrno>
#include <cstring>

#include <apr_md5.h>
#include <sys/random.h>

namespace {

constexpr char kSaltAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

void WipeSecret(std::string& secret) {
  if (!secret.empty()) ::explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

std::string MakeApr1Salt() {
  unsigned char bytes[6];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    got += static_cast<std::size_t>(n);
  }
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < sizeof bytes; ++i) bits |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  std::string salt;
  for (int i = 0; i < 8; ++i) {
    // Six bytes give 48 bits, exactly eight characters of six bits. A first byte of 0x41 gives 65
    // & 63 = 1, the character '/'.
    salt.push_back(kSaltAlphabet[bits & 63]);
    bits >>= 6;
  }
  return salt;
}

int MakeUserRecord(std::string& record, std::string_view name, std::string& password, std::string_view salt) {
  std::string freshSalt;
  if (salt.empty()) {
    freshSalt = MakeApr1Salt();
    salt = freshSalt;
  }
  char hash[120] = {};
  const std::string saltText(salt);
  const bool hashed = !saltText.empty() &&
                      apr_md5_encode(password.c_str(), saltText.c_str(), hash, sizeof hash) == APR_SUCCESS;
  WipeSecret(password);
  const std::size_t hashLength = hashed ? std::strlen(hash) : 0;
  if (!hashed) {
    record = kUserRecordNoHashText;
    return kUserRecordNoHash;
  }
  // An apr1 hash with an eight-character salt has 37 characters, so a limit of 255 leaves 217 for
  // the name: 217 + 37 + 1 = 255.
  if (name.size() + hashLength + 1 > kMaxUserRecord) {
    record = kUserRecordTooLongText;
    return kUserRecordTooLong;
  }
  record.assign(name);
  record += ':';
  record.append(hash, hashLength);
  return kUserRecordOk;
}

bool UserRecordMatches(std::string_view record, const std::string& password) {
  const auto colon = record.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string hash(record.substr(colon + 1));
  return apr_password_validate(password.c_str(), hash.c_str()) == APR_SUCCESS;
}
