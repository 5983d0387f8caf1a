/*
 * Runs platform::TranslateHttpdConf on old configuration texts and checks the Apache 2.4 text it
 * returns, along with the errors, server root, pid file and include targets. A translation is a
 * preamble, which takes its values from the profile and from settings found in the source,
 * followed by the source's remaining lines. Most checks search for a piece of text, so the
 * newlines at the ends of the expected strings matter: they tie a match to a whole line. The
 * profile stands for the machine, and tests change a copy of it to see a choice go the other way.
 */
#include "platform/webserver/ApacheConfig.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using tamrel::testing::ReadFile;
using tamrel::testing::SourceDir;

// A server with both process models and both CGI modules on offer, so the translation has to
// choose. mod_env.so is left out on purpose: the tests of CGI variables add it themselves.
platform::ApacheProfile Profile() {
  platform::ApacheProfile p;
  p.moduleDir = "/usr/lib/apache2/modules";
  // As on Debian: log_config is built into the server and has no file.
  p.moduleFiles = {"mod_mime.so", "mod_dir.so", "mod_alias.so", "mod_cgi.so", "mod_cgid.so", "mod_auth_basic.so",
                   "mod_authn_core.so", "mod_authn_file.so", "mod_authz_core.so", "mod_authz_host.so",
                   "mod_authz_user.so", "mod_mpm_prefork.so", "mod_mpm_event.so", "mod_autoindex.so",
                   "mod_reqtimeout.so"};
  p.runtimeDir = "/run/tamrel/tws";
  p.typesConfig = "/etc/mime.types";
  // Differs from every ServerRoot in the sources, so a result shows whether the root came from the
  // file or from here.
  p.defaultServerRoot = "/srv/here";
  p.defaultPidFile = "/run/tamrel/tws/tws.pid";
  p.user = "www-data";
  p.group = "www-data";
  return p;
}

std::string Body(const platform::ApacheTranslation& t) {
  // The text after the preamble's Listen line.
  const auto at = t.text.find("\nListen ");
  // Searching from at + 1 skips the newline that the match begins with and finds the one that ends
  // the Listen line.
  return at == std::string::npos ? t.text : t.text.substr(t.text.find('\n', at + 1) + 1);
}

TEST(ApacheConfig, TheSuitesDefaultFileBecomesTheApache24File) {
  const std::string dir = (SourceDir() / "platform/webserver/tests/data").string();
  // The whole text is compared, so any change in what the translator writes, even in a blank,
  // needs the expected file changed with it.
  const auto t = platform::TranslateHttpdConf(ReadFile(dir + "/httpd-default.conf"), Profile());
  EXPECT_TRUE(t.errors.empty());
  EXPECT_EQ(t.text, ReadFile(dir + "/tws-default.conf"));
  EXPECT_EQ(t.serverRoot, "/opt/Tamrel/programs");
  EXPECT_EQ(t.pidFile, "/opt/Tamrel/logs/tmserver_httpd.pid");
  // The targets come back as absolute paths, in the order of the file.
  EXPECT_EQ(t.includeTargets, (std::vector<std::string>{"/opt/Tamrel/programs/conf/wireless.conf",
                                                        "/opt/Tamrel/programs/conf/usersdef.conf"}));
}

