/*
 * Turns the old host, user and Satisfy directives of a section into equivalent Require lines. Take
 * only sorts the words into lists and flags, because a later Order or Satisfy changes what earlier
 * lines mean; Render is therefore called once the section has been read. It builds a tree of Rule
 * nodes from that state, Simplify folds away constants and needless groups, and Write prints what
 * is left. Render changes no state, so it can be repeated.
 */
#include "platform/webserver/ApacheAccess.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

// A small tree of authorisation rules, simplified before it is written.
struct Rule {
  // Granted and Denied are constants, Leaf is one condition, and the last three are groups over
  // `children`. A None group can veto but cannot grant, which Simplify and Render both have to
  // allow for.
  enum class Kind { Granted, Denied, Leaf, Any, All, None };
  Kind kind = Kind::Granted;
  std::string text;  // Leaf: the words after "Require"
  std::vector<Rule> children;
};

Rule Granted() { return Rule{Rule::Kind::Granted, {}, {}}; }
Rule Denied() { return Rule{Rule::Kind::Denied, {}, {}}; }
Rule Leaf(std::string text) { return Rule{Rule::Kind::Leaf, std::move(text), {}}; }
Rule Group(Rule::Kind kind, std::vector<Rule> children) { return Rule{kind, {}, std::move(children)}; }

bool IsNumericHost(std::string_view host) {
  bool digit = false;
  for (const char c : host) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (c != '.' && c != '/' && c != ':' && !std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  // Hex letters alone are a host name ("cafe"); an IPv6 form has a ':'.
  return digit && (host.find(':') != std::string_view::npos ||
                   host.find_first_not_of("0123456789./") == std::string_view::npos);
}

// Granted here means "matches every client". In a Deny list it therefore stands for "deny from
// all", and Render looks for it there before it builds a None group.
Rule HostRule(const std::string& host) {
  if (EqualsNoCase(host, "all")) return Granted();
  if (host.size() > 4 && EqualsNoCase(host.substr(0, 4), "env=")) return Leaf("env " + QuoteConfWord(host.substr(4)));
  if (IsNumericHost(host)) return Leaf("ip " + host);
  // A leading dot ("Allow from .example.com") means the same as the bare domain now.
  return Leaf("host " + QuoteConfWord(host[0] == '.' ? host.substr(1) : host));
}

std::vector<Rule> HostRules(const std::vector<std::string>& hosts) {
  std::vector<Rule> rules;
  for (const auto& host : hosts) rules.push_back(HostRule(host));
  return rules;
}

bool HasKind(const std::vector<Rule>& rules, Rule::Kind kind) {
  for (const auto& r : rules) {
    if (r.kind == kind) return true;
  }
  return false;
}

// Works from the leaves up, so a constant found deep in the tree can decide the groups around it.
Rule Simplify(Rule rule) {
  for (auto& child : rule.children) child = Simplify(std::move(child));
  auto& c = rule.children;
  switch (rule.kind) {
    case Rule::Kind::Any: {
      // One granted child decides the group, while denied children add nothing. With no children
      // left nobody can pass, which is how an empty Allow list comes to deny everyone.
      if (HasKind(c, Rule::Kind::Granted)) return Granted();
      std::erase_if(c, [](const Rule& r) { return r.kind == Rule::Kind::Denied; });
      if (c.empty()) return Denied();
      // A lone RequireNone cannot grant; it keeps its group.
      if (c.size() == 1 && c[0].kind != Rule::Kind::None) return std::move(c[0]);
      return rule;
    }
    case Rule::Kind::All: {
      if (HasKind(c, Rule::Kind::Denied)) return Denied();
      // "all granted" adds nothing beside a rule that can grant by itself; beside RequireNone
      // alone it is what lets the group grant at all.
      std::vector<Rule> rest;
      for (auto& r : c) {
        if (r.kind != Rule::Kind::Granted) rest.push_back(std::move(r));
      }
      // For "Deny from 10.1" under deny,allow, `rest` holds just the None group, so "all granted"
      // goes back in front of it. The result is a RequireAll with "Require all granted" and a
      // RequireNone around "Require ip 10.1".
      const bool canGrant = std::any_of(rest.begin(), rest.end(), [](const Rule& r) { return r.kind != Rule::Kind::None; });
      if (rest.empty()) return Granted();
      if (!canGrant) {
        rest.insert(rest.begin(), Granted());
        return Group(Rule::Kind::All, std::move(rest));
      }
      if (rest.size() == 1) return std::move(rest[0]);
      return Group(Rule::Kind::All, std::move(rest));
    }
    // Constants and leaves have nothing to fold. A None group stays as it is; Render fills it with
    // leaves alone.
    default: return rule;
  }
}

void Write(const Rule& rule, const std::string& indent, std::string& out) {
  switch (rule.kind) {
    case Rule::Kind::Granted: out += indent + "Require all granted\n"; return;
    case Rule::Kind::Denied: out += indent + "Require all denied\n"; return;
    case Rule::Kind::Leaf: out += indent + "Require " + rule.text + "\n"; return;
    default: break;
  }
  const char* tag = rule.kind == Rule::Kind::Any ? "RequireAny" : rule.kind == Rule::Kind::All ? "RequireAll" : "RequireNone";
  out += indent + "<" + tag + ">\n";
  for (const auto& child : rule.children) Write(child, indent + "    ", out);
  out += indent + "</" + tag + ">\n";
}

}  // namespace

