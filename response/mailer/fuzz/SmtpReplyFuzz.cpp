// Feeds arbitrary server bytes to the SMTP reply reader in arbitrary chunks.
#include <cstddef>
#include <cstdint>

#include "response/mailer/SmtpReplyReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the chunk length, as a server's packets would cut the stream.
  const std::size_t chunk = data[0] % 17 + 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  std::size_t left = size - 1;
  CSmtpReplyReader reader;
  while (left > 0) {
    const std::size_t n = left < chunk ? left : chunk;
    std::size_t offset = 0;
    while (offset < n) {
      offset += reader.Feed(bytes + offset, n - offset);
      if (reader.Done()) {
        const CSmtpReply& reply = reader.Reply();
        if (reply.lines.size() > CSmtpReplyReader::kMaxLines) __builtin_trap();
        for (const auto& line : reply.lines) {
          if (line.size() > CSmtpReplyReader::kMaxLineLength) __builtin_trap();
        }
        reader.Reset();
      }
    }
    bytes += n;
    left -= n;
  }
  return 0;
}
