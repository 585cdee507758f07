#include "protocol/helper_protocol.h"

#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>

#include "platform/process.h"
#include "platform/serial_queue.h"

namespace HelperProtocol {

namespace {

// Touched only on the write queue, except for the setters that tests and start-up use.
struct Output {
  std::mutex mutex;
  LineSink sink;
  std::function<void()> onClosed;
  bool closed = false;
};

Output& output() {
  static Output instance;
  return instance;
}

platform::SerialQueue& writeQueue() {
  static platform::SerialQueue queue(KESTRIO_LABEL_PREFIX ".helper.stdout");
  return queue;
}

// Whole-valued doubles go out as integers ("top":1012, not 1012.0), as the platform's own
// JSON writer has them; every other number keeps its shortest exact form.
void wholeNumbersAsIntegers(Message& message) {
  constexpr double kSafeInteger = 9007199254740992.0;  // 2^53
  if (message.is_structured()) {
    for (auto& item : message) wholeNumbersAsIntegers(item);
  } else if (message.is_number_float()) {
    const double value = message.get<double>();
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= kSafeInteger) {
      message = static_cast<std::int64_t>(value);
    }
  }
}

void write(Message& message) {
  std::string line;
  try {
    wholeNumbersAsIntegers(message);
    line = message.dump();
  } catch (const nlohmann::json::exception&) {
    return;  // not serialisable (ill-formed UTF-8): dropped, never a partial line
  }
  line += '\n';
  auto& out = output();
  std::function<void()> closedHandler;
  {
    const std::lock_guard lock(out.mutex);
    if (out.closed) return;
    const bool written = out.sink ? out.sink(line) : platform::Process::writeStandardOutput(line);
    if (written) return;
    out.closed = true;
    closedHandler = out.onClosed;
  }
  if (closedHandler) closedHandler();
}

}  // namespace

void emit(Message message) {
  writeQueue().async([message = std::move(message)]() mutable { write(message); });
}

void emitResult(const std::string& id, Message data) {
  if (!data.is_object()) data = Message::object();
  emit(Message{{"type", "result"}, {"id", id}, {"ok", true}, {"data", std::move(data)}});
}

void emitFailure(const std::string& id, const std::string& message) {
  emit(Message{{"type", "result"}, {"id", id}, {"ok", false}, {"error", message}});
}

void flush() { writeQueue().drain(); }

void setLineSink(LineSink sink) {
  auto& out = output();
  const std::lock_guard lock(out.mutex);
  out.sink = std::move(sink);
  out.closed = false;
}

void setOnOutputClosed(std::function<void()> handler) {
  auto& out = output();
  const std::lock_guard lock(out.mutex);
  out.onClosed = std::move(handler);
}

}  // namespace HelperProtocol
