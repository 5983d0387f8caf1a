/*
 * Checks the two page programs in two ways. Answer calls their work inside the test process with
 * an output file, which makes a long table of queries cheap; RunCgi starts the copied programs as
 * a web server would and checks headers, body, exit code and pace. The fixture builds an install
 * folder with one good clip and a link to a clip outside it. The last tests cover a viewer who
 * closes the connection and a program that lies in the wrong place.
 */
#include "frameprograms/pages/PagePrograms.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "CgiRun.h"
#include "PagesFixture.h"
#include "publishing/VideoMail.h"

namespace {

using pagestest::CgiOutput;
using pagestest::EventLogBytes;
using pagestest::Install;
using pagestest::PushParts;
using pagestest::RunCgi;
namespace fs = std::filesystem;

// The size of a JPEG as libjpeg-turbo decodes it; 0 x 0 when it does not.
std::pair<int, int> JpegSize(const std::string& jpeg) {
  tjhandle tj = tjInitDecompress();
  int width = 0, height = 0, sampling = 0, colours = 0;
  const bool ok = tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg.data()),
                                      static_cast<unsigned long>(jpeg.size()), &width, &height, &sampling, &colours) == 0;
  // Three bytes a pixel for TJPF_RGB. The buffer stays empty when the header cannot be read, and
  // the && below then skips the decoding.
  std::vector<unsigned char> pixels(ok ? static_cast<std::size_t>(width) * height * 3 : 0);
  // Decoding the pixels also catches a picture whose header is good but whose data is not. The
  // pitch of 0 means rows without padding.
  const bool decoded = ok && tjDecompress2(tj, reinterpret_cast<const unsigned char*>(jpeg.data()),
                                           static_cast<unsigned long>(jpeg.size()), pixels.data(), width, 0, height,
                                           TJPF_RGB, 0) == 0;
  tjDestroy(tj);
  return decoded ? std::pair(width, height) : std::pair(0, 0);
}

// Gives each test a fresh install folder with the programs in its cgi folder, the clip door.tmc of
// three 64 x 48 frames in 300 ms, and a link in the clips folder that leads to a clip outside.
class PageProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The programs are copied in because they work out the install folder from where they
    // themselves lie.
    for (const char* name : {"nph-mlog.exe", "nph-reel.exe"}) {
      fs::copy_file(tamrel::testing::BinaryDir() / "webcast/cgi" / name, m_install.cgi / name);
    }
    m_install.AddClip("door.tmc", Install::Clip("Front door", 300, 3, 64, 48));
    const fs::path outside = tamrel::testing::MakeTempDir("outside");
    tamrel::testing::WriteFile(outside / "secret.tmc", Install::Clip("Secret", 300, 1));
    fs::create_symlink(outside / "secret.tmc", m_install.clips / "link out.tmc");
    m_outside = outside / "secret.tmc";
  }

  std::string Program(const char* name) const { return (m_install.cgi / name).string(); }

  // The answer of the program's work for a query, in this process, with waits that do not wait.
  CgiOutput Answer(const std::string& query, bool motionLogs = false) {
    // A file rather than a pipe: the answer is written and read by the same thread, and a stream
    // larger than a pipe's buffer would block with nobody reading.
    const fs::path file = tamrel::testing::MakeTempDir("answer") / "out";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    const std::string root = m_install.root.string();
    if (motionLogs) {
      framepages::AnswerMotionLogQuery(query, root, fd);
    } else {
      framepages::AnswerClipQuery(query, root, fd, [](framepages::ClipClock::time_point) {});
    }
    ::close(fd);
    CgiOutput out;
    out.text = tamrel::testing::ReadFile(file);
    const std::size_t end = out.text.find("\r\n\r\n");
    out.head = out.text.substr(0, end + 2);
    out.body = out.text.substr(end + 4);
    // "HTTP/1.1 " is nine characters long, so the status number starts at offset 9.
    out.status = std::atoi(out.text.c_str() + 9);
    return out;
  }

  Install m_install;
  fs::path m_outside;
};

