#pragma once
// One line of the web server's users file: "name:$apr1$<salt>$<hash>", the password hashed with
// apr-util's MD5-crypt. Lines hold at most kMaxUserRecord characters.

#include <string>
#include <string_view>

inline constexpr std::size_t kMaxUserRecord = 255;
inline constexpr int kUserRecordOk = 0;
inline constexpr int kUserRecordTooLong = 5;
inline constexpr int kUserRecordNoHash = 1;
inline constexpr const char kUserRecordTooLongText[] = "resultant record too long";
inline constexpr const char kUserRecordNoHashText[] = "the password could not be hashed";

// An 8-character salt in the apr1 alphabet ("./0-9A-Za-z"), 48 bits from the system's random
// source (getrandom), 6 bits per character, lowest bits first. Empty when the random source fails.
std::string MakeApr1Salt();

// Builds the record for `name` and `password` into `record`: kUserRecordOk, or kUserRecordTooLong
// with record = "resultant record too long" when name, ':' and hash would pass kMaxUserRecord
// characters, or kUserRecordNoHash with record = "the password could not be hashed" when the
// random source or the hash fails. `password` is overwritten with zeros and emptied
// in every case. `salt` empty: a fresh one from MakeApr1Salt.
int MakeUserRecord(std::string& record, std::string_view name, std::string& password, std::string_view salt = {});

// Whether `password` matches the hash part of `record` (for tests and checks of stored lines).
bool UserRecordMatches(std::string_view record, const std::string& password);

// Overwrites a secret's characters with zeros (not optimised away) and empties it.
void WipeSecret(std::string& secret);
