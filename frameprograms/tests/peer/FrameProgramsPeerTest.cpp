// The frame programs behind the pages' addresses, run by the system's Apache through tws with
// the relay tws starts beside it, against a real tmvidcap serving a screen source on a private
// X server. The test plays the main program: its window answers the capture window's address,
// hears ADDUSER and DELUSER, and it creates the connection table and the viewer-limit block.
#include <arpa/inet.h>
#include <gif_lib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Loopback.h"
#include "TestSupport.h"
#include "Xvfb.h"
#include "capture/vidcap/tests/XPainter.h"
#include "common/CaptureWindowMessages.h"
#include "common/ConnectionTable.h"
#include "common/JpegImage.h"
#include "common/ProductRegistry.h"
#include "common/ServerLink.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "common/ViewerLimitBlock.h"
#include "mediasource/tests/ScreenSourceRecord.h"
#include "platform/bus/Bus.h"
#include "platform/imaging/Image.h"
#include "platform/kernel/Tick.h"
#include "platform/process/CommandLine.h"
#include "platform/registry/Registry.h"
#include "webserverconf/HttpdConf.h"
#include "webserverconf/tests/LoopbackHttpdConf.h"

namespace {

namespace fs = std::filesystem;
using platform::DWORD;
using platform::HWND;
using tamrel::testing::ScaledMs;
using tamrel::testing::WaitUntil;

// The number that ties the parts together: the queries name it with -dev+12, MainWindow gives out
// the capture window for it alone, and the viewer-limit block is created for it.
constexpr int kScreenDevice = 12;
constexpr DWORD kLoopbackTag = 0x0100007F;  // 127.0.0.1 as it travels
const std::string kProductKey = std::string(kProductBaseKey) + "\\1";
const int kWait = ScaledMs(30000);

// The main program's window on a thread of its own, so that it answers while the test waits
// for the web server.
class MainWindow {
 public:
  // Creates the window and runs its message loop on the new thread, and returns once the window
  // exists, so that Hwnd() can be used straight away. The thread holds a reference to the local
  // `made`, which works because the constructor cannot end before the thread has set it for the
  // last time.
  MainWindow() {
    std::atomic<bool> made{false};
    m_thread = std::thread([this, &made] {
      m_hwnd = platform::CreateWindow("TamrelTestMain", "Tamrel test",
                                      [this](HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
                                        // Taken only when the low byte of wParam is 1; lParam then
                                        // carries the capture program's window. SetUp waits for
                                        // this before it starts the web server.
                                        if (m == WM_TAMREL_IDENTIFY && (w & 255) == 1) capture = static_cast<HWND>(l);
                                        if (m == WM_TAMREL_GET_PARAM && w == kParamCaptureWindow) {
                                          // Answers 0 for another device, and for device 12 until
                                          // the capture program has identified itself. This is
                                          // what makes -dev+31 a device that does not exist.
                                          return l == kScreenDevice ? static_cast<platform::LRESULT>(capture.load()) : 0;
                                        }
                                        if (m == WM_TAMREL_ADDUSER && l == static_cast<platform::LPARAM>(kLoopbackTag)) ++added;
                                        if (m == WM_TAMREL_DELUSER && l == static_cast<platform::LPARAM>(kLoopbackTag)) ++removed;
                                        return 0;
                                      });
      m_threadId = platform::GetCurrentThreadId();
      // Set after m_hwnd and m_threadId: those are plain members, and this atomic store is what
      // makes their values visible to the constructing thread.
      made = true;
      platform::MSG msg;
      while (platform::GetMessage(&msg, 0, 0, 0) > 0) platform::DispatchMessage(&msg);
      platform::DestroyWindow(m_hwnd);
    });
    while (!made) std::this_thread::yield();
  }
  ~MainWindow() {
    // WM_QUIT makes GetMessage return 0, which ends the loop. The join then waits until the window
    // is destroyed, so no message can reach the counters after this object is gone.
    platform::PostThreadMessage(m_threadId, platform::WM_QUIT, 0, 0);
    m_thread.join();
  }
  HWND Hwnd() const { return m_hwnd; }

  // These three are atomic because the window's thread writes them while the test's thread polls
  // them. The window is 0 until the capture program has identified itself.
  std::atomic<HWND> capture{0};
  std::atomic<int> added{0};
  std::atomic<int> removed{0};