TEST_F(PageProgramsTest, EveryQueryOfNoKnownFormOrNamingNoServedClipIsRefused) {
  struct Case {
    std::string query;
    int status;
    std::string says;  // in the page
  };
  // Status 400 is for a query of no known form or a path that can name no clip file, 404 for a
  // well-formed one that finds nothing to serve: a path outside, a link, a missing file, or
  // picture 3 of a clip whose pictures are 0 to 2. Options are taken in either case, and
  // backslashes and a missing first slash are accepted. A loop of -1 is refused here, although
  // PlayClip itself would treat it as 0.
  const std::vector<Case> cases = {
      {"-index", 200, "Front door"},
      {"-file+/clips/door.tmc+-loop+0", 200, ""},
      {"-file+%2Fclips%2Fdoor.tmc", 200, ""},
      {"-FILE+%5cclips%5cdoor.tmc+-LOOP+2", 200, ""},
      {"-file+/clips/door.tmc+-vid+0", 200, ""},
      {"-file+/clips/door.tmc+-vid+2", 200, ""},
      {"-skipjs+-page+-file+/clips/door.tmc", 200, "Front door"},
      {"-SkipJS+-Page+-file+clips/door.tmc", 200, "Front door"},
      {"", 400, "Bad request"},
      {"-bogus", 400, "Bad request"},
      {"-index+-loop+1", 400, "The clips answer"},
      {"-index+-index", 400, "Bad request"},
      {"-file", 400, "Bad request"},
      {"-file+", 400, "Bad request"},
      {"-file+/clips/door.tmc+-loop+x", 400, "Bad request"},
      {"-file+/clips/door.tmc+-loop+-1", 400, "Bad request"},
      {"-file+/clips/door.tmc+-video+0", 400, "The clips answer"},
      {"-file+/clips/door.tmc+-vid+0+-loop+0", 400, "The clips answer"},
      {"-skipjs+-page+-index", 400, "The clips answer"},
      {"-skipjs+-page+-file+/clips/door.tmc+-vid+0", 400, "The clips answer"},
      {"-skipjs+-file+/clips/door.tmc", 400, "Bad request"},
      {"-page+-file+/clips/door.tmc", 400, "Bad request"},
      {"-skipjs+-page+", 400, "Bad request"},
      {"-file+/clips/door.tmc%00.tmc", 400, "Bad request"},
      {"-file+%zz", 400, "Bad request"},
      {"-file+..%2F..%2F..%2Fetc%2Fpasswd", 400, "no clip file"},
      {"-file+/clips/../clips/door.tmc", 400, "no clip file"},
      {"-skipjs+-page+-file+%2e%2e/%2e%2e/x.tmc", 400, "no clip file"},
      {"-file+%2Fetc%2Fpasswd", 400, "no clip file"},
      {"-file+/cgi/nph-reel.exe+-vid+0", 400, "no clip file"},
      {"-file+" + m_outside.string(), 404, "no such clip"},
      {"-file+/clips/link%20out.tmc", 404, "no such clip"},
      {"-file+/clips/link out.tmc", 404, "no such clip"},
      {"-file+/clips/missing.tmc+-loop+0", 404, "no such clip"},
      {"-file+/clips/door.tmc+-vid+3", 404, "no picture 3"},
      {"-file+" + std::string(3000, 'a'), 400, "Bad request"},
  };
  for (const Case& c : cases) {
    const CgiOutput out = Answer(c.query);
    EXPECT_EQ(out.status, c.status) << c.query;
    if (!c.says.empty()) {
      std::string lower = out.body;
      std::string says = c.says;
      // std::tolower is undefined for negative values, which a plain char can hold, hence the cast
      // to unsigned char.
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      for (char& ch : says) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_NE(lower.find(says), std::string::npos) << c.query << ": " << out.body;
    }
    // One query contains the outside file's name, so this also checks that a refusal does not
    // repeat it.
    EXPECT_EQ(out.body.find("secret"), std::string::npos) << c.query;
  }
  // The motion logs have the single form "-index"; queries that the clip program serves are bad
  // requests here.
  for (const auto& [query, status] : std::vector<std::pair<std::string, int>>{
           {"-index", 200}, {"", 400}, {"-index+-index", 400}, {"-file+/clips/door.tmc", 400}, {"-vid+0", 400}}) {
    EXPECT_EQ(Answer(query, true).status, status) << "motion logs: " << query;
  }
}

