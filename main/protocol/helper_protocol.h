// The single writer of protocol lines on standard output.
// emit/emitResult/emitFailure: any thread, never waiting. The message is captured by value and
// written as one line on a private serial queue, in call order, with the lines queued meanwhile,
// or on the calling thread inside DirectWrites (below) when that cannot wait.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace HelperProtocol {

using Message = nlohmann::json;

void emit(Message message);
void emitResult(const std::string& id, Message data);
void emitFailure(const std::string& id, const std::string& message);

// Waits until every line emitted so far has been written.
void flush();
// The same, but gives up once `seconds` have passed with a write waiting for the output to take
// it (a host that stopped reading); a writer that is only late is waited for. Whether every line
// was written.
bool flushWithin(double seconds);

// While one is open, an emit on the thread that opened it that finds no line waiting is written
// there and then, when standard output has room, in place of a hop to the write queue. The
// reader opens one around a command that came alone, whose reply the host is waiting for.
class DirectWrites {
 public:
  DirectWrites();
  ~DirectWrites();
  DirectWrites(const DirectWrites&) = delete;
  DirectWrites& operator=(const DirectWrites&) = delete;
};

// Where lines go; standard output unless a test redirects them. Called on the write queue.
// Returning false means the output is gone.
using LineSink = std::function<bool(std::string_view line)>;
void setLineSink(LineSink sink);

// Called once, on the write queue, when standard output is gone.
void setOnOutputClosed(std::function<void()> handler);

}  // namespace HelperProtocol