 private:
  std::thread m_thread;
  HWND m_hwnd = 0;
  DWORD m_threadId = 0;
};

// One HTTP answer as far as it was read: the head and the body bytes.
struct Answer {
  // Stays 0 when no complete head arrived, so a failed connection or a timeout shows up in any
  // check of the status.
  int status = 0;
  std::string head;
  std::string body;
  // Searches for the line break, the name and the colon together, so a name cannot match inside a
  // value or at the end of a longer name. The comparison is case-sensitive, and a header that is
  // not there gives an empty string.
  std::string Header(const std::string& name) const {
    const std::size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    // The 4 counts the CRLF before the name and the colon and space after it.
    const std::size_t start = at + 4 + name.size();
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

// A connection to the web server that reads as the test asks, so that a stream can be held.
class Viewer {
 public:
  // Sends the request and reads nothing yet. HTTP/1.0 without keep-alive lets the server mark the
  // end of its answer by closing, which is what Whole waits for. When the connect fails no request
  // goes out, and the answer later has status 0.
  Viewer(int port, const std::string& path) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    (void)!::write(m_fd, request.data(), request.size());
  }
  ~Viewer() { Close(); }
  void Close() {
    // With m_fd at -1 a second call does nothing, so the destructor can follow an explicit Close.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  // Bytes that arrived and wait unread in this viewer's socket.
  int Unread() const {
    int bytes = 0;
    // FIONREAD counts the bytes without consuming them, so a test can watch the kernel's buffer
    // fill up while the viewer reads nothing. A closed viewer gives -1.
    return m_fd >= 0 && ::ioctl(m_fd, FIONREAD, &bytes) == 0 ? bytes : -1;
  }
  // Reads until `done` holds for what came, the server closes, or the time is up.
  bool ReadUntil(const std::function<bool(const std::string&)>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // `done` is asked before the first read and sees everything received since the connection
    // opened, so data that is already here can satisfy it without waiting.
    while (!done(m_data)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0 || m_fd < 0) return false;
      pollfd p{m_fd, POLLIN, 0};
      // A timeout or an interrupted poll goes round again. The time left is worked out anew from
      // the fixed end, so retries do not lengthen the wait.
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
      // The server closed or the read failed. No more will come, so what has arrived decides the
      // result.
      if (n <= 0) return done(m_data);
      m_data.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  Answer Whole(int timeoutMs) {
    // This condition never holds, so the read goes on until the server closes or the time is up.
    // The result is dropped: an answer cut short by the timeout is split like a complete one.
    ReadUntil([](const std::string&) { return false; }, timeoutMs);
    return Split();
  }
  Answer Split() const {
    Answer a;
    const std::size_t end = m_data.find("\r\n\r\n");
    // Without the blank line the head is incomplete, and the caller gets an empty answer with
    // status 0.
    if (end == std::string::npos) return a;
    // Keeps the CRLF of the last header line, so that Header finds an end for that one too.
    a.head = m_data.substr(0, end + 2);
    a.body = m_data.substr(end + 4);
    // The %*s skips the version: "HTTP/1.1 200 OK" gives 200.
    std::sscanf(a.head.c_str(), "HTTP/%*s %d", &a.status);
    return a;
  }
  // The JPEG parts of a server-push stream read so far.
  std::vector<std::string> Parts() const {
    std::vector<std::string> parts;
    const std::string body = Split().body;
    for (std::size_t at = 0; (at = body.find("Content-Length: ", at)) != std::string::npos;) {
      // 16 is the length of "Content-Length: ", so the number starts right behind it.
      const std::size_t length = std::strtoul(body.c_str() + at + 16, nullptr, 10);
      const std::size_t start = body.find("\r\n\r\n", at);
      // A part that is still arriving is left out. Nothing is remembered between calls: the next
      // one parses from the start again and includes the part once all its bytes are here.
      if (start == std::string::npos || start + 4 + length > body.size()) break;
      parts.push_back(body.substr(start + 4, length));
      // Jumps over the picture's bytes, so that JPEG data which happens to contain the header's
      // text is not taken for another part.
      at = start + 4 + length;
    }
    return parts;
  }

 private:
  int m_fd = -1;
  std::string m_data;
};

// A decoded picture as RGB rows without padding, whichever format it came from, so that the same
// checks serve JPEG and GIF. A width of 0 means that nothing was decoded.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  // The point is not checked against the size, so callers compare the width first. In a picture
  // 320 wide, (1, 2) starts at byte (2 * 320 + 1) * 3 = 1923.
  std::array<int, 3> At(int x, int y) const {
    const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
  }
};

Picture DecodeJpeg(const std::string& bytes) {
  Picture picture;
  platform::Image image;
  // A one-channel JPEG also ends here with an empty picture, which is why the black-and-white test
  // decodes its answer itself.
  if (DecodeJpegToImage(bytes.data(), bytes.size(), &image, 0, 0) == 0 || image.Channels() != 3) return picture;
  picture.width = image.Width();
  picture.height = image.Height();
  for (int y = 0; y < picture.height; ++y) picture.rgb.insert(picture.rgb.end(), image.Row(y), image.Row(y) + 3 * picture.width);
  return picture;
}

// Input callback for giflib that reads from memory. UserData points to a pair of the string and
// the offset reached; each call copies at most `length` bytes and moves the offset on. At the end
// of the data it returns fewer bytes than asked, which giflib reports as a read error.
int ReadGifBytes(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<std::pair<const std::string*, std::size_t>*>(gif->UserData);
  const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(length), source->first->size() - source->second));
  std::memcpy(out, source->first->data() + source->second, static_cast<std::size_t>(n));
  source->second += static_cast<std::size_t>(n);
  return n;
}

Picture DecodeGif(const std::string& bytes) {
  Picture picture;
  std::pair<const std::string*, std::size_t> source{&bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, ReadGifBytes, &error);
  if (!gif) return picture;
  // The whole file must decode and hold exactly one image; otherwise the picture stays empty and
  // the caller's size check fails.
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1) {
    picture.width = gif->SWidth;
    picture.height = gif->SHeight;
    // The file's global palette is used when there is one, else the image's own. RasterBits holds
    // one palette index per pixel.
    const ColorMapObject* map = gif->SColorMap ? gif->SColorMap : gif->SavedImages[0].ImageDesc.ColorMap;
    for (int i = 0; map && i < picture.width * picture.height; ++i) {
      const GifColorType c = map->Colors[gif->SavedImages[0].RasterBits[i]];
      picture.rgb.insert(picture.rgb.end(), {c.Red, c.Green, c.Blue});
    }
  }
  DGifCloseFile(gif, &error);
  return picture;
}

bool Near(std::array<int, 3> got, std::array<int, 3> want) {
  for (int i = 0; i < 3; ++i) {
    // 60 of 255 levels absorbs JPEG loss and a GIF's limited palette, yet keeps the painted
    // colours apart: red and yellow differ by 255 in green.
    if (std::abs(got[i] - want[i]) > 60) return false;
  }
  return true;
}

// The processes that run a program of this path.
int CountProcessesOf(const fs::path& program) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    // Entries of /proc that are not processes have no exe link, and a process may vanish during
    // the walk. Both set ec and are passed over.
    const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
    if (!ec && exe == program) ++count;
  }
  return count;
}

