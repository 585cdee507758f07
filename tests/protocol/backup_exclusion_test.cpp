// The backup exclusion against a path that another thread keeps swapping between a folder and
// a symbolic link to another folder: the mark may land on the real folder or nowhere, never on
// the link's target.
#include "protocol/backup_exclusion.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

bool marked(const fs::path& path) {
  char value[16];
  return ::lgetxattr(path.c_str(), "user.xdg.robots.backup", value, sizeof value) >= 0;
}

TEST(BackupExclusion, ALinkSwappedInNeverRedirectsTheMark) {
  std::string pattern = (fs::temp_directory_path() / "kestrio-swap-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  const auto path = root / "Recordings";
  const auto spare = root / "spare";
  const auto victim = root / "victim";
  fs::create_directory(path);
  fs::create_directory(victim);
  fs::create_directory_symlink(victim, spare);
  if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE) != 0) {
    fs::remove_all(root);
    GTEST_SKIP() << "no atomic exchange of names on this file system";
  }

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
    }
  });
  int succeeded = 0;
  for (int i = 0; i < 20000 && !marked(victim); ++i) {
    if (!BackupExclusion::exclude(path.string())) ++succeeded;
  }
  stop.store(true);
  swapper.join();

  EXPECT_FALSE(marked(victim));
  RecordProperty("succeeded", succeeded);
  fs::remove_all(root);
}

}  // namespace
