// Remote viewers of a webcasting camera while the operator works in the console's dialogs: the
// Web Pages dialog, its New Web Page dialog and the "Web page successfully created." box stay
// open for longer than a sender waits on a window it takes for hung, and every viewer who
// arrives meanwhile gets the camera's picture, not the no-picture image.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Journey.h"
#include "Loopback.h"
#include "common/JpegImage.h"
#include "platform/bus/Bus.h"
#include "platform/bus/ReplyWait.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/tests/JpegTestSupport.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::ScaledMs;
using tamrel::testing::WaitUntil;
using Clock = std::chrono::steady_clock;

constexpr platform::UINT kCreateWebPage = 32810;
constexpr platform::UINT kCreateNewPage = 1145;  // the Web Pages dialog's Create New Page button
constexpr long kCameraColour = 0x2CB45A;
constexpr char kCameraStream[] = "/cgi/nph-still.exe?-device+31+-video+0";

// What a viewer got as the first picture of the camera's stream.
struct FirstPicture {
  int width = 0, height = 0;  // 0: no picture came
  long centre = -1;           // the colour at its centre, 0xRRGGBB
  long ms = 0;                // from the connect to the picture's end
};

// The camera's stream asked for as its page asks for it; -1 when the web server cannot be reached.
int OpenStream(int port) { return tamrel::testing::OpenHttpGet(port, kCameraStream); }

// Opens the stream and reads until its first JPEG has come.
FirstPicture ReadFirstPicture(int port, int timeoutMs) {
  FirstPicture got;
  const auto start = Clock::now();
  const int fd = OpenStream(port);
  if (fd < 0) return got;
  std::string bytes;
  std::size_t soi = std::string::npos;
  for (;;) {
    const long left = timeoutMs - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[16384];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (soi == std::string::npos) soi = bytes.find("\xFF\xD8");
    const std::size_t eoi = soi == std::string::npos ? std::string::npos : bytes.find("\xFF\xD9", soi + 2);
    if (eoi == std::string::npos) continue;
    got.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    platform::Image image;
    if (DecodeJpegToImage(bytes.data() + soi, eoi + 2 - soi, &image, 0, 0) > 0 && image.Channels() == 3) {
      got.width = image.Width();
      got.height = image.Height();
      const std::uint8_t* px = image.Row(image.Height() / 2) + image.Width() / 2 * 3;
      got.centre = static_cast<long>(px[0]) << 16 | static_cast<long>(px[1]) << 8 | px[2];
    }
    break;
  }
  ::close(fd);
  return got;
}

bool IsCamera(const FirstPicture& picture) {
  const auto near = [](long a, long b, int shift) { return std::abs((a >> shift & 0xFF) - (b >> shift & 0xFF)) <= 24; };
  return picture.width == 320 && picture.height == 240 && near(picture.centre, kCameraColour, 16) &&
         near(picture.centre, kCameraColour, 8) && near(picture.centre, kCameraColour, 0);
}

std::string Describe(const FirstPicture& picture) {
  char text[96];
  std::snprintf(text, sizeof text, "%dx%d, centre %06lx, after %ld ms", picture.width, picture.height,
                picture.centre < 0 ? 0 : picture.centre, picture.ms);
  return text;
}

// The bytes the camera has sent that the capture program has not read ("ss"'s Recv-Q of its
// connection to the camera); -1 when there is no such connection.
long CameraBytesUnread(int cameraPort) {
  std::string out;
  const std::string command = "ss -tnH state established '( dport = :" + std::to_string(cameraPort) + " )' 2>/dev/null";
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    ::pclose(pipe);
  }
  long unread = -1;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    long recvQ = 0;
    if (std::sscanf(line.c_str(), "%ld", &recvQ) == 1) unread = std::max(unread, recvQ);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return unread;
}

// A viewer that keeps the camera's stream open and counts the bytes that came, until it is told
// to stop.
class StreamingViewer {
 public:
  explicit StreamingViewer(int port) : m_thread([this, port] { Watch(port); }) {}
  ~StreamingViewer() {
    m_stop = true;
    m_thread.join();
  }
  long Bytes() const { return m_bytes; }

 private:
  void Watch(int port) {
    const int fd = OpenStream(port);
    if (fd < 0) return;
    char buffer[65536];
    while (!m_stop) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 200) < 0) break;
      if (p.revents == 0) continue;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      m_bytes += n;
    }
    ::close(fd);
  }

  std::atomic<bool> m_stop{false};
  std::atomic<long> m_bytes{0};
  std::thread m_thread;
};

