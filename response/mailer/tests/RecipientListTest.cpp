// Recipient lists as typed, to the bare addresses of RCPT TO.
#include "response/mailer/RecipientList.h"

#include <gtest/gtest.h>

#include "response/mailer/SmtpMailer.h"

namespace {

// Checks how recipient text typed by a user becomes the bare addresses of the envelope. The first
// test goes through the mailer: it fills To, Cc and Bcc, composes, and then reads the collected
// addresses in that field order. The second calls ExtractAddress directly on single entries, where
// no list splitting is involved.
TEST(RecipientList, TypedListsGiveTheirAddressesInOrder) {
  struct Case {
    const char* to;
    const char* cc;
    const char* bcc;
    std::vector<std::string> addresses;
  };
  // Comma and semicolon both separate entries, and blanks alone yield an empty list. An entry
  // without an at sign is kept as typed, so no-at-sign still comes out as an address.
  for (const Case& c : {
           // A comma inside the quoted name does not split the entry.
           Case{"\"Smith, John\" <js@example.com>", "", "", {"js@example.com"}},
           Case{"a@example.com;b@example.com", "c@example.com", "", {"a@example.com", "b@example.com", "c@example.com"}},
           Case{"John Doe (jd@example.com)", "", "", {"jd@example.com"}},
           Case{"\"A, B\" <a@x.org>, \"C; D\" <c@x.org>", "", "", {"a@x.org", "c@x.org"}},
           // Empty entries are skipped rather than sent as "RCPT TO:<>".
           Case{"", "c@example.com", "", {"c@example.com"}},
           Case{";; a@example.com ;,", "", "d@example.com", {"a@example.com", "d@example.com"}},
           Case{"   ", "", "", {}},
           Case{"<only@example.com>", "", "", {"only@example.com"}},
           Case{"Name <n@example.com> (work)", "", "", {"n@example.com"}},
           Case{"no-at-sign", "", "", {"no-at-sign"}},
       }) {
    CSmtpMailer mailer;
    mailer.SetSender("s@example.com");
    mailer.SetTo(c.to);
    mailer.SetCc(c.cc);
    mailer.SetBcc(c.bcc);
    int code = 0;
    // Composing comes before the addresses are read. The code it sets is not checked, so the row
    // without recipients can share this path.
    mailer.Compose(code, true);
    EXPECT_EQ(mailer.RecipientAddresses(), c.addresses) << c.to << " | " << c.cc << " | " << c.bcc;
  }
}

TEST(RecipientList, ExtractAddressTakesTheBracketsAroundTheAtSign) {
  struct Case {
    const char* entry;
    const char* address;
  };
  for (const Case& c : {Case{"plain@example.com", "plain@example.com"},
                        Case{"Name <n@example.com>", "n@example.com"},
                        Case{"<a> b <c@d.org>", "c@d.org"},
                        Case{"x (y@z.org)", "y@z.org"},
                        Case{"x (y@z.org", "x (y@z.org"},
                        Case{"x <y@z.org", "x <y@z.org"},
                        Case{"nobody", "nobody"}}) {
    EXPECT_EQ(ExtractAddress(c.entry), c.address) << c.entry;
  }
}

}  // namespace
