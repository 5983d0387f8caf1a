#pragma once
// The stored form of "FTP Password": n scrambled bytes for a password of n characters, then one
// zero byte that is not scrambled. The scrambler is a rolling one-byte XOR whose key starts at
// kPasswordKeyStart and is rotated left by one bit after each byte. This only keeps the password
// from being read at a glance; the store's file permissions are what protect it.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::uint8_t kPasswordKeyStart = 0xA7;

// The n + 1 stored bytes.
std::string ScramblePassword(std::string_view password);
// The password from the stored bytes: every byte but the last unscrambled, cut at a zero.
std::string UnscramblePassword(std::string_view stored);
