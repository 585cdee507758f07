// Answers other clients' SelectionRequests for a selection we own: plain replies, MULTIPLE, and
// INCR transfers for data larger than one request should carry. Main thread only (the main
// connection's thread); the replies are computed by the owner's call-back.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <optional>

#include "platform/x11/connection.h"
#include "platform/x11/selection_reader.h"

namespace x11 {

class SelectionServer {
 public:
  // The reply for one target; nullopt refuses it.
  using Answer = std::function<std::optional<SelectionData>(::Atom target)>;

  explicit SelectionServer(Connection& connection);

  // Serves the request and sends its SelectionNotify (large replies start an INCR transfer).
  void serve(const ::XSelectionRequestEvent& request, const Answer& answer);
  // Feeds an INCR transfer its next chunk; true when the event belonged to one.
  bool onPropertyNotify(const ::XPropertyEvent& event);
  // Drops transfers whose requestor stopped reading; true while some remain.
  bool dropStalled();
  bool transferring() const { return !transfers_.empty(); }

  // The largest reply sent in one piece.
  std::size_t chunkSize() const { return chunkSize_; }

 private:
  struct Transfer {
    ::Window requestor;
    long previousMask;  // what this connection selected on the requestor before the transfer
    ::Atom property;
    SelectionData data;
    std::size_t offset = 0;
    std::chrono::steady_clock::time_point lastActivity;
  };
  // Writes the reply, or starts a transfer; false when the requestor's window is gone.
  bool put(::Window requestor, ::Atom property, SelectionData data, bool allowIncr);
  void serveMultiple(const ::XSelectionRequestEvent& request, const Answer& answer);
  void notify(const ::XSelectionRequestEvent& request, ::Atom property);

  Connection& connection_;
  std::size_t chunkSize_;
  std::list<Transfer> transfers_;
};

}  // namespace x11
