// The helper's own process: identifier and standard streams. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace platform::Process {

std::int32_t processIdentifier();

// The descriptor of standard input, for a run loop to watch.
int standardInputDescriptor();
// Blocks until bytes are available; 0 at end of input, nullopt on a read error.
std::optional<std::size_t> readStandardInput(std::span<char> into);
// Writes all bytes; false when standard output is gone (closed pipe, write error).
bool writeStandardOutput(std::string_view bytes);
// Writes `bytes` only where that cannot wait: standard output reports room for at least
// PIPE_BUF bytes and `bytes` is no longer than that, so a pipe takes it whole. Returns how many
// bytes went out: all or none on a pipe, possibly some on a terminal or a socket. A write
// error counts as none, for writeStandardOutput to find again.
std::size_t writeStandardOutputIfReady(std::string_view bytes);
bool writeStandardError(std::string_view bytes);

// A closed output pipe then fails the write instead of killing the process, so the helper
// can still shut down in order (and give the user's clipboard back).
void ignoreBrokenPipe();

}  // namespace platform::Process
