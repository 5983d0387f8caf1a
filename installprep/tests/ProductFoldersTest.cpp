// The product key and folders: made owner-only, and reported as they are found.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "installprep/ProductFolders.h"
#include "platform/registry/Registry.h"

namespace {

// The mask drops the file type but keeps the set-id and sticky bits, so an unexpected one shows in
// the comparison. A failed stat is reported and gives 0.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(ProductFolders, NewFoldersAreOwnerOnlyAndTheKeyIsMade) {
  // Two levels are missing below the temporary folder, so the parent has to be made as well.
  const auto folder = tamrel::testing::MakeTempDir("pk") / "Tamrel 3.5" / "install";
  const std::vector<FolderFinding> findings = SecureProductFolders(folder.string());
  // The store, the install folder and the data folder; the test stops here on another count
  // because the lines below index the list.
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[0].path, platform::RegStorePath());
  EXPECT_EQ(findings[1].path, folder.string());
  EXPECT_EQ(findings[2].path, (folder / "quorvex").string());
  for (const FolderFinding& f : findings) EXPECT_TRUE(f.safe) << f.text;
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(folder.parent_path()), 0700u);
  EXPECT_EQ(ModeOf(folder / "quorvex"), 0700u);
  platform::HKEY key = nullptr;
  EXPECT_EQ(platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, kVendorKey, platform::KEY_READ, &key), 0);
  platform::RegCloseKey(key);
}

TEST(ProductFolders, AFolderOthersCanWriteIsReportedAndLeftAsItIs) {
  const auto folder = tamrel::testing::MakeTempDir("pk");
  // chmod is not subject to the umask, so the mode is exactly 0777.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const std::vector<FolderFinding> findings = SecureProductFolders(folder.string());
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_FALSE(findings[1].safe);
  EXPECT_EQ(findings[1].text, folder.string() + ": WARNING: writable by all users");
  EXPECT_EQ(ModeOf(folder), 0777u);
  ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
  // 0775 has the group's write bit without that of others, which selects the other wording.
  EXPECT_EQ(CheckOwnerOnly(folder.string()).text, folder.string() + ": WARNING: writable by its group");
  // The data folder is new and gets 0700 whatever the mode of the folder around it.
  EXPECT_TRUE(findings[2].safe);
}

TEST(ProductFolders, WithoutAFolderOnlyTheStoreIsChecked) {
  const std::vector<FolderFinding> findings = SecureProductFolders("");
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_TRUE(findings[0].safe) << findings[0].text;
}

}  // namespace