// The parent of a process; 0 when it is gone.
pid_t ParentOf(const fs::path& proc) {
  std::ifstream status(proc / "status");
  for (std::string line; std::getline(status, line);) {
    // The 5 skips the label "PPid:", and atoi skips the blank space after it.
    if (line.rfind("PPid:", 0) == 0) return std::atoi(line.c_str() + 5);
  }
  return 0;
}

// The processes below `parent` (its children and theirs) that run `program`: this test's relay,
// which runs under the keeper tws forks beside the server, not another test's.
std::vector<pid_t> ChildrenRunning(pid_t parent, const fs::path& program) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    if (fs::read_symlink(entry.path() / "exe", ec) != program || ec) continue;
    const pid_t up = ParentOf(entry.path());
    // Looks two levels up and no further: a direct child, or a child of a child, as the relay is
    // below the keeper. For a process that has just gone `up` is 0, and it is not counted.
    if (up == parent || (up > 0 && ParentOf("/proc/" + std::to_string(up)) == parent)) {
      found.push_back(std::atoi(entry.path().filename().c_str()));
    }
  }
  return found;
}

// Runs the whole chain anew for each test: a painted X screen, the registry settings, the shared
// table and limit, the capture program, and the web server with its relay. Tests judge a viewer
// from three sides: the answer it gets, the ADDUSER and DELUSER counts in m_main, and the slots
// used in m_table.
class FrameProgramsPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/sbin/apache2")) GTEST_SKIP() << "apache2-bin is not installed";
    ASSERT_TRUE(m_x.Start(1024, 768, 24)) << m_x.Error();
    ASSERT_TRUE(m_painter.Open());
    m_painter.Fill(0, 0, 1024, 768, 0x000000);
    // Four rectangles of 320 x 240 meet at (420, 290) and tile the area the source captures.
    // Halved, each fills a 160 x 120 quarter of the picture, with the centre of the red one at
    // (80, 60).
    m_painter.Fill(100, 50, 320, 240, 0xFF0000);
    m_painter.Fill(420, 50, 320, 240, 0x00FF00);
    m_painter.Fill(100, 290, 320, 240, 0x0000FF);
    m_painter.Fill(420, 290, 320, 240, 0xFFFFFF);
    m_painter.Sync();

    m_install = tamrel::testing::InstallDir();
    // Started as root, the server serves as another account, which must reach the test's folders.
    if (::geteuid() == 0) ::chmod(tamrel::testing::TempRoot().c_str(), 0755);
    ASSERT_TRUE(WriteProductStringCreate(kProductKey.c_str(), "Installed Dir", m_install.c_str()));
    ASSERT_TRUE(WriteProductStringCreate(kProductKey.c_str(), "Debug Dir", fs::canonical(tamrel::testing::BinaryDir()).c_str()));
    ASSERT_TRUE(SetProductKey(kProductKey.c_str()));
    // The 640 x 480 area at (100, 50), halved: red, green, blue and white quarters.
    mediasourcetest::SaveScreenMediaSource(kProductKey, "100 50 640 480 320 240 1");

    m_table.Init(CConnectionTable::kCreator, 200, 128);
    // Fails when another connection table already runs on this machine, in which case the slot
    // counts would say nothing about this test's viewers.
    ASSERT_TRUE(m_table.HasView());
    ASSERT_TRUE(m_limit.Create(kScreenDevice, 1));
    // Room for five viewers unless a test sets its own limit; those about the busy picture set 1.
    ASSERT_TRUE(m_limit.SetValue(5));
    ASSERT_EQ(m_link.Open(m_main.Hwnd(), 0, 1, kServerLinkWindowClient, 0, true), kServerLinkOpened);

    const std::string vidcap = (tamrel::testing::BinaryDir() / "programs" / "tmvidcap").string();
    m_vidcap = tamrel::testing::SpawnProgram(platform::SplitCommandLine(BuildCaptureCommandLine(vidcap, 1, m_main.Hwnd())),
                                             {"QT_QPA_PLATFORM=offscreen"});
    // MainWindow answers 0 for the device until the capture program has reported its window, so a
    // page asked earlier would find no device.
    ASSERT_TRUE(WaitUntil([&] { return m_main.capture != 0; }, kWait));

    const fs::path cgi = m_install / "webcast/cgi";
    fs::create_directories(cgi);
    // Because the programs run as copies in this install folder, /proc shows this folder's path
    // for them, and CountProcessesOf does not count those of another test.
    for (const char* program : {"nph-still.exe", "nph-pict.exe"}) {
      fs::copy_file(tamrel::testing::BinaryDir() / "webcast/cgi" / program, cgi / program);
    }
    const HttpdConfPaths paths = HttpdConfPaths::FromInstallFolder(m_install.string());
    m_pidFile = paths.PidFile();
    m_port = WriteLoopbackHttpdConf(paths);
    ASSERT_NE(m_port, 0);
    m_tws = tamrel::testing::SpawnProgram({(tamrel::testing::BinaryDir() / "programs/tws").string(), "-f", paths.Configuration()});
    // The 400 comes from the frame program itself, so it proves that Apache is up and can start
    // it. A malformed query announces no viewer, so the counters still stand at 0 when the test
    // begins.
    ASSERT_TRUE(WaitUntil([&] { return tamrel::testing::HttpGet(m_port, "/cgi/nph-still.exe?-nothing").status == 400; }, kWait))
        << ErrorLog();
  }

  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp failed or skipped part-way, hence the check that
    // each program runs. The web server goes first, while the capture program and the shared
    // blocks its viewers use still exist.
    if (m_tws.Running()) {
      m_tws.Kill(SIGTERM);
      if (m_tws.Wait(kWait) == -1) m_tws.Kill(SIGKILL);
    }
    // The capture program is asked to quit through its window, which works only once it has
    // reported one. If it does not end in time, the next line kills it.
    if (m_vidcap.Running() && m_main.capture != 0) platform::PostMessage(m_main.capture, WM_TAMREL_QUIT, kQuitEverything, 0);
    if (m_vidcap.Running() && m_vidcap.Wait(kWait) == -1) m_vidcap.Kill(SIGKILL);
    m_link.Close();
  }

  std::string ErrorLog() const {
    const fs::path path = m_install / "logs/tmserver_error.log";
    return fs::exists(path) ? tamrel::testing::ReadFile(path) : std::string("(no error log)");
  }

  // Counts under the table's lock, so the number belongs to one moment. Slots are numbered from 1.
  // When the lock cannot be taken the result is -1, so that a check for 0 does not pass by
  // mistake.
  int UsedSlots() {
    int used = 0;
    if (!m_table.Lock()) return -1;
    for (int i = 1; i <= kConnectionLastSlot; ++i) {
      ConnectionSlot slot;
      if (m_table.ReadSlot(i, slot) && slot.used) ++used;
    }
    m_table.Unlock();
    return used;
  }

  // Asks the capture program how many clients it has. The stream test compares the number before
  // and after a viewer leaves instead of expecting a fixed value.
  int Clients() {
    platform::DWORD_PTR count = 0;
    platform::SendMessageTimeout(m_main.capture, WM_CAPTURE_CLIENT_COUNT, 0, 0, 0, 5000, &count);
    return static_cast<int>(count);
  }

  fs::path StillProgram() const { return m_install / "webcast/cgi/nph-still.exe"; }

  // The main program's share-out, as its scheduler makes it.
  int Rebalanced() {
    // The test stands in for the main program, so no scheduler shares out the budget here. A test
    // whose viewers need new grants has to call this repeatedly while it waits.
    m_table.Rebalance();
    return UsedSlots();
  }

  // A value of the screen input's node, as the Video Settings sheet stores it.
  void SetSourceValue(const char* name, DWORD value) {
    platform::HKEY key = nullptr;
    ASSERT_EQ(platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, (kProductKey + "\\MediaSource1\\Source0").c_str(), 0,
                                     platform::KEY_ALL_ACCESS, &key, nullptr),
              platform::ERROR_SUCCESS);
    platform::RegSetValue(key, name, platform::REG_DWORD, reinterpret_cast<const platform::BYTE*>(&value), sizeof value);
    platform::RegCloseKey(key);
  }

  // Made before SetUp starts anything when a test needs it: every program started while it lives
  // shares it.
  std::unique_ptr<platform::TestClock> m_clock;
  // C++ destroys members in reverse order: the two processes go first, then the limit, the table
  // and the link, and after those the window and the X server. Moving a member changes what is
  // still there when another one ends.
  tamrel::testing::XvfbServer m_x;
  vidcaptest::XPainter m_painter;
  fs::path m_install;
  MainWindow m_main;
  CServerLink m_link;
  CConnectionTable m_table;
  CViewerLimitBlock m_limit;
  tamrel::testing::Process m_vidcap;
  tamrel::testing::Process m_tws;
  std::string m_pidFile;
  int m_port = 0;
};