TEST(ApacheConfig, ListenPidFileAndAccountFollowWhatTheFileSays) {
  struct Case {
    const char* source;
    const char* mustHave;     // in the whole translation
    const char* mustNotHave;  // nor this
    bool bodyOnly = false;    // mustNotHave is only looked for after the preamble
  };
  // A Listen in the file wins over Port, and Port over the default 80. BindAddress gives Port its
  // address, while * adds none. The account and the read timeouts come from the profile or the
  // preamble only where the file has none of its own.
  const Case cases[] = {
      {"Port 9001\n", "\nListen 9001\n", "Port"},
      {"", "\nListen 80\n", "Port"},
      {"Port 9001\nListen 127.0.0.1:9002\n", "\nListen 127.0.0.1:9002\n", "Listen 9001"},
      {"BindAddress 127.0.0.1\nPort 9003\n", "\nListen 127.0.0.1:9003\n", "BindAddress"},
      {"BindAddress *\nPort 9003\n", "\nListen 9003\n", "BindAddress"},
      {"", "\nPidFile /run/tamrel/tws/tws.pid\n", "\nUser tamrel"},
      {"User tamrel\nGroup video\n", "\nUser tamrel\nGroup video\n", "www-data"},
      {"TypesConfig conf/mime.types\n", "TypesConfig conf/mime.types", "/etc/mime.types"},
      {"LoadModule foo_module modules/ApacheModuleFoo.dll\nClearModuleList\nAddModule mod_foo.c\n", "Listen 80",
       "Module", true},
      {"<Directory /x>\n  IndexIgnore *.*\n  IndexOptions FancyIndexing\n</Directory>\n", "<Directory /x>", "Index"},
      {"Include conf/extra/*.conf\n", "\nIncludeOptional conf/extra/*.conf\n", "\nInclude "},
      {"", "\nRequestReadTimeout header=2-20,MinRate=500 body=5,MinRate=500\n", "RequestReadTimeout header=9"},
      {"RequestReadTimeout header=9\n", "\nRequestReadTimeout header=9\n", "header=2-20"},
  };
  for (const auto& c : cases) {
    const auto t = platform::TranslateHttpdConf(c.source, Profile());
    EXPECT_TRUE(t.errors.empty()) << c.source;
    EXPECT_NE(t.text.find(c.mustHave), std::string::npos) << c.source << "\n" << t.text;
    // The module case looks at the body alone because the preamble writes LoadModule lines of its
    // own, which would match "Module".
    EXPECT_EQ((c.bodyOnly ? Body(t) : t.text).find(c.mustNotHave), std::string::npos) << c.source << "\n" << t.text;
  }
  // A server without the module would refuse the bounds' directive.
  auto bare = Profile();
  std::erase(bare.moduleFiles, "mod_reqtimeout.so");
  EXPECT_EQ(platform::TranslateHttpdConf("", bare).text.find("RequestReadTimeout"), std::string::npos);
}

TEST(ApacheConfig, TheOldServersProcessSettingsBecomeTheThreadedServersOwn) {
  // The old server counted processes that each served one connection, while the threaded one
  // counts processes times threads, so the old numbers have to be converted.
  struct Case {
    const char* source;
    const char* limits;  // the preamble's lines from ServerLimit to MaxConnectionsPerChild
  };
  // At most 64 threads go into a process. 150 connections need 3 processes of 50 threads. 1000
  // need 16 processes, and 1000 / 16 rounds up to 63 threads, so the limit becomes 16 * 63 = 1008;
  // its 200 starting servers become 4 processes, as 200 / 63 rounds up. The spare maximum is at
  // least the minimum plus one process's threads: 5 + 50 = 55 instead of 10. Zero is raised to 1,
  // and 256 processes are the ceiling: 256 * 64 = 16384.
  const Case cases[] = {
      {"", "ServerLimit 16\nThreadLimit 64\nThreadsPerChild 64\nMaxRequestWorkers 1024\nStartServers 8\n"
           "MinSpareThreads 384\nMaxSpareThreads 768\nMaxConnectionsPerChild 0\n"},
      // The old server's own defaults: 150 connections of which 5 started, 5 to 10 spare.
      {"MaxClients 150\nStartServers 5\nMinSpareServers 5\nMaxSpareServers 10\nMaxRequestsPerChild 30\n",
       "ServerLimit 3\nThreadLimit 50\nThreadsPerChild 50\nMaxRequestWorkers 150\nStartServers 1\n"
       "MinSpareThreads 5\nMaxSpareThreads 55\nMaxConnectionsPerChild 30\n"},
      // This server's names for two of them; a count it rounds up to whole processes.
      {"MaxRequestWorkers 1000\nMaxConnectionsPerChild 7\nStartServers 200\n",
       "ServerLimit 16\nThreadLimit 63\nThreadsPerChild 63\nMaxRequestWorkers 1008\nStartServers 4\n"
       "MinSpareThreads 378\nMaxSpareThreads 756\nMaxConnectionsPerChild 7\n"},
      {"MaxClients 0\nStartServers 0\n", "ServerLimit 1\nThreadLimit 1\nThreadsPerChild 1\nMaxRequestWorkers 1\n"
                                           "StartServers 1\nMinSpareThreads 1\nMaxSpareThreads 2\n"},
      {"MaxClients 999999\n", "ServerLimit 256\nThreadLimit 64\nThreadsPerChild 64\nMaxRequestWorkers 16384\n"},
  };
  for (const auto& c : cases) {
    const auto t = platform::TranslateHttpdConf(c.source, Profile());
    EXPECT_TRUE(t.errors.empty()) << c.source;
    EXPECT_NE(t.text.find("\nLoadModule mpm_event_module /usr/lib/apache2/modules/mod_mpm_event.so\n"), std::string::npos);
    EXPECT_EQ(t.text.find("prefork"), std::string::npos);
    // The limits are matched as one unbroken run, so their order is checked too. The newline in
    // front keeps the first from matching inside a longer word.
    EXPECT_NE(t.text.find(std::string("\n") + c.limits), std::string::npos) << c.source << "\n" << t.text;
    // Only the translated settings are written, once.
    for (const char* old : {"MaxClients", "MinSpareServers", "MaxSpareServers", "MaxRequestsPerChild"}) {
      EXPECT_EQ(t.text.find(old), std::string::npos) << c.source;
    }
    // StartServers has the same name in both servers, so it cannot be in the list above; equal
    // first and last positions show that it occurs once.
    EXPECT_EQ(t.text.find("StartServers"), t.text.rfind("StartServers")) << t.text;
  }
  // A section keeps what it holds: the server says what is wrong with it there.
  EXPECT_NE(platform::TranslateHttpdConf("<Directory /a>\nMaxClients 3\n</Directory>\n", Profile()).text.find("\nMaxClients 3\n"),
            std::string::npos);
  // A count that is not a number is an error and does not fall back to the default.
  EXPECT_FALSE(platform::TranslateHttpdConf("MaxClients many\n", Profile()).errors.empty());
  // Each wait for a client is bounded unless the file bounds it itself.
  EXPECT_NE(platform::TranslateHttpdConf("", Profile()).text.find("\nTimeout 20\n"), std::string::npos);
  const auto own = platform::TranslateHttpdConf("Timeout 300\n", Profile()).text;
  EXPECT_EQ(own.find("Timeout 20"), std::string::npos);
  EXPECT_NE(own.find("\nTimeout 300\n"), std::string::npos);
}

