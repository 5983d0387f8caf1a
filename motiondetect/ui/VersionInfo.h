#pragma once
// The program's version record: the twelve strings of a version resource, in their order. On
// this system they are baked in when the program is built; ReadVersionInfo gives them for the
// language and code page "040904b0", and empty strings for any other.

#include <string>

struct FileVersionStrings {
  std::string Comments, CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, LegalTrademarks,
      OriginalFileName, PrivateBuild, ProductName, ProductVersion, SpecialBuild;
};

FileVersionStrings ReadVersionInfo(const std::string& languageAndCodePage);

// The detector's record, read once at start ("040904b0"). Any thread after the first call.
const FileVersionStrings& DetectorVersion();