// The screen's four quarters as the camera's picture of 320 x 240 shows them.
void ExpectScreenPicture(const Picture& p, int width, int height) {
  // The size is asserted first, since At would read outside a smaller picture. The points are the
  // centres of the quarters, (80, 60) to (240, 180) for 320 x 240, well away from the edges where
  // scaling and JPEG mix the colours.
  ASSERT_EQ(p.width, width);
  ASSERT_EQ(p.height, height);
  EXPECT_TRUE(Near(p.At(width / 4, height / 4), {255, 0, 0}));
  EXPECT_TRUE(Near(p.At(3 * width / 4, height / 4), {0, 255, 0}));
  EXPECT_TRUE(Near(p.At(width / 4, 3 * height / 4), {0, 0, 255}));
  EXPECT_TRUE(Near(p.At(3 * width / 4, 3 * height / 4), {255, 255, 255}));
}

TEST_F(FrameProgramsPeer, EveryStillFormAnswersTheInputsPicture) {
  struct Case {
    const char* path;
    const char* type;
    int width;
    int height;
  };
  // The second query names no device and still gets the screen's picture. The words -imode, -palm,
  // -ppc and -brew change neither type nor size, while -gw and -gh set the size of the GIF.
  const Case cases[] = {
      {"/cgi/nph-still.exe?-dev+12+-vid+0", "image/jpeg", 320, 240},
      {"/cgi/nph-still.exe?-vid+0", "image/jpeg", 320, 240},
      {"/cgi/nph-still.exe?-dev+12+-vid+0+-imode", "image/jpeg", 320, 240},
      {"/cgi/nph-still.exe?-dev+12+-vid+0+-palm", "image/jpeg", 320, 240},
      {"/cgi/nph-still.exe?-dev+12+-vid+0+-ppc", "image/jpeg", 320, 240},
      {"/cgi/nph-still.exe?-dev+12+-vid+0+-brew", "image/jpeg", 320, 240},
      {"/cgi/nph-pict.exe?-gw+80+-gh+60+-dev+12+-vid+0+-wap+11", "image/gif", 80, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Viewer viewer(m_port, c.path);
    const Answer answer = viewer.Whole(kWait);
    ASSERT_EQ(answer.status, 200) << ErrorLog();
    EXPECT_EQ(answer.Header("Content-Type"), c.type);
    EXPECT_NE(answer.Header("Cache-Control").find("no-cache"), std::string::npos);
    // Equal lengths show that the answer came whole and was not cut off by the timeout in Whole.
    EXPECT_EQ(answer.Header("Content-Length"), std::to_string(answer.body.size()));
    ExpectScreenPicture(std::string(c.type) == "image/gif" ? DecodeGif(answer.body) : DecodeJpeg(answer.body), c.width,
                        c.height);
  }
  // Each viewer left again: none of them is still registered or holds a slot.
  EXPECT_TRUE(WaitUntil([&] { return m_main.added == 7 && m_main.removed == m_main.added; }, kWait));
  // Seven cases make seven viewers: a single picture also announces its viewer and takes it back.
  EXPECT_EQ(m_main.added, 7);
  EXPECT_EQ(UsedSlots(), 0);
}

TEST_F(FrameProgramsPeer, NoDeviceNoInputAndBadQueriesAnswerAtOnce) {
  struct Case {
    const char* path;
    int status;
    const char* type;
    int width;
  };
  // The first three queries are well-formed but ask for something that is not there: they get 200
  // and a picture, 240 wide or as wide as -gw says. The other four are malformed and get 400 with
  // plain text.
  const Case cases[] = {
      {"/cgi/nph-still.exe?-dev+31+-vid+0", 200, "image/jpeg", 240},   // no such device
      {"/cgi/nph-still.exe?-dev+12+-vid+4", 200, "image/jpeg", 240},   // no such input
      {"/cgi/nph-pict.exe?-gw+40+-gh+30+-dev+31+-vid+0+-wap+11", 200, "image/gif", 40},
      {"/cgi/nph-still.exe?-dev+12", 400, "text/plain", 0},
      {"/cgi/nph-still.exe?-dev+12+-vid+0+-loud", 400, "text/plain", 0},
      {"/cgi/nph-pict.exe?-dev+12+-vid+0", 400, "text/plain", 0},
      {"/cgi/nph-still.exe", 400, "text/plain", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    Viewer viewer(m_port, c.path);
    const Answer answer = viewer.Whole(kWait);
    // Without this limit an answer could take almost the whole of kWait and still pass.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ScaledMs(10000)));
    ASSERT_EQ(answer.status, c.status) << ErrorLog();
    EXPECT_EQ(answer.Header("Content-Type"), c.type);
    // Width 0 marks the text answers, which have no picture to decode.
    if (c.width == 0) continue;
    const Picture picture = std::string(c.type) == "image/gif" ? DecodeGif(answer.body) : DecodeJpeg(answer.body);
    EXPECT_EQ(picture.width, c.width);
    // The picture is 4:3 in both sizes: 240 x 180 and 40 x 30.
    EXPECT_EQ(picture.height, c.width * 3 / 4);
  }
}

TEST_F(FrameProgramsPeer, AStreamIsAViewerUntilItLeavesAndTheLimitMakesTheNextBusy) {
  ASSERT_TRUE(m_limit.SetValue(1));
  // The words -device and -video ask for a stream that lasts until the viewer leaves, where -dev
  // and -vid ask for one picture. The pointer lets the test end the connection in the middle by
  // resetting it.
  auto stream = std::make_unique<Viewer>(m_port, "/cgi/nph-still.exe?-device+12+-video+0");
  // Two parts prove that the stream goes on after its first picture.
  ASSERT_TRUE(stream->ReadUntil([&](const std::string&) { return stream->Parts().size() >= 2; }, kWait)) << ErrorLog();
  const Answer head = stream->Split();
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("Content-Type"), "multipart/x-mixed-replace;boundary=tamrelframe");
  ExpectScreenPicture(DecodeJpeg(stream->Parts()[0]), 320, 240);
  // The watching viewer is registered under its address and holds one slot of the device.
  EXPECT_EQ(m_main.added, 1);
  EXPECT_EQ(UsedSlots(), 1);
  // Taken while the stream is being watched, so that the number can be compared once it has left.
  const int clients = Clients();

  // The next viewer finds the input full: the busy picture, red letters across the middle.
  {
    Viewer second(m_port, "/cgi/nph-still.exe?-dev+12+-vid+0");
    const Picture busy = DecodeJpeg(second.Whole(kWait).body);
    ASSERT_EQ(busy.width, 240);
    int red = 0;
    // Row 80 crosses the lettering. More than 20 of its 240 pixels near the letters' red tell the
    // busy picture from another of the same width.
    for (int x = 0; x < busy.width; ++x) red += Near(busy.At(x, 80), {200, 0, 0}) ? 1 : 0;
    EXPECT_GT(red, 20);
  }
  // A viewer that is turned away is not announced to the main program, so the count stays where
  // the stream left it.
  EXPECT_EQ(m_main.added, 1);

  // The screen changes and the stream shows it.
  m_painter.Fill(100, 50, 320, 240, 0xFFFF00);
  m_painter.Sync();
  ASSERT_TRUE(stream->ReadUntil(
      [&](const std::string&) {
        // Pictures sent before the change still show red, so the newest part is examined after
        // each read until yellow appears. An empty list gives an empty picture, which fails the
        // width test before At is called.
        const auto parts = stream->Parts();
        const Picture last = parts.empty() ? Picture{} : DecodeJpeg(parts.back());
        return last.width == 320 && Near(last.At(80, 60), {255, 255, 0});
      },
      kWait));

  // The viewer leaves: it is gone from the capture program and the table at once.
  stream.reset();
  // Closing the socket is the only sign the viewer gives; the slot and the registration must both
  // go without any further request.
  EXPECT_TRUE(WaitUntil([&] { return m_main.removed == 1 && UsedSlots() == 0; }, kWait));
  // The refused viewer added no client, so the difference is the stream alone.
  EXPECT_EQ(Clients(), clients - 1);
  // The place is free again.
  Viewer third(m_port, "/cgi/nph-still.exe?-dev+12+-vid+0");
  const Picture again = DecodeJpeg(third.Whole(kWait).body);
  ASSERT_EQ(again.width, 320);
  EXPECT_TRUE(Near(again.At(80, 60), {255, 255, 0}));
}

TEST_F(FrameProgramsPeer, AKilledFrameProgramLeavesNothing) {
  Viewer stream(m_port, "/cgi/nph-still.exe?-device+12+-video+0");
  ASSERT_TRUE(stream.ReadUntil([&](const std::string&) { return stream.Parts().size() >= 1; }, kWait)) << ErrorLog();
  ASSERT_EQ(UsedSlots(), 1);
  // Exactly one process runs, so the loop below ends this stream's program and nothing else.
  ASSERT_EQ(CountProcessesOf(StillProgram()), 1);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    // SIGKILL leaves the program no chance to tidy up, so the freed slot and the DELUSER expected
    // below must come from another process.
    if (fs::read_symlink(entry.path() / "exe", ec) == StillProgram()) ::kill(std::atoi(entry.path().filename().c_str()), SIGKILL);
  }
  EXPECT_TRUE(WaitUntil([&] { return m_main.removed == 1 && UsedSlots() == 0 && CountProcessesOf(StillProgram()) == 0; }, kWait));
}

