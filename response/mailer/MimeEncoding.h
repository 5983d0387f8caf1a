#pragma once
// The encodings of a MIME message: base64 bodies, encoded words for non-ASCII header text,
// quoted-printable text, header parameters, and SMTP's line rules (CRLF line ends, lines of
// at most 998 characters, transparency dots).

#include <cstddef>
#include <string>
#include <string_view>

// Standard base64 (RFC 2045 alphabet, '=' padding) of `bytes`, appended to `out`.
void AppendBase64(std::string& out, std::string_view bytes);

// The body of a base64 part: runs of 57 bytes, each encoded on a line of its own (76
// characters for a full run) ended by CRLF.
void AppendBase64Lines(std::string& out, std::string_view bytes);

// True when every byte is below 0x80.
bool IsAscii(std::string_view text);

// True when `text` holds CR, LF or NUL, which no header value may contain.
bool HasLineBreak(std::string_view text);

// UTF-8 text as RFC 2047 encoded words ("=?UTF-8?B?...?="), each at most 75 characters,
// split on character boundaries and folded onto continuation lines (CRLF and a blank).
std::string EncodeWords(std::string_view text);

// A display name for an address header: an encoded word when not ASCII, else a quoted string
// with '\' and '"' escaped.
std::string FormatDisplayName(std::string_view name);

// A parameter of a MIME header: name="value" for printable ASCII (with '\' and '"' escaped),
// else name*=UTF-8''<percent-encoded> (RFC 2231).
std::string FormatParameter(std::string_view name, std::string_view value);

// Every CR, LF and CRLF turned into CRLF.
std::string NormalizeLineEnds(std::string_view text);

// True when text with CRLF line ends may go as 7bit: no byte 0 or above 0x7F, no line longer
// than 998 characters.
bool IsSevenBitSafe(std::string_view crlfText);

// Quoted-printable (RFC 2045) of text with CRLF line ends: the line ends stay hard breaks,
// encoded lines are at most 76 characters.
std::string EncodeQuotedPrintable(std::string_view crlfText);

// SMTP transparency: every line that begins with '.' gets a second one. `text` uses CRLF.
std::string DotStuff(std::string_view text);

// The MIME type of an inline picture, from its first bytes (GIF, JPEG, PNG, BMP), else from
// the file's extension, else "application/octet-stream".
std::string ImageMimeType(std::string_view bytes, std::string_view fileName);
