// The webcast benchmark's forwarding floor: takes a multipart MJPEG stream from a camera and
// copies each part's bytes, unchanged, to every viewer's socket (multipart over HTTP), the
// newest part to a viewer that has sent the one before; nothing decoded or encoded. What a road
// that re-encodes pictures cannot beat.
//
//   webcast_floor CAMERA_PORT CAMERA_PATH PORT_FILE
//
// Listens on a free port of 127.0.0.1 and writes it to PORT_FILE; ends when the camera's stream
// ends. One thread, epoll.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

struct Viewer {
  bool streaming = false;                 // its request has come; the head went out
  std::shared_ptr<const std::string> part;  // what it is being sent
  std::size_t sent = 0;
};

int Listen(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 512) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return -1;
  *port = ntohs(address.sin_port);
  return fd;
}

int ConnectCamera(int port, const char* path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string request = std::string("GET ") + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return -1;
  return fd;
}

// Sends what is left of the viewer's part; false when the viewer has gone.
bool Push(int fd, Viewer& v) {
  while (v.part && v.sent < v.part->size()) {
    const ssize_t n = ::send(fd, v.part->data() + v.sent, v.part->size() - v.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) return false;
    v.sent += static_cast<std::size_t>(n);
  }
  v.part.reset();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: webcast_floor CAMERA_PORT CAMERA_PATH PORT_FILE\n");
    return 2;
  }
  int port = 0;
  const int listener = Listen(&port);
  const int camera = ConnectCamera(std::atoi(argv[1]), argv[2]);
  if (listener < 0 || camera < 0) {
    std::fprintf(stderr, "webcast_floor: cannot listen or reach the camera\n");
    return 1;
  }
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener;
  ::epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);
  event.data.fd = camera;
  ::epoll_ctl(epoll, EPOLL_CTL_ADD, camera, &event);
  std::ofstream(argv[3]) << port << "\n";

  // The camera's stream: its HTTP head (whose Content-Type the viewers get as it is), then parts,
  // each from its boundary line to the end of its JPEG (Content-Length).
  std::string in, head;
  std::size_t at = 0;
  std::unordered_map<int, Viewer> viewers;
  char chunk[1 << 16];
  for (;;) {
    epoll_event events[64];
    const int n = ::epoll_wait(epoll, events, 64, -1);
    for (int e = 0; e < n; ++e) {
      const int fd = events[e].data.fd;
      if (fd == listener) {
        for (int viewer; (viewer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
          viewers[viewer];
          epoll_event added{};
          added.events = EPOLLIN | EPOLLOUT | EPOLLET;
          added.data.fd = viewer;
          ::epoll_ctl(epoll, EPOLL_CTL_ADD, viewer, &added);
        }
        continue;
      }
      if (fd == camera) {
        const ssize_t got = ::read(camera, chunk, sizeof chunk);
        if (got <= 0) return 0;
        in.append(chunk, static_cast<std::size_t>(got));
        if (head.empty()) {
          const std::size_t end = in.find("\r\n\r\n");
          if (end == std::string::npos) continue;
          head = in.substr(0, end + 4);
          at = end + 4;
        }
        for (;;) {
          const std::size_t end = in.find("\r\n\r\n", at);
          if (end == std::string::npos) break;
          const char* length = ::strcasestr(in.c_str() + at, "content-length:");
          if (!length || length > in.c_str() + end) break;
          const std::size_t last = end + 4 + std::strtoul(length + 15, nullptr, 10);
          if (in.size() < last) break;
          const auto part = std::make_shared<const std::string>(in, at, last - at);
          at = last;
          for (auto it = viewers.begin(); it != viewers.end();) {
            Viewer& v = it->second;
            bool alive = true;
            if (v.streaming && !v.part) {
              v.part = part;
              v.sent = 0;
              alive = Push(it->first, v);
            }
            if (!alive) {
              ::close(it->first);
              it = viewers.erase(it);
            } else {
              ++it;
            }
          }
        }
        in.erase(0, at);
        at = 0;
        continue;
      }
      const auto found = viewers.find(fd);
      if (found == viewers.end()) continue;
      Viewer& v = found->second;
      bool alive = true;
      if (events[e].events & (EPOLLHUP | EPOLLERR)) alive = false;
      if (alive && (events[e].events & EPOLLIN)) {
        for (;;) {
          const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
          if (got > 0) continue;
          if (got == 0 || errno != EAGAIN) alive = false;
          break;
        }
        if (alive && !v.streaming && !head.empty()) {
          v.streaming = true;
          v.part = std::make_shared<const std::string>(head);
          v.sent = 0;
        }
      }
      if (alive) alive = Push(fd, v);
      if (!alive) {
        ::close(fd);
        viewers.erase(found);
      }
    }
  }
}
