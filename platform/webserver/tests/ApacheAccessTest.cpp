/*
 * Feeds old-style access directives (Order, Allow, Deny, Satisfy) and Require lines one at a time
 * to platform::AccessRules and compares the Require block it renders. Nothing can be rendered line
 * by line, since the meaning depends on the whole set: the rules are collected with Take first,
 * then read with Errors and Render.
 */
#include "platform/webserver/ApacheAccess.h"

#include <gtest/gtest.h>

namespace {

// Each line must parse and be taken, malformed ones too: Take tells whether a directive belongs to
// the access rules, and what is wrong with it goes to Errors. A caller that passes no `errors`
// does not see those.
std::string Render(const std::vector<std::string>& lines, std::vector<std::string>* errors = nullptr) {
  platform::AccessRules rules;
  for (const auto& line : lines) {
    platform::ConfDirective d;
    EXPECT_TRUE(platform::ParseConfDirective(line, d));
    EXPECT_TRUE(rules.Take(d)) << line;
  }
  if (errors) *errors = rules.Errors();
  return rules.Render("  ");
}

TEST(ApacheAccess, OldRulesBecomeRequireRulesWithTheSameMeaning) {
  struct Case {
    std::vector<std::string> lines;
    const char* expected;
  };
  const Case cases[] = {
      {{"Order allow,deny", "Allow from all"}, "  Require all granted\n"},
      {{"Order allow,deny", "Deny from all"}, "  Require all denied\n"},
      {{"Order allow,deny"}, "  Require all denied\n"},
      {{"Order deny,allow"}, "  Require all granted\n"},
      // A deny of everything still lets the allowed ones in under deny,allow...
      {{"Order deny,allow", "Deny from all", "Allow from 10.1 192.168.0.0/16"},
       "  Require ip 10.1\n  Require ip 192.168.0.0/16\n"},
      // ...and keeps them out under allow,deny.
      {{"Order allow,deny", "Allow from 10.1", "Deny from all"}, "  Require all denied\n"},
      {{"Order allow,deny", "Allow from all", "Deny from 10.0.0.7 .bad.example"},
       "  <RequireAll>\n      Require all granted\n      <RequireNone>\n          Require ip 10.0.0.7\n"
       "          Require host bad.example\n      </RequireNone>\n  </RequireAll>\n"},
      {{"Order deny,allow", "Deny from env=robot"},
       "  <RequireAll>\n      Require all granted\n      <RequireNone>\n          Require env robot\n"
       "      </RequireNone>\n  </RequireAll>\n"},
      // Passwords and hosts must both pass unless "Satisfy any".
      {{"Require  valid-user", "Order allow,deny", "Allow from all"}, "  Require valid-user\n"},
      {{"Order allow,deny", "Allow from 127.0.0.1", "Require valid-user"},
       "  <RequireAll>\n      Require ip 127.0.0.1\n      Require valid-user\n  </RequireAll>\n"},
      {{"Order allow,deny", "Allow from 127.0.0.1", "Require valid-user", "Satisfy any"},
       "  Require ip 127.0.0.1\n  Require valid-user\n"},
      {{"Require user anna \"bob smith\""}, "  Require user anna \"bob smith\"\n"},
  };
  // The comparison is exact, so indentation and the order of the Require lines count as well as
  // the meaning.
  for (const auto& c : cases) {
    std::vector<std::string> errors;
    EXPECT_EQ(Render(c.lines, &errors), c.expected) << c.lines.front();
    EXPECT_TRUE(errors.empty());
  }
}

TEST(ApacheAccess, MalformedRulesAreReported) {
  // Each set holds a single bad line, so exactly one error is due: a second would mean that one
  // mistake is reported twice.
  for (const std::vector<std::string>& lines : std::vector<std::vector<std::string>>{
           {"Allow all"}, {"Deny from"}, {"Order sideways"}, {"Satisfy maybe"}, {"Require"}}) {
    std::vector<std::string> errors;
    Render(lines, &errors);
    EXPECT_EQ(errors.size(), 1u) << lines.front();
  }
}

TEST(ApacheAccess, OtherDirectivesAreNotTaken) {
  platform::AccessRules rules;
  platform::ConfDirective d;
  ASSERT_TRUE(platform::ParseConfDirective("AuthType Basic", d));
  // A refused directive must leave no trace: the rules stay empty and render to nothing, so a
  // section without access rules gains no lines.
  EXPECT_FALSE(rules.Take(d));
  EXPECT_TRUE(rules.Empty());
  EXPECT_EQ(rules.Render(""), "");
}

}  // namespace
