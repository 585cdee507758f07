#include "platform/sim/control_channel.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sim/desktop.h"

namespace sim {

using nlohmann::json;

json applyControlLine(std::string_view line) {
  const json request = json::parse(line, nullptr, false);
  if (request.is_discarded()) return {{"ok", false}, {"error", "malformed: not JSON"}};
  if (!request.is_object()) return {{"ok", false}, {"error", "malformed: not an object"}};
  const auto op = request.find("op");
  if (op == request.end() || !op->is_string()) {
    return {{"ok", false}, {"error", "malformed: \"op\" must be a string"}};
  }
  const auto& ops = controlOps();
  const auto entry = ops.find(op->get_ref<const std::string&>());
  if (entry == ops.end()) {
    return {{"ok", false}, {"error", "unknown op: " + op->get<std::string>()}};
  }
  try {
    json answer = entry->second(Desktop::shared(), request);
    if (!answer.is_object()) answer = json::object();
    answer["ok"] = true;
    return answer;
  } catch (const std::exception& error) {
    return {{"ok", false}, {"error", error.what()}};
  }
}

namespace {

// What afterAnswer() queued while this thread serves one line.
thread_local std::vector<std::function<void()>>* answerActions = nullptr;

}  // namespace

void afterAnswer(std::function<void()> action) {
  if (answerActions == nullptr) {
    action();
    return;
  }
  answerActions->push_back(std::move(action));
}

namespace {

bool writeLine(int fd, std::string line) {
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void serve(int fd) {
  std::string buffer;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    buffer.append(chunk, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string_view line(buffer.data() + start, end - start);
      if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
      std::vector<std::function<void()>> actions;
      answerActions = &actions;
      const json answer = applyControlLine(line);
      answerActions = nullptr;
      if (!writeLine(fd, answer.dump(-1, ' ', false, json::error_handler_t::replace))) return;
      for (auto& action : actions) action();
    }
    buffer.erase(0, start);
  }
}

}  // namespace

void serveControlDescriptor(int fd) { std::thread(serve, fd).detach(); }

void bootDesktop() {
  const char* variable = std::getenv("KESTRIO_SIM_CONTROL_FD");
  if (variable != nullptr && *variable != '\0') {
    int fd = -1;
    const std::string_view text(variable);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
    if (error == std::errc() && end == text.data() + text.size() && fd >= 0) {
      serveControlDescriptor(fd);
      return;
    }
  }
  Desktop::shared().load(demoDesktop());
}

}  // namespace sim
