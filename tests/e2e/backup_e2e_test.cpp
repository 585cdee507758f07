// The backup-exclusion run mode on the real binary and the real file system: exit status, both
// streams, and the attribute as the file system reports it afterwards.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helper_process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kAttribute = "user.xdg.robots.backup";
// The failure line names the path and the cause.
std::string failureLine(const std::string& path, const std::string& cause) {
  return "recording backup exclusion failed for \"" + path + "\": " + cause + "\n";
}
constexpr const char* kCannotOpen =
    "no folder that can be read is there (missing, a file, a symbolic link or no access)";

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the helper with `arguments` in `directory`, collecting both streams until it exits.
Outcome runHelper(const std::vector<std::string>& arguments, const fs::path& directory) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  std::vector<std::string> argv{helperPath()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::unsetenv("KESTRIO_SIM_CONTROL_FD");
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Outcome run;
  std::array<pollfd, 2> fds{pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0}};
  std::array<std::string*, 2> into{&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), 10000) <= 0) break;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        into[i]->append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const auto& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The attribute's value on the item itself (a link is not followed); nullopt when absent.
std::optional<std::string> attributeOf(const fs::path& path) {
  char value[256];
  const ssize_t n = ::lgetxattr(path.c_str(), kAttribute, value, sizeof value);
  if (n < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(n));
}

class BackupExclusionMode : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrio-backup-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  Outcome exclude(const std::string& path, const fs::path& cwd = {}) {
    return runHelper({"--exclude-backup", path}, cwd.empty() ? root_ : cwd);
  }

  fs::path root_;
};

void expectFailure(const Outcome& run, const std::string& path, const std::string& cause) {
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, failureLine(path, cause));
  EXPECT_EQ(run.out, "");
}

void expectSuccess(const Outcome& run) {
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
}

TEST_F(BackupExclusionMode, MarksTheFolderItselfAndNothingInside) {
  const auto folder = root_ / "Recordings";
  fs::create_directories(folder / "2024");
  std::ofstream(folder / "take.opus") << "audio";

  expectSuccess(exclude(folder.string()));

  EXPECT_EQ(attributeOf(folder), "false");
  EXPECT_EQ(attributeOf(folder / "2024"), std::nullopt);
  EXPECT_EQ(attributeOf(folder / "take.opus"), std::nullopt);
}

TEST_F(BackupExclusionMode, AlreadyExcludedOrMarkedIncludedEndsExcluded) {
  const auto folder = root_ / "Recordings";
  fs::create_directory(folder);
  for (const char* before : {"false", "true"}) {
    ASSERT_EQ(
        ::setxattr(folder.c_str(), kAttribute, before, std::char_traits<char>::length(before), 0),
        0);
    expectSuccess(exclude(folder.string()));
    EXPECT_EQ(attributeOf(folder), "false") << "before: " << before;
  }
}

TEST_F(BackupExclusionMode, RelativePathsResolveAgainstTheWorkingDirectory) {
  fs::create_directories(root_ / "home" / "Recordings");
  fs::create_directory(root_ / "Recordings");  // must stay untouched

  expectSuccess(exclude("Recordings", root_ / "home"));
  expectSuccess(exclude("./Recordings/", root_ / "home"));

  EXPECT_EQ(attributeOf(root_ / "home" / "Recordings"), "false");
  EXPECT_EQ(attributeOf(root_ / "Recordings"), std::nullopt);
}

TEST_F(BackupExclusionMode, RefusesWhatIsNotAFolderOfItsOwn) {
  const auto target = root_ / "target";
  fs::create_directory(target);
  std::ofstream(root_ / "file.txt") << "not a folder";
  fs::create_directory_symlink(target, root_ / "link");
  fs::create_symlink(root_ / "file.txt", root_ / "file-link");
  fs::create_symlink(root_ / "nowhere", root_ / "dangling");
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);  // opening it must not block

  for (const std::string name :
       {"file.txt", "link", "link/", "link//", "file-link", "dangling", "missing", "pipe", ""}) {
    SCOPED_TRACE(name);
    const std::string path = name.empty() ? name : (root_ / name).string();
    expectFailure(exclude(path), path, kCannotOpen);
  }
  EXPECT_EQ(attributeOf(target), std::nullopt);
  EXPECT_EQ(attributeOf(root_ / "file.txt"), std::nullopt);
}

TEST_F(BackupExclusionMode, FailsOnAFileSystemWithoutUserAttributes) {
  // procfs has no handler for the user namespace: reads and writes of user.* attributes fail
  // with EOPNOTSUPP there, for root too, and no mount is needed.
  char probe[8];
  if (::getxattr("/proc", kAttribute, probe, sizeof probe) >= 0 || errno != EOPNOTSUPP) {
    GTEST_SKIP() << "/proc does not refuse user attributes here";
  }
  expectFailure(exclude("/proc"), "/proc", "the file system refused the exclusion mark");
}

}  // namespace
