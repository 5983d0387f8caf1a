// SmtpSend100K: one mail with an HTML part and a 100 KB attachment, composed and sent over a
// fresh connection each time (greeting, HELO, MAIL, RCPT, DATA, QUIT) to aiosmtpd on
// 127.0.0.1. The peer is libcurl's SMTP upload of the same, already composed, message.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <curl/curl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "response/mailer/SmtpMailer.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn below so that the
// Python process inherits the bench's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// aiosmtpd, started once for the whole run and killed at exit.
class SmtpSink {
 public:
  // The steps depend on each other: the folder must exist before the port file's path can be given
  // to the script, and the port can be read once that file has appeared.
  SmtpSink() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tamrel-bench-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    m_dir = tmpl;
    const std::string portFile = (m_dir / "port").string();
    const std::string script = std::string(TAMREL_SOURCE_DIR) + "/tests/fakes/smtp_sink.py";
    // The array points into script and portFile, which therefore have to stay alive until the
    // spawn call returns. The closing nullptr marks the end of the arguments.
    const char* argv[] = {"/usr/bin/python3", script.c_str(), "--port-file", portFile.c_str(), nullptr};
    // posix_spawn returns an error number directly, so anything other than 0 is a failure.
    if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      throw std::runtime_error("cannot start smtp_sink.py");
    }
    // A steady clock keeps the 30 second limit unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(portFile)) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("smtp_sink.py did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream(portFile) >> m_port;

    std::string bytes(100 * 1024, '\0');
    // The values run from 0 to 250 and the pattern repeats after 251 bytes; i = 2 gives 262 % 251
    // = 11. The attachment is thus the same on every run.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    m_attachment = (m_dir / "still.jpg").string();
    std::ofstream(m_attachment, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // The process is killed and then waited for, which leaves no zombie and means it has ended
  // before its folder is removed.
  ~SmtpSink() {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    // With an error code remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  int Port() const { return m_port; }
  const std::string& Attachment() const { return m_attachment; }

 private:
  pid_t m_pid = -1;
  int m_port = 0;
  fs::path m_dir;
  std::string m_attachment;
};

// The sink starts on the first call and is destroyed at normal program exit; later calls get the
// same instance, port and attachment.
SmtpSink& Sink() {
  static SmtpSink sink;
  return sink;
}

// Both variants fill their mailer here, so they send the same addresses, text and attachment.
void Fill(CSmtpMailer& mailer) {
  mailer.SetServer("127.0.0.1", Sink().Port());
  mailer.SetSender("camera@example.com");
  mailer.SetDisplayName("Front Door");
  mailer.SetTo("owner@example.com");
  mailer.SetSubject("Motion detected");
  mailer.SetMessage("<html><body><p>Motion was detected at the front door.</p></body></html>");
  mailer.SetAttachments(Sink().Attachment());
}

void SmtpSendMailer(benchmark::State& state) {
  for (auto _ : state) {
    // A new mailer per pass keeps composing and connecting inside the measured time.
    CSmtpMailer mailer;
    Fill(mailer);
    if (mailer.Send(true) != SMTP_OK) {
      state.SkipWithError(mailer.ErrorText().c_str());
      break;
    }
  }
  // The rate counts the attachment's 102400 raw bytes per mail, not its encoded size or the rest
  // of the message.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 100 * 1024);
}

// A read position over a message it does not own; the string must outlive the transfer.
struct Upload {
  const std::string* data;
  std::size_t pos = 0;
};

// Hands libcurl the next piece, at most size * count bytes. With a 65536 byte buffer, a 140000
// byte message goes out as 65536, 65536 and 8928; the next call returns 0, which tells libcurl the
// upload is complete.
std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const std::size_t n = std::min(size * count, upload->data->size() - upload->pos);
  std::memcpy(buffer, upload->data->data() + upload->pos, n);
  upload->pos += n;
  return n;
}

void SmtpSendPeer(benchmark::State& state) {
  CSmtpMailer mailer;
  Fill(mailer);
  int code = 0;
  // Composing happens once, outside the loop, so the peer's time covers the connection and
  // transfer without building the message.
  std::string message = mailer.Compose(code, true);
  // The three bytes dropped are the final dot with its CR and LF; the line break before the dot
  // stays.
  message.resize(message.size() - 3);  // libcurl writes the end-of-data line itself
  const std::string url = "smtp://127.0.0.1:" + std::to_string(Sink().Port());
  curl_slist* recipients = curl_slist_append(nullptr, "<owner@example.com>");
  for (auto _ : state) {
    CURL* curl = curl_easy_init();
    // A new Upload per pass puts the position back to 0; otherwise a second transfer would send
    // nothing.
    Upload upload{&message};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, "<camera@example.com>");
    // libcurl keeps the pointer to this list and does not copy it, so the list is freed after the
    // last transfer, below the loop. The break on failure also leads there.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);  // QUIT and close, as the mailer does per message
    if (rc != CURLE_OK) {
      state.SkipWithError(curl_easy_strerror(rc));
      break;
    }
  }
  curl_slist_free_all(recipients);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 100 * 1024);
}

const bool registered = [] {
  // Global initialisation runs before main and so ahead of the first curl_easy_init in the peer.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::RegisterBenchmark("SmtpSend100K/CSmtpMailer", SmtpSendMailer)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SmtpSend100K/peer", SmtpSendPeer)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