TEST_F(FrameProgramsPeer, AThousandMalformedQueriesLeaveNothingBehind) {
  // Four viewers at a time, as a browser would ask.
  std::atomic<int> answered{0};
  std::vector<std::thread> viewers;
  for (int t = 0; t < 4; ++t) {
    viewers.emplace_back([this, t, &answered] {
      // Fixed seeds, 67 to 70, repeat the same queries on every run while the four threads still
      // send different ones.
      std::mt19937 random(67 + t);
      // Mostly characters that real options are made of, with separators, a space and a DEL among
      // them, so that the queries come close to valid ones.
      const std::string alphabet = "-+%0123456789abcdefvidwapgh=&?/ \x7f";
      for (int i = 0; i < 250; ++i) {
        std::string escaped;
        const int length = static_cast<int>(random() % 24);
        for (int j = 0; j < length; ++j) {
          const unsigned char c = static_cast<unsigned char>(alphabet[random() % alphabet.size()]);
          // Keep the request line well-formed, so that each reaches the program.
          if (c <= ' ' || c >= 0x7f || c == '?' || c == '#') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            escaped += hex;
          } else {
            escaped += static_cast<char>(c);
          }
        }
        // Made malformed for certain: an unknown word first.
        const std::string path = (i % 2 ? "/cgi/nph-pict.exe?-x+" : "/cgi/nph-still.exe?-x+") + escaped;
        if (tamrel::testing::HttpGet(m_port, path).status == 400) ++answered;
      }
    });
  }
  for (auto& viewer : viewers) viewer.join();
  // Four threads with 250 queries each; a single answer other than 400 makes the sum fall short.
  EXPECT_EQ(answered, 1000);
  // The answer can arrive a moment before its process ends, so this waits instead of looking once.
  EXPECT_TRUE(WaitUntil([&] { return CountProcessesOf(StillProgram()) == 0; }, kWait));
  EXPECT_EQ(CountProcessesOf(m_install / "webcast/cgi/nph-pict.exe"), 0);
  EXPECT_EQ(UsedSlots(), 0);
  EXPECT_EQ(m_main.added, 0);
}

