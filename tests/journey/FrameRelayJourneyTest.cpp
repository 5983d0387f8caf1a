// The web server's frame relay as a viewer meets it: tamrel webcasts a network camera of one
// solid colour, and a viewer's still picture is that colour. A relay that ends (killed, asked to
// end, or after a graceful restart of the server) is back within seconds and the viewer's next
// picture is the camera's again; a relay that cannot be started again ends the web server, which
// the console tells. A process that takes the relay's socket name before the server starts takes
// nothing: the viewers still get the camera, and that process gets no request. A relay that
// cannot run at all fails the start.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Journey.h"
#include "Loopback.h"
#include "common/JpegImage.h"
#include "console/app/WebServerWatch.h"
#include "platform/bus/Bus.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/tests/JpegTestSupport.h"
#include "platform/kernel/AbstractSocket.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::WaitUntil;

constexpr long kCameraColour = 0x2CB45A;
// One picture (the short keys; "-device" and "-video" ask for the stream).
constexpr char kStill[] = "/cgi/nph-still.exe?-dev+31+-vid+0";


// True when a viewer's still picture now is the camera's (most of it the camera's colour), not
// the no-picture image.
bool ViewerSeesCamera(int port) {
  const tamrel::testing::HttpReply reply = tamrel::testing::HttpGet(port, kStill);
  platform::Image picture;
  if (reply.status != 200 || DecodeJpegToImage(reply.body.data(), reply.body.size(), &picture, 0, 0) == 0 ||
      picture.Channels() != 3)
    return false;
  int matching = 0;
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width() * 3; x += 3) {
      const std::uint8_t* p = picture.Row(y) + x;
      if (std::abs(p[0] - (kCameraColour >> 16 & 0xFF)) <= 24 && std::abs(p[1] - (kCameraColour >> 8 & 0xFF)) <= 24 &&
          std::abs(p[2] - (kCameraColour & 0xFF)) <= 24)
        ++matching;
    }
  }
  return matching > 320 * 240 / 2;
}

// A viewer of the camera's stream, over TCP; -1 when it cannot connect.
int OpenStream(int port) { return tamrel::testing::OpenHttpGet(port, "/cgi/nph-still.exe?-device+31+-video+0"); }

// The TAMREL_ variables of a running frame program of the installation's pages, as
// "|NAME=value|NAME=value|"; empty while none runs.
std::string FrameProgramEnvironment(const Journey& suite) {
  const std::string cgi = (suite.InstallFolder() / "webcast").string();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
    if (ec || exe.string().rfind(cgi, 0) != 0) continue;
    const std::string environ = tamrel::testing::ReadFile(entry.path() / "environ");
    std::string told = "|";
    for (std::size_t at = 0; at < environ.size(); at = environ.find('\0', at) + 1) {
      const std::string variable = environ.c_str() + at;
      if (variable.rfind("TAMREL_", 0) == 0) told += variable + "|";
      if (environ.find('\0', at) == std::string::npos) break;
    }
    if (told.size() > 1) return told;
  }
  return {};
}

// The suite with its web server webcasting the camera, and a viewer that sees it.
class FrameRelayJourney : public ::testing::Test {
 protected:
  void StartWebcast(const std::function<void()>& whileStarting = {}) {
    ASSERT_TRUE(m_suite.Install()) << m_suite.Error();
    m_port = m_suite.UseWebServer();
    ASSERT_NE(m_port, 0);
    ASSERT_TRUE(m_suite.AddCameraSource(2, "Porch", "/video", {"--frames", tamrel::testing::SolidCameraFrame(kCameraColour).string()})) << m_suite.Error();
    m_suite.Store().SetDword("Manager", "Setup", 1);
    m_suite.SpawnTamrel();
    if (whileStarting) whileStarting();
    ASSERT_TRUE(m_suite.WaitForConsole()) << m_suite.Error();
    ASSERT_TRUE(WaitUntil([&] { return m_suite.CaptureWindow(Journey::kCameraDevice) != 0; }, Journey::kWaitMs))
        << m_suite.Log();
    ASSERT_TRUE(platform::PostMessage(m_suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0));
    ASSERT_TRUE(WaitUntil([&] { return WebcastInput(m_suite) != 0; }, Journey::kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return ViewerSeesCamera(m_port); }, Journey::kWaitMs)) << m_suite.Log();
  }

  pid_t RelayPid() const {
    const auto relays = m_suite.ProcessesNamed("tmframes");
    return relays.size() == 1 ? relays[0].pid : 0;
  }
  pid_t ServerPid() const {
    for (const auto& p : m_suite.ProcessesNamed("apache2")) {
      if (p.parent == m_suite.ProcessesNamed("QuorvexServer").at(0).pid) return p.pid;
    }
    return 0;
  }

  Journey m_suite;
  int m_port = 0;
};

