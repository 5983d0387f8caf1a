#pragma once
// CPreCheckApp: prepkit, the pre-installation check. Command line: the install folder (the
// arguments after the program's name joined by blanks, so a quoted folder and one whose blanks
// were split apart both arrive whole, without quotes); a folder that is not an absolute path,
// or holds a quote character, is refused on stderr and ends the check as cancelled. It runs the progress dialog modally and
// ends with its PreCheckResult: the code is printed on stdout as "prepkit: result <code>" with
// each finding before it, and the exit status carries it through ExitCodes.

#include <string>

#include "platform/ui/Application.h"

class CPreCheckApp : public platform::Application {
 public:
  CPreCheckApp();

  // The install folder of an argument vector (argv[0] included).
  static std::string InstallDirFromArguments(const std::vector<std::string>& arguments);

 protected:
  bool InitInstance() override;
  int ExitInstance() override;

 private:
  int m_code = 0;
};