// The busy picture: red letters across its middle.
bool IsBusyPicture(const std::string& jpeg) {
  const Picture busy = DecodeJpeg(jpeg);
  // The no-picture image is 240 wide as well, so the width rules out the camera's picture and the
  // red count decides between the other two.
  if (busy.width != 240) return false;
  int red = 0;
  for (int x = 0; x < busy.width; ++x) red += Near(busy.At(x, 80), {200, 0, 0}) ? 1 : 0;
  return red > 20;
}

TEST_F(FrameProgramsPeer, AViewerWhoseConnectionTakesNothingForTenSecondsIsDropped) {
  // A large budget and a picture every 66 ms fill the viewer's receive buffer quickly, so that the
  // silent time starts soon after the reading stops.
  ASSERT_TRUE(m_table.SetBudget(100000));
  SetSourceValue("Period", 66);
  ASSERT_TRUE(m_limit.SetValue(1));
  auto stream = std::make_unique<Viewer>(m_port, "/cgi/nph-still.exe?-device+12+-video+0");
  // Rebalanced is called here for its effect: each round shares out the raised budget, so that the
  // stream is granted more than its first share. Its result is below 0 only when the table could
  // not be locked.
  ASSERT_TRUE(stream->ReadUntil([&](const std::string&) { return Rebalanced() >= 0 && stream->Parts().size() >= 5; }, kWait))
      << ErrorLog();
  // The viewer stops reading but keeps its connection, as a sleeping laptop does. Its kernel
  // takes bytes for it until its receive buffer is full; from then on the connection takes
  // nothing.
  auto lastTaken = std::chrono::steady_clock::now();
  int unread = stream->Unread();
  ASSERT_TRUE(WaitUntil(
      [&] {
        const int now = stream->Unread();
        // A changed count means that the connection took bytes again. Restarting the time here
        // makes `took` run from the last byte taken and not from the moment the viewer stopped
        // reading.
        if (now != unread) lastTaken = std::chrono::steady_clock::now();
        unread = now;
        return Rebalanced() == 0 && m_main.removed == 1;
      },
      ScaledMs(40000)));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lastTaken).count();
  std::printf("the silent viewer's slot was freed %lld ms after its connection took its last byte (%d bytes unread)\n",
              static_cast<long long>(took), unread);
  // The ten seconds are allowed one second less and two more, as both ends are seen by polling.
  // Only the upper bound is scaled: a slow machine can make the drop late, but not early.
  EXPECT_GE(took, 9000);
  EXPECT_LE(took, ScaledMs(12000));
  // The place is free for the next viewer.
  Viewer next(m_port, "/cgi/nph-still.exe?-dev+12+-vid+0");
  ExpectScreenPicture(DecodeJpeg(next.Whole(kWait).body), 320, 240);
}

