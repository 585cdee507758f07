// Reads a target of a selection that another client owns: ConvertSelection to our own window,
// the SelectionNotify, and INCR transfers chunk by chunk, all within a deadline so that an owner
// that stops answering cannot hold the caller, and within a size so that an owner that never
// stops sending cannot fill the memory. Main thread only (the main connection's thread).
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

// What an owner lists in its TARGETS reply.
struct SelectionOffer {
  // The targets' names in the owner's order, meta targets included. An owner that refuses
  // TARGETS, answers it malformed or too long, or does not answer in time, is taken to offer
  // UTF8_STRING alone: old clients know no TARGETS, and an owner exists, so the selection holds
  // something.
  std::vector<std::string> targets;
  bool listed = false;   // the owner answered TARGETS
  bool stalled = false;  // it did not answer in time: asking it again would wait again
};

class SelectionReader {
 public:
  // Larger data of one target is refused (a screenshot of 8K as BMP is about 100 MiB; a copy
  // beyond that is not worth holding in a helper's memory, or waiting for).
  static constexpr std::size_t maxTargetBytes = std::size_t{64} << 20;
  // A longer TARGETS list counts as no list (real owners list a few dozen).
  static constexpr std::size_t maxTargets = 256;

  // The conversions go to an unmapped window of the reader's own.
  explicit SelectionReader(Connection& connection);
  SelectionReader(const SelectionReader&) = delete;
  SelectionReader& operator=(const SelectionReader&) = delete;
  ~SelectionReader();

  // nullopt when the owner refuses, answers nothing by `deadline`, stalls for `idle` between
  // two chunks of an INCR transfer, or sends more than `limit` bytes.
  std::optional<SelectionData> convert(::Atom selection, ::Atom target, ::Time time,
                                       Deadline deadline,
                                       std::chrono::milliseconds idle = std::chrono::seconds(1),
                                       std::size_t limit = maxTargetBytes);

  // The owner's TARGETS, their names looked up in one round trip.
  SelectionOffer offer(::Atom selection, Deadline deadline);

 private:
  std::optional<SelectionData> take(std::size_t limit);
  // Gives up on a conversion the owner may still be answering: its writes go to a window that
  // is gone, which ends an INCR transfer on the owner's side, and the next conversion starts
  // clean.
  std::nullopt_t abandon();
  Connection& connection_;
  ::Window window_;
  ::Atom property_;
  ::Atom incr_;
};

}  // namespace x11
