#pragma once
// The web pages the program generated in the web root, as the Web Pages dialog lists them: the
// files "*.html" directly in the install folder's webcast folder that carry the marker
// name="TMWBD" in their first 15 lines, other than the dynamic index. Each page's title is the
// text between "<title>" and "</title>" on the last of those lines that holds both.

#include <string>
#include <vector>

struct GeneratedPage {
  std::string fileName;  // "<name>.html"
  std::string title;     // as the page shows it (references resolved); may be empty
};

// The pages, in directory order. indexFileName: "<DynIndex Name>.html", never listed.
std::vector<GeneratedPage> ListGeneratedPages(const std::string& installFolder, const std::string& indexFileName);

// The page's address on the local web server: "http://127.0.0.1/<page>", with ":<port>" after
// the address when the port is not 80.
std::string LocalPageAddress(int port, const std::string& page);

// Deletes "<install>/webcast/<fileName>"; false when it is not a plain file name or the file
// could not be removed.
bool DeleteGeneratedPage(const std::string& installFolder, const std::string& fileName);