bool AccessRules::Take(const ConfDirective& d) {
  if (d.Is("Order")) {
    // An Order with no hosts counts as a host rule: allow,deny alone denies everyone, and
    // deny,allow alone lets everyone in.
    m_hasHostRules = true;
    std::string order;
    for (const auto& a : d.args) order += a;  // "allow, deny" is one setting
    if (EqualsNoCase(order, "allow,deny")) {
      m_order = Order::AllowDeny;
    } else if (EqualsNoCase(order, "deny,allow")) {
      m_order = Order::DenyAllow;
    } else if (EqualsNoCase(order, "mutual-failure")) {
      // Render treats this order the same as allow,deny.
      m_order = Order::MutualFailure;
    } else {
      // m_order keeps its previous value, which is deny,allow if no valid Order came before.
      m_errors.push_back("Order: unknown order \"" + order + "\"");
    }
    return true;
  }
  if (d.Is("Allow") || d.Is("Deny")) {
    m_hasHostRules = true;
    if (d.args.size() < 2 || !EqualsNoCase(d.args[0], "from")) {
      m_errors.push_back(d.name + " must be followed by 'from' and at least one host");
      return true;
    }
    auto& list = d.Is("Allow") ? m_allow : m_deny;
    // Skips the word "from". Hosts from repeated lines add up in one list.
    list.insert(list.end(), d.args.begin() + 1, d.args.end());
    return true;
  }
  if (d.Is("Satisfy")) {
    // Keeps Empty() false for a section with a lone Satisfy; the choice itself is in m_satisfyAny,
    // where the last valid line wins.
    m_hasSatisfy = true;
    if (d.args.size() == 1 && EqualsNoCase(d.args[0], "any")) {
      m_satisfyAny = true;
    } else if (d.args.size() == 1 && EqualsNoCase(d.args[0], "all")) {
      m_satisfyAny = false;
    } else {
      m_errors.push_back("Satisfy takes 'all' or 'any'");
    }
    return true;
  }
  if (d.Is("Require")) {
    if (d.args.empty()) {
      m_errors.push_back("Require needs an argument");
      return true;
    }
    std::string text;
    // The words of one line become one entry, so separate Require lines remain alternatives in
    // Render.
    for (const auto& a : d.args) text += (text.empty() ? "" : " ") + QuoteConfWord(a);
    m_requires.push_back(std::move(text));
    return true;
  }
  return false;
}

std::string AccessRules::Render(std::string_view indent) const {
  if (Empty()) return {};
  std::vector<Rule> parts;
  if (m_hasHostRules) {
    std::vector<Rule> allow = HostRules(m_allow);
    std::vector<Rule> deny = HostRules(m_deny);
    if (m_order == Order::DenyAllow) {
      // Allowed unless denied; an allow overrides a deny.
      std::vector<Rule> any = std::move(allow);
      // With no Deny everyone passes. With "Deny from all" neither branch adds anything, so just
      // the Allow hosts remain: together with "Allow from 10.1" that gives "Require ip 10.1".
      if (deny.empty()) {
        any.push_back(Granted());
      } else if (!HasKind(deny, Rule::Kind::Granted)) {
        any.push_back(Group(Rule::Kind::All, {Granted(), Group(Rule::Kind::None, std::move(deny))}));
      }
      parts.push_back(Group(Rule::Kind::Any, std::move(any)));
    } else {
      // Denied unless allowed, and a deny overrides an allow.
      std::vector<Rule> all{Group(Rule::Kind::Any, std::move(allow))};
      // A deny for everyone beats whatever was allowed, so the whole group folds to denied.
      if (HasKind(deny, Rule::Kind::Granted)) {
        all.push_back(Denied());
      } else if (!deny.empty()) {
        all.push_back(Group(Rule::Kind::None, std::move(deny)));
      }
      parts.push_back(Group(Rule::Kind::All, std::move(all)));
    }
  }
  if (!m_requires.empty()) {
    std::vector<Rule> users;
    for (const auto& r : m_requires) users.push_back(Leaf(r));
    // Passing one of the Require lines is enough.
    parts.push_back(Group(Rule::Kind::Any, std::move(users)));
  }
  if (parts.empty()) return {};  // a lone Satisfy changes nothing
  // Satisfy matters only when there are both host rules and Require lines; a single part stands by
  // itself.
  Rule top = parts.size() == 1 ? std::move(parts[0]) : Group(m_satisfyAny ? Rule::Kind::Any : Rule::Kind::All, std::move(parts));
  top = Simplify(std::move(top));
  std::string out;
  const std::string prefix(indent);
  // Rules side by side in a section already count as RequireAny.
  if (top.kind == Rule::Kind::Any) {
    for (const auto& child : top.children) Write(child, prefix, out);
  } else {
    Write(top, prefix, out);
  }
  return out;
}

}  // namespace platform