TEST_F(PageProgramsTest, TheMotionLogIndexIsAWholeAnswerOfTheProgram) {
  const fs::path porch = m_install.AddProfile(1, "Porch", EventLogBytes({{1800000000, 1800000040, 2}}));
  Install::AddEventFiles(porch, 1800000000, {".jpg", ".html"});
  const CgiOutput out = RunCgi(Program("nph-mlog.exe"), "-index");
  EXPECT_EQ(out.exitCode, 0);
  ASSERT_EQ(out.status, 200) << out.text;
  EXPECT_TRUE(out.text.starts_with("HTTP/1.1 200 OK\r\n")) << out.head;
  EXPECT_EQ(out.Header("Content-Type"), "text/html; charset=utf-8");
  // RunCgi reads until the program closes its output, so the body is what was really written and
  // the header must match it byte for byte.
  EXPECT_EQ(out.Header("Content-Length"), std::to_string(out.body.size()));
  EXPECT_NE(out.Header("Cache-Control").find("no-cache"), std::string::npos);
  EXPECT_NE(out.body.find("<h2>Porch</h2>"), std::string::npos);
  EXPECT_NE(out.body.find("../motdet/profile1/" + EventStamp(1800000000) + ".jpg"), std::string::npos);
  EXPECT_EQ(RunCgi(Program("nph-mlog.exe"), "-index+-loop+0").status, 400);
}

TEST_F(PageProgramsTest, TheClipProgramAnswersEveryFormThePagesAndMailsWrite) {
  // The index, with the first picture's address in it.
  const CgiOutput index = RunCgi(Program("nph-reel.exe"), "-index");
  ASSERT_EQ(index.status, 200) << index.text;
  EXPECT_EQ(index.Header("Content-Length"), std::to_string(index.body.size()));
  // The same text is searched for in the index and then sent as a query, so the address the page
  // writes is shown to work.
  const std::string still = "-file+/clips/door.tmc+-vid+0";
  EXPECT_NE(index.body.find("nph-reel.exe?" + still), std::string::npos);

  // The first picture: one JPEG of the clip's size.
  const CgiOutput picture = RunCgi(Program("nph-reel.exe"), still);
  ASSERT_EQ(picture.status, 200) << picture.head;
  EXPECT_EQ(picture.Header("Content-Type"), "image/jpeg");
  EXPECT_EQ(JpegSize(picture.body), std::pair(64, 48));

  // View Clip's page, then the stream its picture asks for.
  const CgiOutput page = RunCgi(Program("nph-reel.exe"), "-skipjs+-page+-file+/clips/door.tmc");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<img src=\"nph-reel.exe?-file+/clips/door.tmc+-loop+0\" width=\"64\" height=\"48\""),
            std::string::npos);

  // The clip played twice ("-loop 1") at its own rate: 3 frames in 300 ms, one each 100 ms.
  const CgiOutput stream = RunCgi(Program("nph-reel.exe"), "-file+/clips/door.tmc+-loop+1");
  EXPECT_EQ(stream.exitCode, 0);
  ASSERT_EQ(stream.status, 200);
  EXPECT_EQ(stream.Header("Content-Type"), "multipart/x-mixed-replace;boundary=tamrelframe");
  const std::vector<std::string> parts = PushParts(stream.body);
  // "-loop 1" means one play and one more: 2 * 3 = 6 parts.
  ASSERT_EQ(parts.size(), 6u);
  for (const std::string& part : parts) EXPECT_EQ(JpegSize(part), std::pair(64, 48));
  // The stream's first part must equal the still of "-vid 0", and part 3 is the first frame again
  // as the second play begins.
  EXPECT_EQ(parts[0], picture.body);
  EXPECT_NE(parts[0], parts[1]);
  EXPECT_EQ(parts[3], parts[0]);
  // Six frames have five waits of 100 ms between them. Only the lower bound is checked, as a busy
  // machine may take longer.
  EXPECT_GE(stream.took, std::chrono::milliseconds(500));

  // A video e-mail's signature names the clip by its whole path, escaped as the mail writes it.
  const std::string whole = fs::canonical(m_install.clips / "door.tmc").string();
  const CgiOutput mail = RunCgi(Program("nph-reel.exe"), "-file+" + SignatureClipParameter(whole) + "+-loop+0");
  ASSERT_EQ(mail.status, 200);
  // "-loop 0" is a single play, so three parts.
  EXPECT_EQ(PushParts(mail.body).size(), 3u);
}

