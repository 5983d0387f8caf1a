#pragma once
// Where the paths the suite writes in Windows form lie on disk. The programs build paths under
// the install folder as they always have ("%s\webcast\motdet\profile%d", "\logs\tmserver_httpd.log",
// "Programs\templates", "%s\Programs\%s.exe"); these functions map every such spelling to the
// one on disk: '\' becomes '/', the install folder's own folders take their lower-case names
//   programs (templates, conf)   webcast (clips, dynamicindex, motdet (profile<n>), cgi, admin, locales)
//   logs   users   temp
// and ".exe" is dropped from the suite's program names in the programs folder. The install
// folder itself, and every component outside the known folders, keep their case and are never
// shortened. URL paths are not paths on disk and must not be passed here.

#include <string>
#include <string_view>

namespace InstallPaths {

// `relative` (a path below the install folder, with or without a leading separator) appended to
// `installDir` and mapped as above. Runs of separators collapse to one; "." and ".." are kept as
// they are and end the mapping of the components after them.
std::string Join(std::string_view installDir, std::string_view relative);

// A whole path as a program built it: when it begins with `installDir` (exactly, followed by a
// separator or its end) the rest is mapped as in Join; any other path only has '\' turned to '/'.
std::string ToDisk(std::string_view path, std::string_view installDir);

// The file name of a program of the suite without ".exe", in the suite's spelling
// ("TmConfig.exe" -> "tmConfig", "QuorResp" -> "QuorResp"); any other name unchanged (the web
// server's CGI programs keep "nph-still.exe").
std::string ProgramFileName(std::string_view name);

// True for the name (any case, with or without ".exe") of a program of the suite, the sibling
// programs it starts included.
bool IsSuiteProgram(std::string_view name);

// The file of the suite's program `name` in the programs folder: <installDir>/programs/<name>.
std::string SiblingProgram(std::string_view installDir, std::string_view name);

}  // namespace InstallPaths
