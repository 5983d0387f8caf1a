#pragma once
// The proxy bypass list ("ProxyOverride" under the Internet settings of HKEY_CURRENT_USER in
// the settings store): entries separated by ';'. The dynamic host-name service must bypass the
// proxy, so prepkit puts its host name in front when the list does not hold it yet; the suite's
// HTTP clients then reach it directly (common/HttpSession.h).

#include <string>
#include <string_view>

#include "common/InternetSettings.h"

// True when one entry of the list, blanks around it removed, equals the host (ASCII case not
// regarded). A host that only appears inside a longer entry ("www.example.com" for
// "example.com", "example.com.evil") is not in the list.
bool ProxyListHasEntry(std::string_view list, std::string_view host);

// True for a text that can stand as one entry: not empty after its blanks are removed, and
// without ';', blanks or control characters inside.
bool IsProxyBypassHost(std::string_view host);

// The list with "<host>;" in front unless it has the host already (then unchanged). A host that
// cannot stand as one entry changes nothing.
std::string AddProxyBypassHost(std::string_view list, std::string_view host);
