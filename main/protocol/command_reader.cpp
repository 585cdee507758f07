#include "protocol/command_reader.h"

#include <memory>
#include <optional>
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

CommandReader::CommandReader() : chunk_(std::make_unique<std::array<char, kChunkBytes>>()) {}

CommandReader::~CommandReader() = default;

void CommandReader::start() {
  source_ = platform::RunLoop::main().watchReadable(platform::Process::standardInputDescriptor(),
                                                    platform::RunLoopMode::commonModes,
                                                    [this] { readOnce(); });
}

// The descriptor is readable, so this one read does not block.
void CommandReader::readOnce() {
  const auto got = platform::Process::readStandardInput(*chunk_);
  if (got && *got > 0) {
    const std::string_view bytes(chunk_->data(), *got);
    // A command that came alone is one the host waits on: its reply skips the write queue.
    std::optional<HelperProtocol::DirectWrites> direct;
    if (bytes.find('\n') + 1 == bytes.size()) direct.emplace();
    splitter_.append(bytes, [](std::string_view line) { dispatch(line); });
    return;
  }
  source_.invalidate();
  // A last line without its line feed is never executed. Commands held behind a paste still
  // run, and reply, before the stop; so does work the last commands queued.
  platform::MainQueue::async([] { PasteHold::afterHeldWork(endOfInput); });
}

void stopInOrder(std::optional<double> flushBound) {
  HostInputFocusObserver::shared().stop();
  TextInjector::materializeBeforeExit();
  if (flushBound) {
    HelperProtocol::flushWithin(*flushBound);
  } else {
    HelperProtocol::flush();
  }
}

void endOfInput() {
  stopInOrder();
  platform::Application::shared().terminate();
}