TEST(ApacheConfig, CgiProgramsAreForkedByTheCgiDaemonWhereTheWorkersReachIt) {
  // The cgid module reaches its daemon through a socket in the runtime folder, so it is chosen
  // only if the workers can open that folder and the path fits a socket address. Otherwise cgi is
  // loaded.
  struct Case {
    const char* user;  // the account a server started as root drops to
    std::string runtimeDir;
    const char* module;
  };
  // The last folder is 101 characters long, which leaves 7 of the 108 bytes that a Unix socket
  // address has for a path on Linux.
  const Case cases[] = {
      {"", "/run/user/1000/tamrel/tws", "cgid"},
      {"www-data", "/run/user/1000/tamrel/tws", "cgi"},  // the runtime folder is tws's own account's
      {"", "/" + std::string(100, 'r'), "cgi"},          // no socket address holds the path
  };
  for (const auto& c : cases) {
    auto profile = Profile();
    profile.user = c.user;
    profile.runtimeDir = c.runtimeDir;
    const std::string text = platform::TranslateHttpdConf("", profile).text;
    // Exactly one of the two may be loaded. The "_module " after the name is needed in both
    // searches, because "cgi" alone would also match "cgid".
    const std::string other = std::string(c.module) == "cgi" ? "cgid" : "cgi";
    EXPECT_NE(text.find(std::string("\nLoadModule ") + c.module + "_module "), std::string::npos) << text;
    EXPECT_EQ(text.find("\nLoadModule " + other + "_module "), std::string::npos) << text;
  }
}

TEST(ApacheConfig, IncludeTargetsAndPidFileAreTakenRelativeToTheServerRoot) {
  // A relative path is joined to the root and an absolute one is kept as it is. The quotes are
  // gone from the results, and a blank inside them does not split the path.
  const auto t = platform::TranslateHttpdConf("ServerRoot \"/opt/T\"\nPidFile logs/x.pid\nInclude conf/a.conf\n"
                                              "Include \"/etc/b c.conf\"\n", Profile());
  EXPECT_EQ(t.pidFile, "/opt/T/logs/x.pid");
  EXPECT_EQ(t.includeTargets, (std::vector<std::string>{"/opt/T/conf/a.conf", "/etc/b c.conf"}));
  // Without a ServerRoot in the file, the profile's default is the base.
  const auto bare = platform::TranslateHttpdConf("Include conf/a.conf\n", Profile());
  EXPECT_EQ(bare.serverRoot, "/srv/here");
  EXPECT_EQ(bare.includeTargets, std::vector<std::string>{"/srv/here/conf/a.conf"});
}

