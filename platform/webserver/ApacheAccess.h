#pragma once
// The access rules of one configuration section in the old server's form (Order, Allow, Deny,
// Satisfy and Require), gathered line by line and written out as the Require rules of the
// server we run, with the old meaning:
//   Order allow,deny   denied unless an Allow matches, and then a matching Deny still denies;
//   Order deny,allow   allowed unless a Deny matches, and then a matching Allow still allows
//                      (the default when a section names no Order);
//   Satisfy all        the host rules and the Require lines must both pass (the default);
//   Satisfy any        either is enough.
// "all" stands for every client, "env=NAME" for a request with that variable set, numeric forms
// (full or partial addresses, net/mask, net/bits) for addresses, anything else for host names.

#include <string>
#include <string_view>
#include <vector>

#include "platform/webserver/ApacheConfLine.h"

namespace platform {

class AccessRules {
 public:
  // True when `directive` is one of the five old access directives; it is then taken into the
  // rules. A malformed one is taken as well and leaves a message in Errors().
  bool Take(const ConfDirective& directive);

  // Whether any access directive was taken.
  bool Empty() const { return !m_hasHostRules && m_requires.empty() && !m_hasSatisfy; }

  // The Require lines (nested RequireAll/RequireAny/RequireNone blocks where needed), each
  // beginning with `indent` and ending with '\n'. Empty when Empty().
  std::string Render(std::string_view indent) const;

  const std::vector<std::string>& Errors() const { return m_errors; }

 private:
  enum class Order { DenyAllow, AllowDeny, MutualFailure };

  bool m_hasHostRules = false;
  bool m_hasSatisfy = false;
  Order m_order = Order::DenyAllow;
  bool m_satisfyAny = false;
  std::vector<std::string> m_allow;
  std::vector<std::string> m_deny;
  std::vector<std::string> m_requires;  // each the text after "Require"
  std::vector<std::string> m_errors;
};

}  // namespace platform
