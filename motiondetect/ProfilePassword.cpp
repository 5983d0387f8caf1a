/*
 * Hides a profile's password in a fixed-size block and decides from such a block whether the
 * profile is protected. Scrambling and unscrambling share one XOR pass that leaves the two seed
 * bytes alone, so a second run gives back the data. MakeProfilePasswordBlock fills a zeroed block
 * and scrambles it; CheckProfilePassword reads the stored value and hands it to
 * DecodeProfilePassword, which works on a copy. A failed step in that check counts as no password.
 */
#include "motiondetect/ProfilePassword.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>

#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"

using namespace platform;

namespace {

std::uint8_t RotateRight(std::uint8_t value, int bits) {
  return static_cast<std::uint8_t>((value >> bits) | (value << (8 - bits)));
}

// With seeds 1 and 8 the first three data bytes are XORed with 1, 9 and 10, while s goes 8, 1, 32.
void ApplyKeystream(ProfilePasswordBlock& block) {
  std::uint8_t k = block[0];
  std::uint8_t s = block[1];
  for (std::size_t i = 2; i < block.size(); ++i) {
    block[i] ^= k;
    k = static_cast<std::uint8_t>(k + s);
    s = RotateRight(s, kProfilePasswordRotation);
  }
}

// One draw scaled to a byte: its top 8 bits.
std::uint8_t DrawSeed() {
  static std::mutex mutex;
  static std::mt19937 generator(static_cast<std::mt19937::result_type>(std::time(nullptr)));
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<std::uint8_t>(generator() >> 24);
}

}  // namespace

void ScrambleProfilePassword(ProfilePasswordBlock& block) {
  // Two zero seeds mark a block as unscrambled, so the draw repeats until one differs; seeds
  // already set are kept.
  while (block[0] == 0 && block[1] == 0) {
    block[0] = DrawSeed();
    block[1] = DrawSeed();
  }
  ApplyKeystream(block);
}

void UnscrambleProfilePassword(ProfilePasswordBlock& block) {
  if (block[0] == 0 && block[1] == 0) return;
  ApplyKeystream(block);
}

ProfilePasswordBlock MakeProfilePasswordBlock(std::string_view password) {
  ProfilePasswordBlock block{};
  const std::size_t length = std::min(password.size(), kProfilePasswordMaxLength);
  std::copy_n(password.begin(), length, block.begin() + 2);
  ScrambleProfilePassword(block);
  return block;
}

std::optional<std::string> DecodeProfilePassword(const ProfilePasswordBlock& block) {
  ProfilePasswordBlock plain = block;
  UnscrambleProfilePassword(plain);
  const auto text = plain.begin() + 2;
  // Looks at 25 bytes, 2 to 26: a full 24-character password ends at byte 25 and its zero is byte
  // 26.
  const auto end = std::find(text, text + kProfilePasswordMaxLength + 1, std::uint8_t{0});
  if (end == text + kProfilePasswordMaxLength + 1) return std::nullopt;
  return std::string(text, end);
}

int CheckProfilePassword(int profileId, bool /*promptingAllowed*/) {
  if (profileId == -1) return kProfileNoPassword;
  const char* product = GetProductKey();
  if (!product) return kProfileNoPassword;
  char path[kProductStringMax + 32];
  // A result as large as the buffer means the path was cut and could name another key.
  if (std::snprintf(path, sizeof path, "%s\\MotDet\\%d", product, profileId) >= static_cast<int>(sizeof path)) {
    return kProfileNoPassword;
  }
  CRegKeyEntry key;
  if (key.Open(HKEY_LOCAL_MACHINE, path, KEY_READ) != ERROR_SUCCESS) return kProfileNoPassword;
  ProfilePasswordBlock block{};
  DWORD size = static_cast<DWORD>(block.size());
  if (key.QueryValue("Password", nullptr, block.data(), &size) != ERROR_SUCCESS) return kProfileNoPassword;
  // Only a block that holds a real password protects the profile: a zeroed, short or foreign
  // block would otherwise lock the profile for good, since no password can be entered here.
  const std::optional<std::string> password = DecodeProfilePassword(block);
  return password && !password->empty() ? kProfileProtected : kProfileNoPassword;
}
