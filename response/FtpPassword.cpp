/*
 * Converts the password to and from its stored form with one XOR routine that serves both
 * directions, since the key depends only on the position.
 */
#include "response/FtpPassword.h"

namespace {

std::string Apply(std::string_view bytes) {
  std::string out(bytes.size(), '\0');
  std::uint8_t key = kPasswordKeyStart;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[i] = static_cast<char>(static_cast<std::uint8_t>(bytes[i]) ^ key);
    // The key runs 0xA7, 0x4F, 0x9E and so on, repeating after eight bytes.
    key = static_cast<std::uint8_t>((key << 1) | (key >> 7));
  }
  return out;
}

}  // namespace

std::string ScramblePassword(std::string_view password) {
  std::string stored = Apply(password);
  stored += '\0';
  return stored;
}

std::string UnscramblePassword(std::string_view stored) {
  if (stored.empty()) return {};
  // The last byte is the unscrambled terminator.
  std::string password = Apply(stored.substr(0, stored.size() - 1));
  const std::size_t zero = password.find('\0');
  if (zero != std::string::npos) password.resize(zero);
  return password;
}
