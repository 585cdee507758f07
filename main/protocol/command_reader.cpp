#include "protocol/command_reader.h"

#include <array>
#include <string>

#include "focus/host_input_focus_observer.h"
#include "insertion/paste_hold.h"
#include "insertion/text_injector.h"
#include "platform/application.h"
#include "platform/process.h"
#include "platform/run_loop.h"
#include "protocol/dispatcher.h"
#include "protocol/helper_protocol.h"

void LineSplitter::append(std::string_view bytes,
                          const std::function<void(std::string_view line)>& onLine) {
  buffer_.append(bytes);
  for (;;) {
    const auto end = buffer_.find('\n', scanned_);
    if (end == std::string::npos) {
      scanned_ = buffer_.size();
      break;
    }
    if (end > start_) onLine(std::string_view(buffer_).substr(start_, end - start_));
    start_ = scanned_ = end + 1;
  }
  // Drop what was given out once it outweighs what is left, keeping appends amortised linear.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
}

namespace {

// Runs each line of a block in order; every line ends in a line feed.
void dispatchLines(std::string_view lines) {
  while (!lines.empty()) {
    const auto end = lines.find('\n');
    dispatch(lines.substr(0, end));
    lines.remove_prefix(end + 1);
  }
}

}  // namespace

void readCommands() {
  LineSplitter splitter;
  std::array<char, 64 * 1024> chunk{};
  for (;;) {
    const auto got = platform::Process::readStandardInput(chunk);
    if (!got || *got == 0) break;
    // The lines of one read go to the main queue together, one wake-up for all of them.
    std::string lines;
    splitter.append(std::string_view(chunk.data(), *got), [&lines](std::string_view line) {
      lines += line;
      lines += '\n';
    });
    if (lines.empty()) continue;
    platform::MainQueue::async([lines = std::move(lines)] { dispatchLines(lines); });
  }
  // A last line without its line feed is never executed. Commands held behind a paste still
  // run, and reply, before the stop.
  platform::MainQueue::async([] { PasteHold::afterHeldWork(endOfInput); });
}

void endOfInput() {
  HostInputFocusObserver::shared().stop();
  TextInjector::materializeBeforeExit();
  HelperProtocol::flush();
  platform::Application::shared().terminate();
}