// A relay that ends is started again within seconds, however it ended, and the viewer who
// reloads gets the camera again; nothing is told.
TEST_F(FrameRelayJourney, ARelayThatEndsIsBackWithinSecondsAndViewersGetTheCameraAgain) {
  ASSERT_NO_FATAL_FAILURE(StartWebcast());
  // The supervisor's restart after a change: the check, then SIGUSR1. The new generation of
  // workers serves the camera too.
  constexpr int kBackMs = tamrel::testing::ScaledMs(5000);
  const pid_t server = ServerPid();
  ASSERT_NE(server, 0);
  std::set<pid_t> workers;
  for (const auto& p : m_suite.ProcessesNamed("apache2")) {
    if (p.parent == server) workers.insert(p.pid);
  }
  const fs::path report = tamrel::testing::MakeTempDir("check") / "report.txt";
  auto check = tamrel::testing::SpawnProgram({"/bin/sh", "-c", "cd \"$0\" && exec ./tws -t -e \"$1\"", m_suite.Programs().string(),
                                             report.string()});
  ASSERT_EQ(check.Wait(Journey::kWaitMs), 0) << tamrel::testing::ReadFile(report);
  ASSERT_EQ(::kill(server, SIGUSR1), 0);
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& p : m_suite.ProcessesNamed("apache2")) {
      if (workers.count(p.pid)) return false;
    }
    return true;
  }, Journey::kWaitMs));
  EXPECT_TRUE(WaitUntil([&] { return ViewerSeesCamera(m_port); }, kBackMs)) << "after a graceful restart\n" << m_suite.Log();
  for (const int sig : {SIGKILL, SIGTERM, SIGKILL}) {
    const pid_t relay = RelayPid();
    ASSERT_NE(relay, 0) << m_suite.Log();
    ASSERT_EQ(::kill(relay, sig), 0);
    EXPECT_TRUE(WaitUntil([&] { const pid_t now = RelayPid(); return now != 0 && now != relay; }, kBackMs))
        << "signal " << sig << ": no relay again\n" << m_suite.Log();
    EXPECT_TRUE(WaitUntil([&] { return ViewerSeesCamera(m_port); }, kBackMs)) << "signal " << sig << "\n" << m_suite.Log();
  }

  // The viewer's frame program is told the relay's name and account.
  const int stream = OpenStream(m_port);
  ASSERT_GE(stream, 0);
  std::string told;
  EXPECT_TRUE(WaitUntil([&] { return !(told = FrameProgramEnvironment(m_suite)).empty(); }, Journey::kWaitMs));
  ::close(stream);
  const pid_t relay = RelayPid();
  std::string args = tamrel::testing::ReadFile("/proc/" + std::to_string(relay) + "/cmdline");
  const std::vector<std::string> argv = [&] {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < args.size(); at = args.find('\0', at) + 1) words.push_back(args.c_str() + at);
    return words;
  }();
  ASSERT_GE(argv.size(), 4u) << args;
  EXPECT_EQ(argv[1], "-fd");
  struct stat st {};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(relay)).c_str(), &st), 0);
  EXPECT_NE(told.find("|TAMREL_FRAME_RELAY=" + argv[3] + "|"), std::string::npos) << told;
  EXPECT_NE(told.find("|TAMREL_FRAME_RELAY_UID=" + std::to_string(st.st_uid) + "|"), std::string::npos) << told;
  for (const std::string& box : m_suite.Boxes()) EXPECT_EQ(box.find("web server"), std::string::npos) << box;
  EXPECT_TRUE(m_suite.Quit()) << m_suite.Error() << "\n" << m_suite.Log();
}

