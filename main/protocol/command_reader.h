// The reader thread: splits standard input into lines and submits them to the main queue, the
// lines of one read as one block that dispatches them in order.
// readCommands() runs on its own thread; LineSplitter is single-threaded.
#pragma once

#include <functional>
#include <string>
#include <string_view>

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

// Reads standard input until it ends, then queues the end-of-input steps on the main queue.
void readCommands();

// The orderly shutdown after the end of input: stops the observer, settles a pending paste,
// writes out every queued line and terminates the application. Main thread.
void endOfInput();
