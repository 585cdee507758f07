// Idle CPU of the helper while it watches a region with the pointer away from it: starts the
// built helper with a control descriptor, sets up the desktop, sends "watch-system-bar", then
// reads the process's CPU time from /proc over a window (10 s by default, or argv[1] seconds).
// Prints the figure for the same window before watching as a baseline.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

std::string readLine(int fd) {
  std::string line;
  char c;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) throw std::runtime_error("helper did not answer");
    if (::read(fd, &c, 1) != 1) throw std::runtime_error("helper closed its output");
    if (c == '\n') return line;
    line += c;
  }
}

// The result line with this id; events and other lines that come first are passed over.
std::string readResult(int fd, const std::string& id) {
  for (;;) {
    std::string line = readLine(fd);
    const json message = json::parse(line, nullptr, false);
    if (message.is_object() && message.value("type", "") == "result" &&
        message.value("id", "") == id) {
      return line;
    }
  }
}

void writeLine(int fd, const json& message) {
  const std::string line = message.dump() + "\n";
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("write failed");
  }
}

struct CpuTime {
  double statSeconds = 0;   // utime + stime of /proc/<pid>/stat, all threads, clock ticks
  double schedSeconds = 0;  // sum of /proc/<pid>/task/*/schedstat run time, nanoseconds
};

CpuTime cpuTime(pid_t pid) {
  CpuTime t;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream rest(content.substr(content.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  // state is field 3; utime and stime are fields 14 and 15.
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  t.statSeconds = (std::stod(fields.at(11)) + std::stod(fields.at(12))) / ticks;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream sched(task.path() / "schedstat");
    double ns = 0;
    if (sched >> ns) t.schedSeconds += ns / 1e9;
  }
  return t;
}

void measure(pid_t pid, double seconds, const char* what) {
  const auto start = cpuTime(pid);
  const auto begun = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto end = cpuTime(pid);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  std::printf("%-40s %6.3f %% of one core (/proc stat ticks), %6.3f %% (schedstat), over %.1f s\n",
              what, 100 * (end.statSeconds - start.statSeconds) / wall,
              100 * (end.schedSeconds - start.schedSeconds) / wall, wall);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], control[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, control) != 0) {
    return 2;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(in[1]);
    ::close(out[0]);
    ::close(control[0]);
    ::setenv("KESTRIO_SIM_CONTROL_FD", std::to_string(control[1]).c_str(), 1);
    ::execl(KESTRIO_HELPER_PATH, KESTRIO_HELPER_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(control[1]);
  try {
    readLine(out[0]);  // hello
    writeLine(control[0], {{"op", "load"},
                           {"desktop",
                            {{"trusted", true},
                             {"dock", {0, 1012, 1440, 68}},
                             {"pointer", {700, 300}},
                             {"apps", json::array()}}}});
    readLine(control[0]);
    measure(pid, seconds, "idle, nothing watched");
    writeLine(in[1], {{"cmd", "watch-system-bar"},
                      {"id", "w"},
                      {"x", 0},
                      {"y", 800},
                      {"width", 1440},
                      {"height", 250}});
    std::printf("watch-system-bar -> %s\n", readResult(out[0], "w").c_str());
    measure(pid, seconds, "idle, region watched, pointer away");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return 1;
  }
  ::close(in[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return 0;
}
