// File resource values on the real file system, against whichever implementation is built: an
// item is named by identity, so a path swapped after the open never redirects a read or a write.
#include "platform/file_resources.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
namespace FileResources = platform::FileResources;

namespace {

class FileResourcesContract : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrio-resources-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(FileResourcesContract, OnlyAFolderNamedWithoutALinkOpens) {
  fs::create_directory(root / "folder");
  fs::create_directory_symlink(root / "folder", root / "link");
  std::ofstream(root / "file") << "x";
  EXPECT_TRUE(FileResources::openFolder((root / "folder").string()));
  EXPECT_TRUE(FileResources::openFolder((root / "folder/").string()));
  for (const char* refused : {"link", "link/", "link//", "file", "missing"}) {
    EXPECT_FALSE(FileResources::openFolder((root / refused).string())) << refused;
  }
  const auto item = FileResources::openFolder((root / "folder").string());
  const auto kind = FileResources::kindValues(*item);
  ASSERT_TRUE(kind);
  EXPECT_EQ(kind->isDirectory, true);
  EXPECT_NE(kind->isSymbolicLink, true);
}

TEST_F(FileResourcesContract, TheMarkReadsBackFromTheItem) {
  fs::create_directory(root / "folder");
  const auto item = FileResources::openFolder((root / "folder").string());
  ASSERT_TRUE(item);
  EXPECT_EQ(FileResources::isExcludedFromBackup(*item), false);
  ASSERT_TRUE(FileResources::setExcludedFromBackup(*item, true));
  EXPECT_EQ(FileResources::isExcludedFromBackup(*item), true);
  // A fresh open reads what the file system holds.
  EXPECT_EQ(
      FileResources::isExcludedFromBackup(*FileResources::openFolder((root / "folder").string())),
      true);
  ASSERT_TRUE(FileResources::setExcludedFromBackup(*item, false));
  EXPECT_EQ(FileResources::isExcludedFromBackup(*item), false);
}

TEST_F(FileResourcesContract, TheItemIsFollowedByIdentityUntilItIsRemoved) {
  const auto path = root / "Recordings";
  fs::create_directory(path);
  const auto item = FileResources::openFolder(path.string());
  ASSERT_TRUE(item);
  EXPECT_TRUE(FileResources::sameItem(*item));

  // Another folder, then a link, in its place: reads and writes still reach the opened one.
  fs::rename(path, root / "moved");
  fs::create_directory(path);
  EXPECT_TRUE(FileResources::sameItem(*item));
  ASSERT_TRUE(FileResources::setExcludedFromBackup(*item, true));
  EXPECT_EQ(
      FileResources::isExcludedFromBackup(*FileResources::openFolder((root / "moved").string())),
      true);
  EXPECT_EQ(FileResources::isExcludedFromBackup(*FileResources::openFolder(path.string())), false);
  fs::remove(path);
  fs::create_directory_symlink(root / "moved", path);
  EXPECT_TRUE(FileResources::sameItem(*item));

  fs::remove(root / "moved");
  EXPECT_FALSE(FileResources::sameItem(*item));
}

}  // namespace
