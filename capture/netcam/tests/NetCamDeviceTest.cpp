// The network camera devices against the store: set-up of a media source's cameras, their
// values with the record's fallbacks, the separator, and what the settings dialog stores.
#include "capture/netcam/MjpegCamDevice.h"

#include <gtest/gtest.h>

#include "NetCamTestSupport.h"
#include "capture/netcam/NetCamSettingsStore.h"

namespace {

using namespace netcamtest;
using platform::DWORD;

// The prototype only searches; each device it finds is moved through the callback into the vector
// and outlives the prototype. Callers declare the client list before the vector, so the list is
// destroyed after the devices that were given its address.
std::vector<std::unique_ptr<CCaptureDevice>> SetUpDevices(CaptureClientList* clients, int mediaSource = 1) {
  std::vector<std::unique_ptr<CCaptureDevice>> devices;
  CMjpegCamDevice prototype(kNetCamDevice, clients);
  EXPECT_TRUE(prototype.SetUp(mediaSource, [&](std::unique_ptr<CCaptureDevice> d) {
    devices.push_back(std::move(d));
    return true;
  }, nullptr));
  return devices;
}

// "Source" matches in either case, and the number comes from the text after it: "sourceX" has none
// and becomes 0. A negative number, a record of another kind and a key with another name are
// passed over without making SetUp fail.
TEST(NetCamSetUp, OneDevicePerUsableSourceKeyNumberedFromItsName) {
  UseProductKey();
  MakeCamera(MediaKey() + "\\Source1", "cam1", 0);
  MakeCamera(MediaKey() + "\\source2", "cam2", 0);
  MakeCamera(MediaKey() + "\\sourceX", "camx", 0);
  MakeCamera(MediaKey() + "\\source-1", "skipped", 0);
  // The last argument is the record's kind; 258 in place of the usual 1 is what excludes this key.
  MakeCamera(MediaKey() + "\\Source4", "old record", 0, "/video", 258);
  MakeCamera(MediaKey() + "\\Switch1", "not a source", 0);
  CaptureClientList clients;
  std::vector<std::unique_ptr<CCaptureDevice>> devices = SetUpDevices(&clients);
  std::vector<std::pair<int, std::string>> found;
  for (const auto& d : devices) {
    auto* cam = dynamic_cast<CMjpegCamDevice*>(d.get());
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->CaptureOwner(), cam);
    EXPECT_EQ(cam->DeviceNumber(), kNetCamDevice);
    found.emplace_back(cam->SourceNumber(), cam->Values().host);
  }
  EXPECT_EQ(found, (std::vector<std::pair<int, std::string>>{{1, "cam1"}, {2, "cam2"}, {0, "camx"}}));

  CMjpegCamDevice prototype(kNetCamDevice, &clients);
  // Media source 7 has no key in the store, which SetUp reports as failure.
  EXPECT_FALSE(prototype.SetUp(7, [](std::unique_ptr<CCaptureDevice>) { return true; }, nullptr));
}

// A value in the key wins over the record, but an empty text or a zero counts as not given and
// lets the record's value through.
TEST(NetCamValues, EmptyValuesComeFromTheRecordAndTheUrlCarriesNoCredentials) {
  UseProductKey();
  const std::string key = MediaKey() + "\\Source0";
  NetCamSourcePrivate record;
  record.kind = 1;
  record.cameraType = 4;
  record.cameraSubtype = 9;
  record.host = "camera.example";
  record.port = 8081;
  record.user = "recorduser";
  record.password = "recordsecret";
  record.width = 640;
  SetRecord(key, record);
  SetText(key, "URI", "/cgi/mjpg?res=640 x480");
  // Present but empty, unlike the user name, which is missing altogether; both cases must fall
  // back to the record.
  SetText(key, "Host", "");
  SetText(key, "Password", "valuesecret");
  SetDword(key, "Port", 0);
  CaptureClientList clients;
  CMjpegCamDevice device(kNetCamDevice, 0, key, &clients);
  platform::HKEY open = CreateKey(key);
  ASSERT_TRUE(device.ReadSettings(open));
  platform::RegCloseKey(open);
  // Password shows the key's own value winning. Port 0 gives way to the record's 8081, and the
  // height, set in neither place, comes out as 240.
  const NetCamValues v = device.Values();
  EXPECT_EQ(v.host, "camera.example");
  EXPECT_EQ(v.user, "recorduser");
  EXPECT_EQ(v.password, "valuesecret");
  EXPECT_EQ(v.cameraType, 4u);
  EXPECT_EQ(v.cameraSubtype, 9u);
  EXPECT_EQ(v.width, 640u);
  EXPECT_EQ(v.height, 240u);
  EXPECT_EQ(v.port, 8081u);
  // The blank in the path is escaped as %20, since a raw one would end the target in an HTTP
  // request line.
  EXPECT_EQ(device.RequestUrl(), "http://camera.example:8081/cgi/mjpg?res=640%20x480");

  // "Host" wins over the record; "Port" 0 and record port 0 give the default port.
  SetText(key, "Host", "127.0.0.1");
  record.port = 0;
  record.width = 100000;  // no frame can be that wide: the default
  SetRecord(key, record);
  open = CreateKey(key);
  // The same device reads again, so values from the first read must be replaced and not kept. The
  // default port is then left out of the URL.
  ASSERT_TRUE(device.ReadCameraValues(open));
  platform::RegCloseKey(open);
  EXPECT_EQ(device.RequestUrl(), "http://127.0.0.1/cgi/mjpg?res=640%20x480");
  EXPECT_EQ(device.Values().width, 320u);

  // A host that would change where the request goes gives no URL at all.
  SetText(key, "Host", "evil.example/@camera");
  open = CreateKey(key);
  device.ReadCameraValues(open);
  platform::RegCloseKey(open);
  // The empty string is how RequestUrl reports a refusal, so callers must check for it before they
  // connect.
  EXPECT_EQ(device.RequestUrl(), "");
}

TEST(NetCamValues, TheSeparatorIsTheValueUpToItsZeroOrTheDefault) {
  UseProductKey();
  const std::string key = MediaKey() + "\\Source0";
  MakeCamera(key, "cam", 0);
  struct Case {
    const char* what;
    DWORD type;
    std::string bytes;  // empty with type 0: no value
    std::string separator;
  };
  // The explicit lengths keep the embedded zeros, at which a plain literal would be cut:
  // "--frame", two CRLF pairs and the zero make 12 bytes. Text and binary are both accepted up to
  // the first zero; an empty result, 300 bytes or a number type give the default.
  const Case cases[] = {
      {"missing", 0, "", kDefaultNetCamSeparator},
      {"text", platform::REG_SZ, std::string("--frame\r\n\r\n\0", 12), "--frame\r\n\r\n"},
      {"binary cut at its zero", platform::REG_BINARY, std::string("--b\0rest", 8), "--b"},
      {"empty", platform::REG_SZ, std::string("\0", 1), kDefaultNetCamSeparator},
      {"too long", platform::REG_BINARY, std::string(300, 'x'), kDefaultNetCamSeparator},
      {"a number", platform::REG_DWORD, std::string("\1\0\0\0", 4), kDefaultNetCamSeparator},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::HKEY open = CreateKey(key);
    // All cases share one key, so the value of the previous case has to go first or "missing"
    // would depend on the order of the rows.
    platform::RegDeleteValue(open, "Separator");
    if (c.type != 0) {
      platform::RegSetValue(open, "Separator", c.type, reinterpret_cast<const platform::BYTE*>(c.bytes.data()),
                            static_cast<DWORD>(c.bytes.size()));
    }
    CaptureClientList clients;
    CMjpegCamDevice device(kNetCamDevice, 0, key, &clients);
    ASSERT_TRUE(device.ReadSettings(open));
    platform::RegCloseKey(open);
    EXPECT_EQ(device.SeparatorText(), c.separator);
  }
}

// The choices go into text values of the key, while the picture size goes into the binary record
// beside them.
TEST(NetCamSettingsStore, OkWritesTheChoicesThePathAndThePictureSize) {
  UseProductKey();
  const std::string key = MediaKey() + "\\Source0";
  MakeCamera(key, "cam", 81);
  NetCamSettings settings;
  settings.uri = "/video.cgi?resolution=352x288";
  settings.stored = {"|352|288", "compression=60", "color=rgb"};
  settings.width = 352;
  settings.height = 288;
  ASSERT_TRUE(StoreNetCamSettings(key, settings));
  EXPECT_EQ(GetText(key, "URI"), settings.uri);
  EXPECT_EQ(GetText(key, "URISize"), "|352|288");
  EXPECT_EQ(GetText(key, "URIQuality"), "compression=60");
  EXPECT_EQ(GetText(key, "URIGray"), "color=rgb");
  const NetCamSourcePrivate record = ReadRecordOf(key);
  EXPECT_EQ(record.width, 352u);
  EXPECT_EQ(record.height, 288u);
  // Port and host must survive: the record is changed in its size only and not built anew.
  EXPECT_EQ(record.port, 81u);
  EXPECT_EQ(record.host, "cam");

  settings.width = settings.height = -1;  // a size that leaves the record as it is
  settings.uri = "/other";
  ASSERT_TRUE(StoreNetCamSettings(key, settings));
  EXPECT_EQ(ReadRecordOf(key).width, 352u);
  // Storing into a key that does not exist fails and must not create it. GetText proves that with
  // "<no key>", which differs from its answer for a missing value.
  EXPECT_FALSE(StoreNetCamSettings(MediaKey() + "\\Source9", settings));
  EXPECT_EQ(GetText(MediaKey() + "\\Source9", "URI"), "<no key>");
}

// The path is put together from the product key's "Installed Dir" on each call, so deleting the
// value takes effect at once and the path becomes relative to the current directory.
TEST(NetCamSettingsStore, TheCatalogueLiesInTheInstallationsProgramsFolder) {
  UseProductKey();
  SetText(kProduct, "Installed Dir", "/opt/Tamrel Test");
  EXPECT_EQ(NetCamCataloguePath(), "/opt/Tamrel Test/programs/netcams.ini");
  platform::HKEY product = CreateKey(kProduct);
  platform::RegDeleteValue(product, "Installed Dir");
  platform::RegCloseKey(product);
  EXPECT_EQ(NetCamCataloguePath(), "./programs/netcams.ini");
}

}  // namespace
