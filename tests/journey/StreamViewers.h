#pragma once
// Viewers of the web server's live streams, as a browser's picture reads one: each opens
// `/cgi/nph-still.exe?...` on 127.0.0.1 and reads the server-push answer part by part. One
// thread reads for all of them; every part is timed when its last byte arrives and sorted by
// what it shows (the camera, the busy picture, the no-picture image), and every read is kept
// with its time, so that a test can count frames per second, find when a stream ended and sum
// the bytes of any window.
//
//   tamrel::testing::StreamViewers viewers(port);
//   const int v = viewers.Open("/cgi/nph-still.exe?-device+31+-video+0");
//   viewers.WaitFor([&](const auto& all) { return all[v].Count(PictureKind::kCamera) > 0; }, ms);
//   viewers.StopReading(v);      // as a laptop put to sleep: the connection stays, nothing is read
//   viewers.Close(v);            // as a closed page
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tamrel::testing {

enum class PictureKind { kCamera, kBusy, kNoPicture, kBroken };

struct StreamPart {
  double at = 0;          // seconds since the viewers began, when the part's last byte came
  std::size_t bytes = 0;  // the picture's
  int width = 0;
  int height = 0;
  PictureKind kind = PictureKind::kBroken;
  // With colour checks: the largest difference between two channels of one pixel (0 for a JPEG
  // of one component); -1 unchecked.
  int colourSpread = -1;
};

struct StreamViewer {
  std::string path;
  double openedAt = 0;
  double stoppedAt = -1;  // when the viewer stopped reading; -1 while it reads
  double endedAt = -1;    // when the server ended the stream (or it broke); -1 while open
  bool closed = false;    // closed by the test
  int status = 0;         // the answer's HTTP status; 0 before its head came
  std::vector<StreamPart> parts;
  std::vector<std::pair<double, std::size_t>> reads;  // every read: when, bytes (heads included)
  std::uint64_t bytes = 0;

  int Count(PictureKind kind) const;
  // Pictures of the camera whose last byte came within [from, to), per second.
  double CameraRate(double from, double to) const;
  // When the first picture of that kind came; -1 when none did.
  double First(PictureKind kind) const;
  // Neither ended by the server nor closed by the test.
  bool Streaming() const { return endedAt < 0 && !closed; }
};

class StreamViewers {
 public:
  // `checkColour`: every camera picture is decoded whole for its colourSpread.
  explicit StreamViewers(int port, bool checkColour = false);
  ~StreamViewers();
  StreamViewers(const StreamViewers&) = delete;
  StreamViewers& operator=(const StreamViewers&) = delete;

  // Connects and asks for `path`; the viewer's index (-1 when it could not connect). A
  // `receiveBuffer` above 0 sets the socket's receive buffer before the connection, so that a
  // viewer that stops reading holds little in its kernel.
  int Open(const std::string& path, int receiveBuffer = 0);
  // From now on nothing more is read from the viewer's connection, which stays open.
  void StopReading(int viewer);
  // Closes the connection, as a browser does when the page goes.
  void Close(int viewer);

  // Seconds since the viewers began.
  double Now() const;
  StreamViewer Viewer(int viewer) const;
  // Waits until `done` holds for the viewers as they stand (read under the viewers' lock);
  // false when it did not within `timeoutMs`.
  bool WaitFor(const std::function<bool(const std::vector<StreamViewer>&)>& done, int timeoutMs) const;
  // Bytes all viewers read within [from, to).
  std::uint64_t BytesBetween(double from, double to) const;

 private:
  struct Reader;
  void Run();
  double Since() const;

  int m_port;
  bool m_checkColour;
  mutable std::mutex m_lock;
  std::vector<StreamViewer> m_viewers;
  std::vector<Reader> m_readers;
  bool m_stop = false;
  std::int64_t m_start = 0;  // steady clock, ns
  std::thread m_thread;
};

}  // namespace tamrel::testing
