#pragma once
// The "Password" value of a detection profile: a 32-byte block holding a profile password of
// up to 24 characters in scrambled form.
//
//   byte 0     seed A
//   byte 1     seed B
//   bytes 2-31 the password's characters, then zero bytes, each XORed with the keystream of
//              (A, B)
//
// Keystream: k = A, s = B; for each data byte in order: byte ^= k, k = (k + s) mod 256,
// s = s rotated right by 3 bits. The program offers no way to set a password; the setup dialog
// saves the block of an empty password with fresh seeds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t kProfilePasswordBlockSize = 32;
inline constexpr std::size_t kProfilePasswordMaxLength = 24;
// The fixed rotation of the keystream: blocks written with another constant count as foreign.
inline constexpr int kProfilePasswordRotation = 3;

using ProfilePasswordBlock = std::array<std::uint8_t, kProfilePasswordBlockSize>;

// Scrambles bytes 2-31 in place with the block's seeds; when both seeds are 0 it first chooses
// new ones (from a generator seeded from the time once per process; never both 0). Thread-safe.
void ScrambleProfilePassword(ProfilePasswordBlock& block);

// Restores bytes 2-31 in place; a block whose two seeds are 0 is left unchanged.
void UnscrambleProfilePassword(ProfilePasswordBlock& block);

// The block a save writes: `password` (cut to 24 characters) from byte 2 on, zeros after it,
// scrambled with fresh seeds.
ProfilePasswordBlock MakeProfilePasswordBlock(std::string_view password);

// The password a block holds: the unscrambled text from byte 2 up to its terminating zero.
// None when no zero ends it within 24 characters (the block holds no password of this
// program's form). An empty text is an empty password.
std::optional<std::string> DecodeProfilePassword(const ProfilePasswordBlock& block);

enum ProfilePasswordResult { kProfileNoPassword = 0, kProfileProtected = 1, kProfilePasswordCancelled = 2 };

// Whether the profile "%s\MotDet\<id>" under the product key is password-protected:
// kProfileNoPassword for id -1, a missing product key, profile key or "Password" value, a value
// longer than 32 bytes, and any block that does not decode to a non-empty password;
// kProfileProtected otherwise, with or without prompting (no password can be entered in this
// program, so kProfilePasswordCancelled never comes back). Reads the store only.
int CheckProfilePassword(int profileId, bool promptingAllowed);