TEST(DialogViewersJourney, ViewersGetTheCameraWhileTheConsoleShowsTheNewWebPageBox) {
  const fs::path frame = tamrel::testing::SolidCameraFrame(kCameraColour);
  const auto jpegBytes = static_cast<long>(fs::file_size(frame));

  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  const int port = suite.UseWebServer();
  ASSERT_NE(port, 0);
  suite.AddScreenSource();
  ASSERT_TRUE(suite.AddCameraSource(2, "Porch", "/video", {"--frames", frame.string()})) << suite.Error();
  suite.Store().SetDword("Manager", "Setup", 1);
  suite.Store().SetDword("Manager", "NoWarnOnline", 1);
  suite.Store().SetString("Dynamic DNS", "Host Name", "mycam");
  // The boxes are shown, as to a user, and answered with the keyboard.
  ASSERT_TRUE(suite.StartTamrel({}, {"TAMREL_MESSAGEBOX_ANSWER="})) << suite.Error();
  ASSERT_TRUE(suite.WaitConsoleShown()) << suite.Log();
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kCameraDevice) != 0; }, Journey::kWaitMs)) << suite.Log();
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0));
  ASSERT_TRUE(WaitUntil([&] { return tamrel::testing::WebcastInput(suite) != 0; }, Journey::kWaitMs));
  // Start Webcast also asks for the sound program, which the suite does not have: it says so once.
  const unsigned long missing = suite.WaitXWindow("^Start Module Error$");
  ASSERT_NE(missing, 0u) << suite.Log();
  ASSERT_TRUE(suite.PressUntil(missing, "Return", [&] { return suite.XWindow("^Start Module Error$") == 0; }));
  FirstPicture before;
  ASSERT_TRUE(WaitUntil([&] { return IsCamera(before = ReadFirstPicture(port, ScaledMs(10000))); }, Journey::kWaitMs))
      << Describe(before) << "\n" << suite.Log();

  // Create Web Page on the camera (the Desktop's row first: a click on the row already current
  // would begin renaming it), Create New Page, OK: the box stays until it is answered. A viewer
  // watches the camera meanwhile.
  StreamingViewer streaming(port);
  ASSERT_TRUE(WaitUntil([&] { return streaming.Bytes() > jpegBytes; }, Journey::kWaitMs));
  ASSERT_TRUE(suite.SelectConsoleRow(94, 59));
  ASSERT_TRUE(suite.SelectConsoleRow(94, 41));
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, kCreateWebPage, 0));
  const unsigned long pages = suite.WaitXWindow("^Web Pages$");
  ASSERT_NE(pages, 0u) << suite.Log();
  const platform::HWND pagesWindow = platform::FindWindow("#32770", "Web Pages");
  ASSERT_NE(pagesWindow, 0u);
  ASSERT_TRUE(platform::PostMessage(pagesWindow, platform::WM_COMMAND, kCreateNewPage, 0));
  const unsigned long newPage = suite.WaitXWindow("^New Web Page for Porch$");
  ASSERT_NE(newPage, 0u) << suite.Log();
  ASSERT_TRUE(suite.PressUntil(newPage, "Return", [&] { return suite.XWindow("^Create Web Page$") != 0; }));
  const unsigned long box = suite.WaitXWindow("^Create Web Page$");
  ASSERT_TRUE(fs::exists(suite.InstallFolder() / "webcast" / "newwebpage.html"));
  suite.Screenshot("box-shown");

  // The box stays past the time after which a window that has not looked at its messages counts
  // as hung; then new viewers arrive one after another, and the one who watches all along keeps
  // getting pictures.
  ::usleep((platform::bus::kHungMs + 1000) * 1000);
  const long streamedBefore = streaming.Bytes();
  std::vector<FirstPicture> viewers;
  long unread = -1;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ::usleep(2000 * 1000);  // each one after a quiet spell
    viewers.push_back(ReadFirstPicture(port, ScaledMs(10000)));
    unread = std::max(unread, CameraBytesUnread(suite.Camera().Port()));
  }
  const long streamedDuring = streaming.Bytes() - streamedBefore;
  ASSERT_NE(suite.XWindow("^Create Web Page$"), 0u) << "the box went away meanwhile";
  std::printf("the viewer watching all along: %ld bytes while the box showed; at most %ld bytes unread on the "
              "camera's connection\n", streamedDuring, unread);
  for (const FirstPicture& viewer : viewers) {
    std::printf("a viewer arriving during the box: %s\n", Describe(viewer).c_str());
    EXPECT_TRUE(IsCamera(viewer)) << Describe(viewer);
  }
  EXPECT_GT(streamedDuring, jpegBytes);

  ASSERT_TRUE(suite.PressUntil(box, "Return", [&] { return suite.XWindow("^Create Web Page$") == 0; }));
  ASSERT_TRUE(suite.PressUntil(pages, "Escape", [&] { return suite.XWindow("^Web Pages$") == 0; }));
  FirstPicture after;
  EXPECT_TRUE(WaitUntil([&] { return IsCamera(after = ReadFirstPicture(port, ScaledMs(10000))); }, Journey::kWaitMs))
      << Describe(after);
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace
