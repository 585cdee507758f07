// Standard input on the main run loop: a descriptor source in the common modes, so commands
// are read, and run, while a menu or a drag tracks too. CommandReader: main thread only;
// LineSplitter is single-threaded.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/run_loop.h"

// Cuts bytes into lines at each line feed; empty lines are skipped, the carriage return of a
// CRLF stays in the line. Scans each byte once, so a line of any length costs linear time.
// A line handed to onLine is valid only during that call.
class LineSplitter {
 public:
  void append(std::string_view bytes, const std::function<void(std::string_view line)>& onLine);
  std::size_t pendingBytes() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;    // first byte not yet given out
  std::size_t scanned_ = 0;  // bytes before this are known to hold no line feed
};

// Each call-back makes one read of at most kChunkBytes and runs the lines it completes, in
// order, so a burst takes turns with timers, the pasteboard's requests and other sources. The
// descriptor stays blocking: it is the host's pipe, shared with the host's file description.
// At end of input or a read error the source goes and the end-of-input steps are queued once.
class CommandReader {
 public:
  static constexpr std::size_t kChunkBytes = 64 * 1024;

  CommandReader();
  CommandReader(const CommandReader&) = delete;
  CommandReader& operator=(const CommandReader&) = delete;
  ~CommandReader();

  // Starts watching standard input on the main run loop.
  void start();

 private:
  void readOnce();

  LineSplitter splitter_;
  std::unique_ptr<std::array<char, kChunkBytes>> chunk_;
  platform::DescriptorSource source_;
};

// The orderly stop, wherever the run ends: stops the observer, settles a pending paste and
// writes out every queued line, waiting at most `flushBound` seconds for that when given. Main
// thread.
void stopInOrder(std::optional<double> flushBound = std::nullopt);

// The orderly shutdown after the end of input: stopInOrder, then the application terminates.
// Main thread.
void endOfInput();
