#include "protocol/helper_protocol.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "platform/process.h"
#include "platform/serial_queue.h"

namespace HelperProtocol {

namespace {

// A reply travels as its parts, so the emitting thread builds no envelope; the writer writes
// the line that dump() of the envelope would give.
struct Result {
  std::string id;
  Message data;
};
struct Failure {
  std::string id;
  std::string error;
};
// The end of a line a direct write could not finish, without its line feed.
struct Remainder {
  std::string bytes;
};
using Outgoing = std::variant<Message, Result, Failure, Remainder>;

// What was emitted and not yet taken by the writer. At most one write block is queued or
// running at a time and it takes everything queued so far: a burst goes out in one write, a
// lone message as soon as the writer runs.
// A direct write holds the writer's role (writerScheduled) while it writes, so lines still go
// out in emit order.
struct Outbox {
  std::mutex mutex;
  std::vector<Outgoing> queued;
  bool writerScheduled = false;
  std::thread::id directThread;  // the thread with DirectWrites open, if any
  bool directWriting = false;
  std::condition_variable directDone;
};

// Touched only on the write queue, except for the setters that tests and start-up use.
struct Output {
  std::mutex mutex;
  LineSink sink;
  std::function<void()> onClosed;
  bool closed = false;
  std::atomic<bool> writing{false};  // inside a write to the sink or standard output
};

// The writer's buffers, reused from batch to batch; only the write queue touches them.
struct WriterBuffers {
  std::vector<Outgoing> batch;
  std::string bytes;
};

// One instance, so that at exit the queue (declared last) runs what is left and stops before
// the state its blocks use is destroyed.
struct Writer {
  Outbox outbox;
  Output output;
  WriterBuffers buffers;
  platform::SerialQueue queue{KESTRIO_LABEL_PREFIX ".helper.stdout"};
};

// Buffers that grew past these (a burst, a very long line) give their memory back afterwards.
constexpr std::size_t kKeptBytes = std::size_t{1} << 20;
constexpr std::size_t kKeptMessages = 4096;

Writer& writer() {
  static Writer instance;
  return instance;
}

Outbox& outbox() { return writer().outbox; }
Output& output() { return writer().output; }
WriterBuffers& writerBuffers() { return writer().buffers; }
platform::SerialQueue& writeQueue() { return writer().queue; }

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

// A string as dump() writes it. Plain printable ASCII, which ids and reasons almost always
// are, is copied as it is; anything else goes through dump() for its escapes and its UTF-8 check.
void appendString(std::string& bytes, const std::string& text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
  });
  if (!plain) {
    bytes += Message(text).dump();
    return;
  }
  bytes += '"';
  bytes += text;
  bytes += '"';
}

// Keys in the order dump() gives them.
void appendEnvelope(std::string& bytes, Result& result) {
  wholeNumbersAsIntegers(result.data);
  bytes += R"({"data":)";
  bytes += result.data.dump();
  bytes += R"(,"id":)";
  appendString(bytes, result.id);
  bytes += R"(,"ok":true,"type":"result"})";
}

void appendEnvelope(std::string& bytes, const Failure& failure) {
  bytes += R"({"error":)";
  appendString(bytes, failure.error);
  bytes += R"(,"id":)";
  appendString(bytes, failure.id);
  bytes += R"(,"ok":false,"type":"result"})";
}

void appendEnvelope(std::string& bytes, Message& message) {
  wholeNumbersAsIntegers(message);
  bytes += message.dump();
}

void appendEnvelope(std::string& bytes, const Remainder& remainder) { bytes += remainder.bytes; }

// Appends the message and its line feed, or nothing when it cannot be serialised
// (ill-formed UTF-8): a line is never written in part.
void appendLine(std::string& bytes, Outgoing& outgoing) {
  const auto mark = bytes.size();
  try {
    std::visit([&bytes](auto& message) { appendEnvelope(bytes, message); }, outgoing);
  } catch (const nlohmann::json::exception&) {
    bytes.resize(mark);
    return;
  }
  bytes += '\n';
}

