// Reads a target of a selection that another client owns: ConvertSelection to our own window,
// the SelectionNotify, and INCR transfers chunk by chunk, all within a deadline so that an owner
// that stops answering cannot hold the caller. Main thread only (the main connection's thread).
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/x11/connection.h"
#include "platform/x11/event_wait.h"

namespace x11 {

struct SelectionData {
  ::Atom type = None;
  int format = 8;
  // Format 8 and 16: the bytes as sent; format 32: 4 bytes per item, in host order.
  std::vector<std::uint8_t> bytes;
};

class SelectionReader {
 public:
  // `window` receives the conversions; it must select PropertyChangeMask (INCR needs it).
  SelectionReader(Connection& connection, ::Window window);

  // nullopt when the owner refuses, answers nothing by `deadline`, or stalls for `idle`
  // between two chunks of an INCR transfer.
  std::optional<SelectionData> convert(::Atom selection, ::Atom target, ::Time time,
                                       Deadline deadline,
                                       std::chrono::milliseconds idle = std::chrono::seconds(1));

 private:
  std::optional<SelectionData> take();
  Connection& connection_;
  ::Window window_;
  ::Atom property_;
  ::Atom incr_;
};

}  // namespace x11
