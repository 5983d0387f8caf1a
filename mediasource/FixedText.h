#pragma once
// FixedText<N>: a text field of N bytes as the media-source records keep them ("GroupTitle"
// char[128], "Port" char[16]): always terminated inside its N bytes, so at most N - 1
// characters. The bytes behind the terminating zero are kept as they are, because the field
// reads of the registry settings copy only up to the zero.

#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/Win32.h"

template <std::size_t N>
struct FixedText {
  static_assert(N >= 1);
  static constexpr std::size_t kCapacity = N;

  std::array<char, N> bytes{};

  FixedText() = default;
  FixedText(std::string_view text) { Assign(text); }  // NOLINT: implicit, like a char array

  // The text up to the first zero (or the whole field when a raw write left none).
  std::string_view View() const {
    const void* zero = std::memchr(bytes.data(), 0, N);
    return {bytes.data(), zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data()) : N};
  }
  std::string Str() const { return std::string(View()); }
  const char* CStr() const { return bytes.data(); }
  bool Empty() const { return bytes[0] == 0; }

  // Copies the text and a terminating zero, cut to N - 1 bytes. A cut never splits a UTF-8
  // sequence, so a cut title stays valid text. The bytes behind the zero are left alone.
  void Assign(std::string_view text) {
    std::size_t length = text.size() < N ? text.size() : N - 1;
    if (length < text.size()) {
      while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(bytes.data(), text.data(), length);
    bytes[length] = 0;
  }
  FixedText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  // The field's N bytes, for the field-table reads.
  std::span<platform::BYTE, N> Raw() { return std::span<platform::BYTE, N>(reinterpret_cast<platform::BYTE*>(bytes.data()), N); }

  // Makes sure a zero ends the text inside the field (after a raw write).
  void Terminate() {
    if (!std::memchr(bytes.data(), 0, N)) bytes[N - 1] = 0;
  }

  friend bool operator==(const FixedText& a, std::string_view b) { return a.View() == b; }
};
