#include "platform/x11/selection_reader.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace x11 {

SelectionReader::SelectionReader(Connection& connection, ::Window window)
    : connection_(connection),
      window_(window),
      property_(connection.atom("KESTRIO_SELECTION")),
      incr_(connection.atom("INCR")) {}

// Reads the whole property and deletes it (the deletion is what asks an INCR owner for more).
std::optional<SelectionData> SelectionReader::take() {
  ::Display* display = connection_.display();
  SelectionData data;
  long offset = 0;
  for (;;) {
    ::Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(display, window_, property_, offset, 1L << 16, False,
                                          AnyPropertyType, &type, &format, &items, &after, &raw);
    const std::unique_ptr<unsigned char, int (*)(void*)> owned(raw, XFree);
    if (status != Success || type == None) {
      return std::nullopt;
    }
    data.type = type;
    data.format = format;
    if (format == 32) {
      // Xlib hands 32-bit items as longs.
      for (unsigned long i = 0; i < items; ++i) {
        long value = 0;
        std::memcpy(&value, raw + i * sizeof(long), sizeof(long));
        const auto item = static_cast<std::uint32_t>(value);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&item);
        data.bytes.insert(data.bytes.end(), bytes, bytes + 4);
      }
      offset += static_cast<long>(items);
    } else {
      const std::size_t size = items * static_cast<std::size_t>(format / 8);
      if (raw != nullptr) data.bytes.insert(data.bytes.end(), raw, raw + size);
      offset += static_cast<long>(size / 4);
    }
    if (after == 0) break;
  }
  XDeleteProperty(display, window_, property_);
  return data;
}

std::optional<SelectionData> SelectionReader::convert(::Atom selection, ::Atom target, ::Time time,
                                                      Deadline deadline,
                                                      std::chrono::milliseconds idle) {
  ::Display* display = connection_.display();
  const auto property = property_;
  const auto window = window_;
  // An answer to an earlier request that came too late must not pass for this one.
  XDeleteProperty(display, window, property);
  XSync(display, False);
  ::XEvent stale{};
  while (XCheckTypedWindowEvent(display, window, SelectionNotify, &stale)) {
  }
  while (XCheckIfEvent(
      display, &stale,
      [](::Display*, ::XEvent* e, XPointer a) -> Bool {
        return e->type == PropertyNotify && e->xproperty.atom == *reinterpret_cast<::Atom*>(a);
      },
      reinterpret_cast<XPointer>(const_cast<::Atom*>(&property_)))) {
  }

  XConvertSelection(display, selection, target, property, window, time);
  XFlush(display);
  const auto notified = waitForEvent(
      connection_,
      [&](const ::XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == window &&
               e.xselection.selection == selection && e.xselection.target == target;
      },
      deadline);
  if (!notified || notified->xselection.property == None) return std::nullopt;

  auto first = take();
  if (!first || first->type != incr_) return first;

  // INCR: each new value is the next chunk; an empty one ends the transfer.
  SelectionData whole;
  for (;;) {
    const auto chunkDeadline = std::min(deadline, std::chrono::steady_clock::now() + idle);
    const auto next = waitForEvent(
        connection_,
        [&](const ::XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == window &&
                 e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
        },
        chunkDeadline);
    if (!next) return std::nullopt;
    auto chunk = take();
    if (!chunk) return std::nullopt;
    if (chunk->bytes.empty()) {
      if (whole.type == None) whole.type = chunk->type;
      return whole;
    }
    whole.type = chunk->type;
    whole.format = chunk->format;
    whole.bytes.insert(whole.bytes.end(), chunk->bytes.begin(), chunk->bytes.end());
  }
}

}  // namespace x11
