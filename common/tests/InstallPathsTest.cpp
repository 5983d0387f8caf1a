/*
 * Checks the mapping of Windows-style paths, with backslashes and names in any case, to the layout
 * of an installation on disk. Join maps a path relative to the install folder, while ToDisk takes
 * a full path and maps only the part below that folder. Program names have rules of their own,
 * which are tested through both and then directly. The expectations are plain strings, so no
 * installation has to exist.
 */
#include "common/InstallPaths.h"

#include <gtest/gtest.h>

namespace {

TEST(InstallPaths, EverySpellingMapsToTheFolderOnDisk) {
  struct Case {
    const char* relative;
    const char* onDisk;
  };
  // Known folders are lowered, while ordinary file names keep their case:
  // "Programs\Templates\Vmail.TPL" gives "programs/templates/Vmail.TPL". A profile folder counts
  // as known with a number or with the unfilled "%d", so a pattern maps to the same place as the
  // path later made from it; "ProfileX" stays as it is. Leading, doubled and trailing separators
  // vanish.
  const Case cases[] = {
      {"Programs", "programs"},
      {"programs\\templates\\framedapplet.tpl", "programs/templates/framedapplet.tpl"},
      {"Programs\\Templates\\Vmail.TPL", "programs/templates/Vmail.TPL"},
      {"\\programs\\conf\\httpd.conf", "programs/conf/httpd.conf"},
      {"\\programs\\netcams.ini", "programs/netcams.ini"},
      {"\\logs\\tmserver_httpd.log", "logs/tmserver_httpd.log"},
      {"\\users\\users", "users/users"},
      {"Temp", "temp"},
      {"Webcast\\MotDet\\Profile%d", "webcast/motdet/profile%d"},
      {"Webcast\\MotDet\\Profile12\\Index.html", "webcast/motdet/profile12/Index.html"},
      {"webcast\\motdet\\profile3\\events.iml", "webcast/motdet/profile3/events.iml"},
      {"Webcast\\MotDet\\windex.html", "webcast/motdet/windex.html"},
      {"Webcast\\MotDet\\ProfileX", "webcast/motdet/ProfileX"},
      {"Webcast\\Clips", "webcast/clips"},
      {"Webcast\\dynamicindex\\images\\top.gif", "webcast/dynamicindex/images/top.gif"},
      {"WEBCAST\\DynamicIndex\\Images\\Top.GIF", "webcast/dynamicindex/Images/Top.GIF"},
      {"webcast\\locales\\host.properties", "webcast/locales/host.properties"},
      {"Webcast\\Cam_One.html", "webcast/Cam_One.html"},
      {"Webcast\\cgi\\nph-still.exe", "webcast/cgi/nph-still.exe"},
      {"Webcast\\Admin", "webcast/admin"},
      // Program files lose ".exe" and take the suite's spelling; others keep theirs.
      {"Programs\\QuorResp.exe", "programs/QuorResp"},
      {"\\Programs\\TmConfig.exe", "programs/tmConfig"},
      {"programs\\quorvexserver.EXE", "programs/QuorvexServer"},
      {"Programs\\tmrec.exe", "programs/tmrec"},
      {"Programs\\tamrel-ex.exe", "programs/tamrel-ex"},
      {"Programs\\Other.exe", "programs/Other.exe"},
      {"Programs\\templates\\tamrel.exe", "programs/templates/tamrel.exe"},
      // Known names count only in their place; unknown folders keep their case.
      {"Recording\\", "Recording"},
      {"Other\\Programs\\Logs", "Other/Programs/Logs"},
      {"Programs\\Webcast", "programs/Webcast"},
      {"Webcast\\\\MotDet//Profile1", "webcast/motdet/profile1"},
      {"..\\logs\\x.log", "../logs/x.log"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // An empty relative path must give the folder itself, without a slash at its end.
    const std::string expected = *c.onDisk ? std::string("/opt/tamrel/") + c.onDisk : "/opt/tamrel";
    EXPECT_EQ(InstallPaths::Join("/opt/tamrel", c.relative), expected) << c.relative;
  }
}

TEST(InstallPaths, TheInstallFolderKeepsItsSpelling) {
  const std::string install = "/home/Ann/My Tamrel Installation.v35";
  // The slash that already ends the install folder is not doubled. The folder's own capitals and
  // blanks pass through, although the rest is mapped.
  EXPECT_EQ(InstallPaths::Join(install + "/", "\\Programs\\tamrel.exe"), install + "/programs/tamrel");
  EXPECT_EQ(InstallPaths::ToDisk(install + "\\webcast\\motdet\\profile3", install), install + "/webcast/motdet/profile3");
  EXPECT_EQ(InstallPaths::ToDisk(install + "\\Programs\\tmrsmon.exe", install), install + "/programs/tmrsmon");
  EXPECT_EQ(InstallPaths::ToDisk(install, install), install);
  EXPECT_EQ(InstallPaths::ToDisk(".\\programs\\netcams.ini", "."), "./programs/netcams.ini") << "the default folder";
  // Anything outside the install folder only changes its separators.
  EXPECT_EQ(InstallPaths::ToDisk(install + "X\\Webcast", install), install + "X/Webcast");
  // The install folder is matched with its exact case. "/home/ann" is not "/home/Ann", so this
  // path lies outside and "Webcast" keeps its capital.
  EXPECT_EQ(InstallPaths::ToDisk("/home/ann/my tamrel installation.v35\\Webcast", install),
            "/home/ann/my tamrel installation.v35/Webcast");
  EXPECT_EQ(InstallPaths::ToDisk("/tmp\\Frames\\211.dib", install), "/tmp/Frames/211.dib");
  // Outside the install folder even a known program keeps its ".exe".
  EXPECT_EQ(InstallPaths::ToDisk("C:\\Programs\\QuorResp.exe", install), "C:/Programs/QuorResp.exe");
}

TEST(InstallPaths, ProgramNames) {
  // A suite program is recognised in any case, with or without ".exe", and gets its fixed
  // spelling. Any other name comes back whole, suffix included, as does a bare ".exe".
  EXPECT_EQ(InstallPaths::ProgramFileName("tmvidcap.exe"), "tmvidcap");
  EXPECT_EQ(InstallPaths::ProgramFileName("QUORMOTDET"), "QuorMotDet");
  EXPECT_EQ(InstallPaths::ProgramFileName("nph-still.exe"), "nph-still.exe");
  EXPECT_EQ(InstallPaths::ProgramFileName(".exe"), ".exe");
  EXPECT_TRUE(InstallPaths::IsSuiteProgram("scrgrab.exe"));
  EXPECT_FALSE(InstallPaths::IsSuiteProgram("msgproc"));
  // The result is a full path: the install folder, "programs", and the name as it is on disk.
  EXPECT_EQ(InstallPaths::SiblingProgram("/opt/T", "AdPelmyr.exe"), "/opt/T/programs/AdPelmyr");
}

}  // namespace
