#pragma once
// The start at log-on: the Windows "Run" value becomes an XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/<name>.desktop" (~/.config when the variable is unset), whose Exec
// line is the value's text. Entries are written to a temporary file, synced and renamed, and
// removed with one unlink, so a session start never reads half an entry.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LogonAutostart {

inline constexpr char kEntryName[] = "Tamrel";
// The name an older version used; moved to kEntryName when the General page opens.
inline constexpr char kOldEntryName[] = "Tamrel_35";

// The autostart folder; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string Folder();
std::string EntryPath(std::string_view name);

// An Exec line for argv, each argument quoted as the Desktop Entry rules ask when it holds a
// blank or a reserved character.
std::string ExecLine(const std::vector<std::string>& argv);
// The command that starts this installation's tamrel in the tray: "<install>/programs/tamrel -tray".
std::string TrayCommand(std::string_view installDir);

// The Exec line of the entry, or nothing when there is no entry (or it has no Exec line).
std::optional<std::string> Read(std::string_view name);
// Writes the entry with `exec` as its Exec line; true on success.
bool Write(std::string_view name, std::string_view exec);
// Removes the entry; true when it is gone afterwards.
bool Remove(std::string_view name);

// The General page's opening step: an entry under the old name becomes the entry (its Exec
// kept) and the old one is removed. The entry's Exec line afterwards.
std::optional<std::string> ReadMigrating();

}  // namespace LogonAutostart
