// The physical floor of a line protocol over pipes: read what is there, answer each line with a
// fixed reply line. Buffered by default (one write per read); `--per-line` writes each reply
// with its own call, as a writer that does not coalesce would.
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

bool writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool perLine = argc > 1 && std::strcmp(argv[1], "--per-line") == 0;
  const std::string_view reply =
      "{\"data\":{\"pong\":true},\"id\":\"p\",\"ok\":true,\"type\":\"result\"}\n";
  if (!writeAll("{\"pid\":0,\"type\":\"hello\"}\n")) return 1;
  std::string buffer, out;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) return 0;
    buffer.append(chunk, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
      if (perLine) {
        if (!writeAll(reply)) return 1;
      } else {
        out += reply;
      }
    }
    buffer.erase(0, start);
    if (!out.empty() && !writeAll(out)) return 1;
    out.clear();
  }
}
