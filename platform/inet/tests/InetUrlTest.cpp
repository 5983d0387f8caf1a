/*
 * Checks which host names are accepted and how URLs are built from host, port and object, using
 * tables of inputs that need no network.
 */
#include "platform/inet/InetUrl.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(InetUrl, HostsThatCannotNameAnotherHostOrPath) {
  for (const char* good : {"camera", "cam-1.example.com", "192.168.1.20", "::1", "[fe80::1]", "my_cam"}) {
    EXPECT_TRUE(IsValidHost(good)) << good;
  }
  for (const char* bad : {"", "user@host", "host/path", "host?q", "host#f", "a b", "host\r\n", "-x",
                          ".x", "[::1", "[]", "h\\x", "caf\xc3\xa9"}) {
    // The last entry is a UTF-8 accented letter: host names outside ASCII are refused.
    EXPECT_FALSE(IsValidHost(bad)) << bad;
  }
}

TEST(InetUrl, HttpUrlsKeepTheQueryAndEscapeWhatCannotStand) {
  struct Case {
    const char* host;
    int port;
    const char* object;
    const char* url;
  };
  // Port 0 leaves the port out while 80 is written; an IPv6 host gains brackets, a missing leading
  // slash is added, and a bad host or port gives an empty URL.
  for (const Case& c : {
           Case{"cam", 0, "/video.cgi?resolution=320x240&q=5", "http://cam/video.cgi?resolution=320x240&q=5"},
           Case{"cam", 8080, "axis-cgi/mjpg", "http://cam:8080/axis-cgi/mjpg"},
           Case{"::1", 81, "", "http://[::1]:81/"},
           Case{"cam", 80, "/a b\"<>", "http://cam:80/a%20b%22%3C%3E"},
           Case{"cam", 0, "/x\r\nHost: evil", "http://cam/x%0D%0AHost:%20evil"},
           Case{"bad host", 0, "/", ""},
           Case{"cam", 65536, "/", ""},
       }) {
    EXPECT_EQ(MakeHttpUrl(c.host, c.port, c.object), c.url) << c.host << " " << c.object;
  }
  // Unlike the object path above, the slash and percent sign are escaped here.
  EXPECT_EQ(PercentEncode("a b/c~_.-%"), "a%20b%2Fc~_.-%25");
}

}  // namespace
}  // namespace platform