// Whole lines go out in one write to standard output, or one line per call to a test's sink.
void writeLines(std::string_view lines) {
  auto& out = output();
  std::function<void()> closedHandler;
  {
    const std::lock_guard lock(out.mutex);
    if (out.closed) return;
    bool written = true;
    out.writing.store(true);
    if (out.sink) {
      for (std::size_t start = 0; written && start < lines.size();) {
        const auto end = lines.find('\n', start) + 1;
        written = out.sink(lines.substr(start, end - start));
        start = end;
      }
    } else {
      written = platform::Process::writeStandardOutput(lines);
    }
    out.writing.store(false);
    if (written) return;
    out.closed = true;
    closedHandler = out.onClosed;
  }
  if (closedHandler) closedHandler();
}

void writeQueued() {
  auto& box = outbox();
  auto& buffers = writerBuffers();
  for (;;) {
    {
      const std::lock_guard lock(box.mutex);
      if (box.queued.empty()) {
        box.writerScheduled = false;
        return;
      }
      buffers.batch.swap(box.queued);
    }
    for (auto& outgoing : buffers.batch) appendLine(buffers.bytes, outgoing);
    buffers.batch.clear();
    if (!buffers.bytes.empty()) writeLines(buffers.bytes);
    buffers.bytes.clear();
    if (buffers.bytes.capacity() > kKeptBytes) std::string().swap(buffers.bytes);
    if (buffers.batch.capacity() > kKeptMessages) std::vector<Outgoing>().swap(buffers.batch);
  }
}

// Called with the writer's role taken; gives it back, or hands it and what is left to the
// write queue.
void writeDirect(Outgoing outgoing) {
  std::string bytes;
  bytes.reserve(256);
  appendLine(bytes, outgoing);
  std::size_t written = 0;
  {
    auto& out = output();
    const std::lock_guard lock(out.mutex);
    if (!out.sink && !out.closed) written = platform::Process::writeStandardOutputIfReady(bytes);
  }
  auto& box = outbox();
  const std::lock_guard lock(box.mutex);
  box.directWriting = false;
  box.directDone.notify_all();
  if (written < bytes.size()) {
    box.queued.insert(box.queued.begin(),
                      Remainder{bytes.substr(written, bytes.size() - written - 1)});
  }
  if (box.queued.empty()) {
    box.writerScheduled = false;
  } else {
    writeQueue().async(writeQueued);
  }
}

void enqueue(Outgoing outgoing) {
  auto& box = outbox();
  std::unique_lock lock(box.mutex);
  if (!box.writerScheduled && box.directThread == std::this_thread::get_id()) {
    box.writerScheduled = true;
    box.directWriting = true;
    lock.unlock();
    writeDirect(std::move(outgoing));
    return;
  }
  box.queued.push_back(std::move(outgoing));
  if (box.writerScheduled) return;
  box.writerScheduled = true;
  // Posted under the lock, so a flush() after any emit finds this block ahead of its own.
  writeQueue().async(writeQueued);
}

}  // namespace

void emit(Message message) { enqueue(std::move(message)); }

void emitResult(const std::string& id, Message data) {
  if (!data.is_object()) data = Message::object();
  enqueue(Result{id, std::move(data)});
}

void emitFailure(const std::string& id, const std::string& message) {
  enqueue(Failure{id, message});
}

void flush() {
  {
    auto& box = outbox();
    std::unique_lock lock(box.mutex);
    box.directDone.wait(lock, [&box] { return !box.directWriting; });
  }
  writeQueue().drain();
}

bool flushWithin(double seconds) {
  {
    // A direct write never waits for the output.
    auto& box = outbox();
    std::unique_lock lock(box.mutex);
    box.directDone.wait(lock, [&box] { return !box.directWriting; });
  }
  // Shared with the block, which may run after this wait has given up.
  auto written = std::make_shared<std::promise<void>>();
  auto done = written->get_future();
  writeQueue().async([written] { written->set_value(); });
  const auto bound = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
  // Only an output that does not take a write gives up the wait; a writer that is merely late
  // (a loaded machine) is waited for.
  while (done.wait_for(bound) != std::future_status::ready) {
    if (output().writing.load()) return false;
  }
  return true;
}

DirectWrites::DirectWrites() {
  auto& box = outbox();
  const std::lock_guard lock(box.mutex);
  box.directThread = std::this_thread::get_id();
}

DirectWrites::~DirectWrites() {
  auto& box = outbox();
  const std::lock_guard lock(box.mutex);
  box.directThread = {};
}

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
