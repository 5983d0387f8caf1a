#pragma once
// Where the user's mail program looks for signature files, for the video e-mail signature's
// proposed file name. A Linux desktop names its mail program by the desktop entry that handles
// "mailto" links ("xdg-mime query default x-scheme-handler/mailto"); the clients below keep
// their signature files in a fixed folder and are offered when their desktop entry is
// installed; "Other" (the install folder's "Email", an HTML file) is always there. GUI thread
// (it runs xdg-mime, bounded).

#include <string>
#include <vector>

struct MailClientEntry {
  std::string program;    // the client's desktop entry ("claws-mail.desktop"); empty for "Other"
  std::string folder;     // where its signature files go
  std::string extension;  // ".txt" or ".html"
  std::string name;       // "Claws Mail", ..., "Other"
  std::string kind;       // one character: "\x02" a known client, "\x01" the other one
};

struct MailClients {
  std::vector<MailClientEntry> entries;
  std::size_t current = 0;  // the entry whose folder the proposal uses
  // "<folder>/tamrel<extension>" of the current entry.
  std::string ProposedFile() const;
};

// The desktop entry of the registered mailto handler, empty when none is registered or xdg-mime
// does not answer within a few seconds.
std::string QueryMailtoHandler();

// The installed known clients, then "Other"; the current entry is the last one whose program
// equals `mailtoHandler` without regard to case ("Other" when none does, and for an empty text).
MailClients FindMailClients(const std::string& installFolder, const std::string& mailtoHandler);