TEST_F(PageProgramsTest, AViewerWhoLeavesEndsTheStreamAtItsNextFrame) {
  // Three frames a second apart, asked a hundred times: the stream would run five minutes.
  m_install.AddClip("slow.tmc", Install::Clip("Slow", 3000, 3, 32, 24));
  // StartCgi is used directly because RunCgi would read on to its time limit, and the test has to
  // hold the read end to close it midway.
  const pagestest::CgiChild child = pagestest::StartCgi(Program("nph-reel.exe"), "-file+/clips/slow.tmc+-loop+100");
  ASSERT_GT(child.pid, 0);
  // The first part is there at once; then the viewer goes.
  std::string seen;
  ASSERT_TRUE(tamrel::testing::WaitUntil(
      [&] {
        char buffer[4096];
        pollfd p{child.out, POLLIN, 0};
        // A timeout of 0 makes poll only look, so the read is done when there is something to read
        // and WaitUntil keeps control of the time.
        if (::poll(&p, 1, 0) == 1) {
          const ssize_t n = ::read(child.out, buffer, sizeof buffer);
          if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
        }
        // A read may end inside a part; PushParts counts a part only once its full Content-Length
        // has arrived.
        return pagestest::PushParts(seen).size() == 1;
      },
      tamrel::testing::ScaledMs(10000)));
  ::close(child.out);
  // The parent held the last read end, so the program's next write fails. Frames are one second
  // apart, which leaves ample room within the 10 s bound.
  int status = 0;
  const bool ended = pagestest::WaitForExit(child.pid, &status, 10000);
  // A program still running is killed and reaped, so that a failed test leaves no process behind.
  if (!ended) {
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, &status, 0);
  }
  EXPECT_TRUE(ended) << "the program went on writing to nobody";
  // Exit code 0 is asked for, not just an end: a program killed by SIGPIPE would not count as
  // WIFEXITED.
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(PageProgramsTest, AProgramOutsideAnInstallFolderSaysSo) {
  const fs::path elsewhere = tamrel::testing::MakeTempDir("elsewhere") / "nph-reel.exe";
  fs::copy_file(Program("nph-reel.exe"), elsewhere);
  // "-index" is a valid query, so the 500 can only come from the place; the program still writes a
  // full answer with a page that explains it.
  const CgiOutput out = RunCgi(elsewhere.string(), "-index");
  EXPECT_EQ(out.status, 500);
  EXPECT_NE(out.body.find("must lie in the cgi folder"), std::string::npos);
  // A bad query is told as such wherever the program lies.
  EXPECT_EQ(RunCgi(elsewhere.string(), "-bogus").status, 400);
}

}  // namespace
