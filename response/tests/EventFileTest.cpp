// Which files a run may send: only event files in the log folder of a detection profile that
// names this response.
#include "response/EventFile.h"

#include <gtest/gtest.h>

#include "response/tests/ResponseFixture.h"

namespace {

using namespace tamrel::testing;
namespace fs = std::filesystem;

// Sets up two detection profiles with their own log folders, one naming response 7 and the other
// response 8, and asks ResolveEventFile about paths inside, outside and between them. A permitted
// file comes back as its canonical path and a refused one as an empty string, so one string
// compare covers both results. The second test takes away the install folder value and expects a
// refusal for a file that still exists.
TEST(EventFile, OnlyFilesInTheFolderOfADetectionProfileNamingTheResponse) {
  UseTestProduct();
  const fs::path mine = MotionProfileFolder(3, 7);
  const fs::path other = MotionProfileFolder(4, 8);
  WriteFile(mine / "2024_01_01__10_00_00.jpg", "jpeg");
  WriteFile(other / "2024_01_01__10_00_00.jpg", "jpeg");
  const fs::path outside = MakeTempDir("secrets") / "key.pem";
  WriteFile(outside, "secret");
  // The link's own name lies in the permitted folder but its target does not, so a check of the
  // path text alone would accept it.
  fs::create_symlink(outside, mine / "link.jpg");
  fs::create_directories(mine / "sub");

  const std::string minePicture = fs::canonical(mine / "2024_01_01__10_00_00.jpg").string();
  struct Case {
    const char* what;
    std::string path;
    std::string resolved;
  };
  const Case cases[] = {
      {"own event file", (mine / "2024_01_01__10_00_00.jpg").string(), minePicture},
      {"through ..", (mine / ".." / "profile3" / "2024_01_01__10_00_00.jpg").string(), minePicture},
      {"another profile's folder", (other / "2024_01_01__10_00_00.jpg").string(), ""},
      {"outside", outside.string(), ""},
      {"link to outside", (mine / "link.jpg").string(), ""},
      {"escape with ..", (mine / ".." / ".." / ".." / "registry.db").string(), ""},
      {"a folder", (mine / "sub").string(), ""},
      {"the folder itself", mine.string(), ""},
      {"missing", (mine / "gone.jpg").string(), ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveEventFile(7, c.path), c.resolved) << c.what;
  // No profile set up here names response 9, so the file that response 7 may send is refused.
  EXPECT_EQ(ResolveEventFile(9, (mine / "2024_01_01__10_00_00.jpg").string()), "");
}

TEST(EventFile, NothingWithoutAnInstallFolder) {
  UseTestProduct();
  const fs::path mine = MotionProfileFolder(3, 7);
  WriteFile(mine / "e.jpg", "jpeg");
  CRegKeyEntry key;
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, kTestProductKey, platform::KEY_ALL_ACCESS), 0);
  ASSERT_EQ(key.DeleteValue("Installed Dir"), 0);
  EXPECT_EQ(ResolveEventFile(7, (mine / "e.jpg").string()), "");
}

}  // namespace
