#pragma once
// Building URLs from stored host names, ports and paths. Stored values come from the settings
// store and from the user, so nothing in them may change which host or which scheme a URL
// names.

#include <string>
#include <string_view>

namespace platform {

// True for a DNS host name (letters, digits, '-', '_' and '.'), an IPv4 address, or an IPv6
// address, bare or in brackets; at most 253 characters. Everything that could smuggle
// credentials, a path or a second host into a URL ('@', '/', '?', '#', blanks, controls) fails.
bool IsValidHost(std::string_view host);

// The host as it stands in a URL: IPv6 addresses get brackets. `host` must be valid.
std::string UrlHost(std::string_view host);

// Percent-encodes every byte but the unreserved ones (letters, digits, '-', '.', '_', '~').
std::string PercentEncode(std::string_view text);

// "http://host[:port]/object". Port 0 leaves the scheme's default. The object's leading '/' is
// optional. Bytes that may not stand in a URL (blanks, controls, non-ASCII, '"', '<', '>', '\',
// '^', '`', '{', '|', '}') are percent-encoded; everything else, the query included, is kept as
// it stands. Empty when the host is not valid or the port is outside 0..65535.
std::string MakeHttpUrl(std::string_view host, int port, std::string_view object);

}  // namespace platform