TEST_F(FrameProgramsPeer, AStreamToldBusyGetsTheCameraOnceAPlaceFrees) {
  ASSERT_TRUE(m_limit.SetValue(1));
  auto first = std::make_unique<Viewer>(m_port, "/cgi/nph-still.exe?-device+12+-video+0");
  ASSERT_TRUE(first->ReadUntil([&](const std::string&) { return first->Parts().size() >= 1; }, kWait)) << ErrorLog();
  Viewer second(m_port, "/cgi/nph-still.exe?-device+12+-video+0");
  // Busy, and busy again a few seconds on: the stream stays open meanwhile.
  ASSERT_TRUE(second.ReadUntil([&](const std::string&) { return second.Parts().size() >= 2; }, kWait));
  // Every part so far is checked, so a camera picture slipped in between two busy ones would be
  // noticed.
  for (const std::string& part : second.Parts()) EXPECT_TRUE(IsBusyPicture(part));
  EXPECT_EQ(m_main.added, 1);
  first.reset();
  // The waiting stream must change over on the same connection, without a new request. The width
  // tells the two apart: 240 for the busy picture, 320 for the camera's.
  ASSERT_TRUE(second.ReadUntil(
      [&](const std::string&) {
        const auto parts = second.Parts();
        return !parts.empty() && DecodeJpeg(parts.back()).width == 320;
      },
      ScaledMs(10000)));
  ExpectScreenPicture(DecodeJpeg(second.Parts().back()), 320, 240);
  // The second stream is announced only when it gets its place, which brings the count from 1 to
  // 2.
  EXPECT_EQ(m_main.added, 2);
}

TEST_F(FrameProgramsPeer, WithEveryTableSlotTakenAViewerIsBusyNotUnpaced) {
  // Viewers of another device hold every slot.
  {
    CConnectionTable other;
    // Opens the table that m_table created, so the registrations below fill the slots that the
    // relay's viewers would need.
    ASSERT_TRUE(other.Open(0, 0, false));
    for (int port = 1; port <= kConnectionLastSlot; ++port) ASSERT_TRUE(other.Register(99, static_cast<platform::WORD>(port)));
    // One more registration has to be refused, which proves that the table is full and not merely
    // long.
    EXPECT_FALSE(other.Register(99, 500));
  }
  // The slots stay taken although the object that registered them is gone by now.
  ASSERT_EQ(UsedSlots(), kConnectionLastSlot);
  Viewer still(m_port, "/cgi/nph-still.exe?-dev+12+-vid+0");
  EXPECT_TRUE(IsBusyPicture(still.Whole(kWait).body));
  Viewer stream(m_port, "/cgi/nph-still.exe?-device+12+-video+0");
  ASSERT_TRUE(stream.ReadUntil([&](const std::string&) { return stream.Parts().size() >= 1; }, kWait));
  EXPECT_TRUE(IsBusyPicture(stream.Parts().front()));
  // A viewer that finds no slot is turned away before the main program hears of it, although the
  // device's own limit of five still has room.
  EXPECT_EQ(m_main.added, 0);
  // One slot frees: the waiting stream takes it and gets the camera.
  ASSERT_TRUE(m_table.Lock());
  // Overwriting the slot with an empty one frees it. Which one is chosen does not matter, as
  // device 99 holds them all.
  ASSERT_TRUE(m_table.WriteSlot(7, ConnectionSlot{}));
  m_table.Unlock();
  // The wait above already saw a part, so back() has one to return.
  ASSERT_TRUE(stream.ReadUntil([&](const std::string&) { return DecodeJpeg(stream.Parts().back()).width == 320; }, ScaledMs(10000)));
  EXPECT_EQ(m_main.added, 1);
}

TEST_F(FrameProgramsPeer, TheSourcesBlackAndWhiteSettingSendsGreyPictures) {
  // Set before the viewer connects, so that its one picture is already made with it.
  SetSourceValue("Output BW", 1);
  Viewer still(m_port, "/cgi/nph-still.exe?-dev+12+-vid+0");
  const Answer answer = still.Whole(kWait);
  platform::Image image;
  ASSERT_NE(DecodeJpegToImage(answer.body.data(), answer.body.size(), &image, 0, 0), 0u);
  // One channel means that the JPEG itself is grey, not a colour picture whose channels happen to
  // be equal.
  EXPECT_EQ(image.Channels(), 1);
  EXPECT_EQ(image.Width(), 320);
}

TEST_F(FrameProgramsPeer, MaxViewingTimeEndsTheStream) {
  // The value counts minutes: with 1 the stream has to end between 59 and 75 seconds.
  SetSourceValue("Max Viewing Time", 1);
  const auto start = std::chrono::steady_clock::now();
  Viewer stream(m_port, "/cgi/nph-still.exe?-device+12+-video+0");
  // Returns when the server ends the stream. The limit is longer than the longest time accepted
  // below, so a stream that does not end fails that check and does not hang the test.
  stream.Whole(ScaledMs(120000));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 59000);
  EXPECT_LE(took, ScaledMs(75000));
  // Shows that pictures really flowed during the minute, and that the connection was not just held
  // open.
  EXPECT_GE(stream.Parts().size(), 10u);
  EXPECT_TRUE(WaitUntil([&] { return UsedSlots() == 0 && m_main.removed == 1; }, kWait));
}

TEST_F(FrameProgramsPeer, AViewerWhoseSourceStopsBeingWebcastGetsTheNoPictureImage) {
  Viewer stream(m_port, "/cgi/nph-still.exe?-device+12+-video+0");
  ASSERT_TRUE(stream.ReadUntil([&](const std::string&) { return stream.Parts().size() >= 1; }, kWait)) << ErrorLog();
  ExpectScreenPicture(DecodeJpeg(stream.Parts().front()), 320, 240);
  // Webcasting stops: the capture program drops the source's viewers.
  platform::DWORD_PTR reply = 0;
  ASSERT_TRUE(platform::SendMessageTimeout(m_main.capture, WM_TAMREL_ENABLE, 0, 0, 0, 5000, &reply));
  // Reads on until the server closes, so that the last part is the final picture the viewer was
  // sent.
  stream.Whole(ScaledMs(10000));
  const Picture last = DecodeJpeg(stream.Parts().back());
  // The width rules out the camera's 320, and the missing red letters rule out the busy picture,
  // which leaves the no-picture image.
  EXPECT_EQ(last.width, 240);
  EXPECT_FALSE(IsBusyPicture(stream.Parts().back()));
  EXPECT_TRUE(WaitUntil([&] { return UsedSlots() == 0 && m_main.removed == 1; }, kWait));
}

