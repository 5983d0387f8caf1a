#pragma once
// Where the clip and motion-log pages find their files. The programs run as the web server's
// account with none of the suite's environment and must not read the settings store: the
// install folder is where the program itself lies (<install>/webcast/cgi/<program>), and a
// file a query names is served only when it lies in the clips folder or the motion logs.

#include <string>
#include <string_view>

namespace framepages {

// The install folder of a program at `programPath` (resolved, as /proc/self/exe gives it):
// the folder two above it when the program lies in "webcast/cgi"; empty otherwise.
std::string InstallFolderOfProgram(const std::string& programPath);
// The same for the running program.
std::string OwnInstallFolder();

// <install>/webcast, <install>/webcast/clips and <install>/webcast/motdet.
std::string WebcastFolder(const std::string& installFolder);
std::string ClipsFolder(const std::string& installFolder);
std::string MotionLogsFolder(const std::string& installFolder);

enum class ServedFileError {
  kNone,
  kBadName,   // empty, a control byte, a ".." component, or not a ".tmc" file (400)
  kNotFound,  // no such clip in the clips or logs folders, or it lies outside them (404)
};

struct ServedFile {
  ServedFileError error = ServedFileError::kNotFound;
  std::string path;     // the real path of the clip, when error is kNone
  std::string webPath;  // its path below the webcast folder ("/clips/a.tmc")
};

// The clip a query's "-file" names, as the pages and mails write it: a path below the webcast
// folder ("/clips/a.tmc", the clip list's and video e-mail's form, '\' taken for '/') or the
// clip's whole path (a signature's form). Resolved with every symbolic link followed; only a
// regular ".tmc" file inside the clips folder or the motion-log folder is served.
ServedFile ResolveServedClip(const std::string& installFolder, std::string_view name);

// A path below the webcast folder written into a query word: every byte but letters, digits
// and "-._/" as %XX, so that '+', '%', '&' and spaces in file names survive the query.
std::string QueryPathWord(std::string_view webPath);

}  // namespace framepages