TEST(ApacheConfig, AccessRulesAreWrittenAtTheEndOfTheirOwnSection) {
  // The inner section comes between the outer one's rules. The late Allow must still join the
  // Order and Deny before it, and neither section may take the other's rules. Each block is
  // written just before its end tag, indented four blanks deeper than that tag.
  const auto t = platform::TranslateHttpdConf(
      "<Directory /a>\n  Order deny,allow\n  Deny from all\n  <Files x>\n    Order allow,deny\n    Allow from all\n"
      "  </Files>\n  Allow from 10.2\n</Directory>\n",
      Profile());
  EXPECT_TRUE(t.errors.empty());
  EXPECT_NE(Body(t).find("<Directory /a>\n  <Files x>\n      Require all granted\n  </Files>\n"
                         "    Require ip 10.2\n</Directory>\n"),
            std::string::npos)
      << t.text;
}

TEST(ApacheConfig, FilesItCannotTranslateAreReported) {
  // Ports run from 1 to 65535. Access rules outside any section, a malformed rule inside one and a
  // section that is never closed are errors as well.
  for (const char* source : {"Port 0\n", "Port 65536\n", "Port http\n", "Order allow,deny\n",
                             "<Directory /a>\n  Allow everyone\n</Directory>\n", "<Directory /a>\n"}) {
    EXPECT_FALSE(platform::TranslateHttpdConf(source, Profile()).errors.empty()) << source;
  }
}

}  // namespace

namespace {

TEST(ApacheConfig, TheCgiVariablesAreSetForTheCgiFolderAloneWhenTheServerHasModEnv) {
  platform::ApacheProfile p = Profile();
  p.cgiEnvironment = {{"TAMREL_FRAME_RELAY", "tamrel-frames-42"}};
  const std::string source = "Port 8080\nScriptAlias /cgi/ \"/opt/Tamrel/webcast/cgi/\"\n";
  // SetEnv belongs to mod_env, and a server without that module would refuse the whole
  // configuration, so the variables are left out.
  EXPECT_EQ(platform::TranslateHttpdConf(source, p).text.find("SetEnv"), std::string::npos);  // no mod_env.so
  p.moduleFiles.push_back("mod_env.so");
  const std::string text = platform::TranslateHttpdConf(source, p).text;
  EXPECT_NE(text.find("LoadModule env_module /usr/lib/apache2/modules/mod_env.so\n"), std::string::npos) << text;
  // The location is the URL path of the ScriptAlias line, not the folder it points to.
  const std::string block = "<Location \"/cgi/\">\n    SetEnv TAMREL_FRAME_RELAY tamrel-frames-42\n</Location>\n";
  ASSERT_NE(text.find(block), std::string::npos) << text;
  EXPECT_EQ(text.find("SetEnv"), text.rfind("SetEnv"));  // once, nowhere else
}

TEST(ApacheConfig, TheServersOwnVariablesArePassedToTheCgiFolderAlone) {
  platform::ApacheProfile p = Profile();
  // Names only: PassEnv hands on the value that the server itself has in its environment when it
  // reads the configuration.
  p.cgiPassedEnvironment = {"TAMREL_FRAME_RELAY", "TAMREL_FRAME_RELAY_UID"};
  const std::string source = "Port 8080\nScriptAlias /cgi/ \"/opt/Tamrel/webcast/cgi/\"\n";
  EXPECT_EQ(platform::TranslateHttpdConf(source, p).text.find("PassEnv"), std::string::npos);  // no mod_env.so
  p.moduleFiles.push_back("mod_env.so");
  // Set and passed variables share one Location block, the set ones first.
  p.cgiEnvironment = {{"A", "1"}};
  const std::string text = platform::TranslateHttpdConf(source, p).text;
  const std::string block =
      "<Location \"/cgi/\">\n    SetEnv A 1\n    PassEnv TAMREL_FRAME_RELAY\n    PassEnv TAMREL_FRAME_RELAY_UID\n</Location>\n";
  ASSERT_NE(text.find(block), std::string::npos) << text;
  // The block holds two PassEnv lines, so first and last positions differ here. Instead, the first
  // one in the text must be the block's own.
  EXPECT_EQ(text.find("PassEnv"), text.find(block) + block.find("PassEnv"));  // nowhere else
}

}  // namespace
