// The physical floor of a line protocol over pipes: read a line, write a fixed reply line.
#include <unistd.h>

#include <string>

int main() {
  std::string buffer;
  char chunk[65536];
  const std::string reply = "{\"type\":\"result\",\"id\":\"\",\"ok\":true,\"data\":{\"pong\":true}}\n";
  if (::write(STDOUT_FILENO, "{\"type\":\"hello\",\"pid\":0}\n", 25) != 25) return 1;
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) return 0;
    buffer.append(chunk, static_cast<std::size_t>(got));
    std::string out;
    std::size_t start = 0;
    for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
      out += reply;
    }
    buffer.erase(0, start);
    if (!out.empty() && ::write(STDOUT_FILENO, out.data(), out.size()) < 0) return 1;
  }
}