// Processor time (ticks) a process has taken so far.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program's name stands in brackets and may itself contain spaces or brackets, so fields are
  // counted from the last closing bracket. Two characters further on starts field 3, the process
  // state.
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    // Field 14 is the time spent in user mode and field 15 the time in the kernel, both in clock
    // ticks.
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

TEST_F(FrameProgramsPeer, TheRelayEncodesEachFrameOnceForAllItsViewers) {
  // The area is now sent unscaled, with four times the pixels of the fixture's picture, so
  // encoding weighs more in the processor time being measured.
  mediasourcetest::SaveScreenMediaSource(kProductKey, "100 50 640 480 640 480 1");
  SetSourceValue("Period", 66);
  // The limit and the budget must not hold ten viewers back, or fewer pictures would arrive for
  // reasons that have nothing to do with encoding.
  ASSERT_TRUE(m_limit.SetValue(20));
  ASSERT_TRUE(m_table.SetBudget(1000000));
  const fs::path relayProgram = fs::canonical(tamrel::testing::BinaryDir() / "programs/tmframes");
  const std::vector<pid_t> relays = ChildrenRunning(m_tws.Pid(), relayProgram);
  ASSERT_EQ(relays.size(), 1u);
  // The relay's processor time and the pictures its viewers got over five seconds of watching.
  auto watch = [&](int count, int& pictures) {
    std::vector<std::unique_ptr<Viewer>> viewers;
    for (int i = 0; i < count; ++i) viewers.push_back(std::make_unique<Viewer>(m_port, "/cgi/nph-still.exe?-device+12+-video+0"));
    // The first three seconds do not count: the viewers connect and the repeated share-outs give
    // them their grants.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(3000));
    while (std::chrono::steady_clock::now() < settled) {
      Rebalanced();
      // The condition never holds, so each viewer is drained for 5 ms in turn. One left unread for
      // long would fill its buffer and look to the relay like a viewer that takes nothing.
      for (auto& v : viewers) v->ReadUntil([](const std::string&) { return false; }, 5);
    }
    std::vector<std::size_t> before;
    // The parts received while settling are subtracted later, so that the pictures cover the same
    // five seconds as the processor time.
    for (auto& v : viewers) before.push_back(v->Parts().size());
    const long start = CpuTicks(relays.front());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      Rebalanced();
      for (auto& v : viewers) v->ReadUntil([](const std::string&) { return false; }, 5);
    }
    const long ticks = CpuTicks(relays.front()) - start;
    pictures = 0;
    for (std::size_t i = 0; i < viewers.size(); ++i) pictures += static_cast<int>(viewers[i]->Parts().size() - before[i]);
    viewers.clear();
    // The next call must start with an empty table, or viewers of this round would add to its
    // work.
    EXPECT_TRUE(WaitUntil([&] { return UsedSlots() == 0; }, kWait));
    return ticks;
  };
  int one = 0, ten = 0;
  const long alone = watch(1, one);
  const long together = watch(10, ten);
  std::printf("relay: %ld ticks for %d pictures to one viewer, %ld ticks for %d pictures to ten\n", alone, one, together, ten);
  // Every viewer at the camera's rate...
  EXPECT_GE(one, 5 * 10);
  // Ten viewers for five seconds at ten pictures a second or more. A period of 66 ms gives about
  // 15 a second, so up to a third may be missing on a slow machine.
  EXPECT_GE(ten, 10 * 5 * 10);
  // ...for much less than ten times the work: the frames are encoded once.
  EXPECT_LT(together, 3 * alone + 10);
}

// The relay is the suite's side: when it is killed, nobody frees its viewers' slots, and the
// main program's rebalance frees each once it has been silent for 60 s.
class FrameProgramsPeerOnTestClock : public FrameProgramsPeer {
 protected:
  void SetUp() override {
    m_clock = std::make_unique<platform::TestClock>(100000);
    FrameProgramsPeer::SetUp();
  }
};

TEST_F(FrameProgramsPeerOnTestClock, AKilledRelaysSlotsExpireAfterSixtySilentSeconds) {
  Viewer stream(m_port, "/cgi/nph-still.exe?-device+12+-video+0");
  ASSERT_TRUE(stream.ReadUntil([&](const std::string&) { return stream.Parts().size() >= 1; }, kWait)) << ErrorLog();
  ASSERT_EQ(UsedSlots(), 1);
  const fs::path relay = fs::canonical(tamrel::testing::BinaryDir() / "programs/tmframes");
  const std::vector<pid_t> relays = ChildrenRunning(m_tws.Pid(), relay);
  // One relay serves all viewers of this server, so killing it takes away everything that would
  // free the slot in the ordinary way.
  ASSERT_EQ(relays.size(), 1u);
  ::kill(relays.front(), SIGKILL);
  // The frame program sees its relay gone and ends the stream.
  stream.Whole(kWait);
  EXPECT_TRUE(WaitUntil([&] { return CountProcessesOf(StillProgram()) == 0; }, kWait));
  // After 59 silent seconds the slot must survive a rebalance; 2 more make 61, past the limit of
  // 60. Expiry happens inside Rebalance, so it has to be called after each step of the clock.
  m_clock->Advance(59000);
  ASSERT_TRUE(m_table.Rebalance());
  EXPECT_EQ(UsedSlots(), 1);
  m_clock->Advance(2000);
  ASSERT_TRUE(m_table.Rebalance());
  EXPECT_EQ(UsedSlots(), 0);
}

}  // namespace
