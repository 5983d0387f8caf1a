#pragma once
// The parts of a network camera's multipart stream. Cameras open every part in one of two
// ways: with the text the camera's "Separator" holds exactly (the JPEG right after it), or in
// the common multipart form: a boundary line, part header lines such as Content-Type and
// Content-Length, a blank line, then the JPEG, with CRLF or LF line ends. Both are read
// through the boundary key: the first line of the separator that is not empty, so that the
// separator "--myboundary\nContent-type: image/jpeg\n\n" also finds the parts of a camera that
// writes "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: 5120\r\n\r\n". A
// separator made of line ends only ("\r\n\r\n") is its own key.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Longest run of part header lines skipped before a picture.
inline constexpr std::size_t kMaxPartHeaderBytes = 8192;

// The text the stream is cut at: the separator's first non-empty line, or the whole separator
// when it has no such line.
std::string_view MultipartBoundaryKey(std::string_view separator);

// The picture in one part (the bytes from after the boundary key up to the next one): the part
// itself when it starts a JPEG (0xFF 0xD8); otherwise the bytes after the end of the key's line
// and the header lines up to the blank line, when they start a JPEG. Empty when the part holds
// no picture: no JPEG start after the headers, no blank line within kMaxPartHeaderBytes.
std::span<const std::uint8_t> MultipartPartPicture(std::span<const std::uint8_t> part);

// The separator a response declares for its parts: "--" and the boundary parameter of its
// Content-Type (quoted or not) when the type is multipart/anything; empty when the header
// declares none. Some cameras declare the boundary with the "--" already in front of it and
// write it that way in the stream: such a boundary is taken as it stands, which still finds
// the lines of a camera that puts "--" in front once more.
std::string MultipartDeclaredSeparator(std::string_view contentType);

// The separator of a body whose response declares none: its first line that begins with "--",
// without its line end and trailing blanks, as common multipart readers take it. Only whole
// lines count, so that a line cut at the end of `head` is taken once the rest has come; a
// line longer than a boundary may be is passed over. Empty while `head` holds no such line.
std::string MultipartBodySeparator(std::string_view head);