// A relay whose program has gone cannot be started again: the web server ends after a few tries,
// and the console tells that it stopped.
TEST_F(FrameRelayJourney, ARelayThatCannotBeStartedAgainEndsTheWebServerWhichIsTold) {
  ASSERT_NO_FATAL_FAILURE(StartWebcast());
  const pid_t relay = RelayPid();
  ASSERT_NE(relay, 0);
  // The server has served for some seconds, so that the supervisor's look (every second) has
  // seen its pid file: an end after that is one that stopped, not a start that failed (Apache
  // removes its pid file as it ends).
  const std::string pidFile = (m_suite.InstallFolder() / "logs" / "tmserver_httpd.pid").string();
  ASSERT_TRUE(WaitUntil([&] { return PidFileProcessAgeMs(pidFile) > tamrel::testing::ScaledMs(3000); }, Journey::kWaitMs));
  const fs::path program = m_suite.Programs() / "tmframes";
  fs::rename(program, program.string() + ".gone");
  ASSERT_EQ(::kill(relay, SIGKILL), 0);
  EXPECT_TRUE(WaitUntil([&] { return m_suite.ProcessesNamed("apache2").empty(); }, tamrel::testing::ScaledMs(15000)))
      << m_suite.Log();
  EXPECT_TRUE(WaitUntil([&] {
    for (const std::string& box : m_suite.Boxes()) {
      if (box.find("The web server has stopped.") != std::string::npos) return true;
    }
    return false;
  }, Journey::kWaitMs)) << m_suite.Log();
  fs::rename(program.string() + ".gone", program);
  EXPECT_TRUE(m_suite.Quit()) << m_suite.Error() << "\n" << m_suite.Log();
}

// A relay that cannot run at all (its program is broken) fails the server's start, which the
// supervisor tells.
TEST_F(FrameRelayJourney, ARelayThatCannotRunFailsTheServersStartWhichIsTold) {
  ASSERT_TRUE(m_suite.Install()) << m_suite.Error();
  ASSERT_NE(m_suite.UseWebServer(), 0);
  const fs::path program = m_suite.Programs() / "tmframes";
  fs::remove(program);
  tamrel::testing::WriteFile(program, "#!/bin/sh\nexit 1\n");
  fs::permissions(program, fs::perms::owner_all);
  m_suite.AddScreenSource();
  m_suite.Store().SetDword("Manager", "Setup", 1);
  ASSERT_TRUE(m_suite.StartTamrel()) << m_suite.Error();
  EXPECT_TRUE(WaitUntil([&] {
    for (const std::string& box : m_suite.Boxes()) {
      if (box.find("The web server could not be started.") != std::string::npos) return true;
    }
    return false;
  }, Journey::kWaitMs)) << m_suite.Log();
  EXPECT_NE(m_suite.Log().find("tws: the frame relay " + program.string() + " ended 5 times in a row at its start"),
            std::string::npos)
      << m_suite.Log();
  EXPECT_TRUE(m_suite.ProcessesNamed("apache2").empty());
  EXPECT_TRUE(m_suite.Quit()) << m_suite.Error() << "\n" << m_suite.Log();
}

// Another process of the same account binds the name the relay would have, "tamrel-frames-" and
// the server's process id, while the server starts: the viewers still get the camera, and that
// process is sent no request.
TEST_F(FrameRelayJourney, ANameTakenBeforeTheServerStartsTakesNoViewer) {
  int squatter = -1;
  pid_t taken = 0;
  ASSERT_NO_FATAL_FAILURE(StartWebcast([&] {
    // tws checks its configuration before it starts the relay: its process id is known by then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Journey::kWaitMs);
    std::vector<tamrel::testing::SuiteProcess> tws;
    while ((tws = m_suite.ProcessesNamed("tws")).empty() && std::chrono::steady_clock::now() < deadline) ::usleep(1000);
    if (tws.empty()) return;
    taken = tws[0].pid;
    squatter = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un address = platform::AbstractSocketAddress("tamrel-frames-" + std::to_string(taken), length);
    if (::bind(squatter, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(squatter, 64) != 0) {
      ::close(squatter);
      squatter = -1;
    }
  }));
  ASSERT_GE(squatter, 0) << "the name was not taken before the server's relay";
  ASSERT_EQ(ServerPid(), taken);
  // The relay serves another name, one nobody could guess.
  std::string cmdline = tamrel::testing::ReadFile("/proc/" + std::to_string(RelayPid()) + "/cmdline");
  std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
  EXPECT_NE(cmdline.find(" tamrel-frames-" + std::to_string(taken) + "-"), std::string::npos) << cmdline;
  // The camera was seen above; whoever holds the name had no request in all that time.
  const int flags = ::fcntl(squatter, F_GETFL);
  ::fcntl(squatter, F_SETFL, flags | O_NONBLOCK);
  const int accepted = ::accept(squatter, nullptr, nullptr);
  EXPECT_LT(accepted, 0) << "the name's holder was sent a viewer's request";
  if (accepted >= 0) ::close(accepted);
  ::close(squatter);
  EXPECT_TRUE(m_suite.Quit()) << m_suite.Error() << "\n" << m_suite.Log();
}

}  // namespace
