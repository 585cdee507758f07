#include "platform/x11/selection_reader.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/x11/clipboard_types.h"

namespace x11 {

namespace {

::Window makeWindow(Connection& connection) {
  ::Display* display = connection.display();
  const ::Window window = XCreateSimpleWindow(display, connection.root(), -10, -10, 1, 1, 0, 0, 0);
  // The chunks of an INCR transfer are announced as property changes.
  XSelectInput(display, window, PropertyChangeMask);
  return window;
}

}  // namespace

SelectionReader::SelectionReader(Connection& connection)
    : connection_(connection),
      window_(makeWindow(connection)),
      property_(connection.atom("KESTRIO_SELECTION")),
      incr_(connection.atom("INCR")) {}

SelectionReader::~SelectionReader() {
  if (!connection_.broken()) XDestroyWindow(connection_.display(), window_);
}

std::nullopt_t SelectionReader::abandon() {
  if (!connection_.broken()) {
    XDestroyWindow(connection_.display(), window_);
    window_ = makeWindow(connection_);
  }
  return std::nullopt;
}

// Reads the whole property and deletes it (the deletion is what asks an INCR owner for more).
std::optional<SelectionData> SelectionReader::take(std::size_t limit) {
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
    if (data.bytes.size() > limit) {
      XDeleteProperty(display, window_, property_);
      return std::nullopt;
    }
    if (after == 0) break;
  }
  XDeleteProperty(display, window_, property_);
  return data;
}

std::optional<SelectionData> SelectionReader::convert(::Atom selection, ::Atom target, ::Time time,
                                                      Deadline deadline,
                                                      std::chrono::milliseconds idle,
                                                      std::size_t limit) {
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

  const auto newValue = [&](const ::XEvent& e) {
    return e.type == PropertyNotify && e.xproperty.window == window &&
           e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
  };
  XConvertSelection(display, selection, target, property, window, time);
  XFlush(display);
  // The owner writes its reply, an INCR header too, before it sends the notification: the new
  // values that come first are the reply's own. Left queued, the header's would pass for the
  // first chunk's.
  std::optional<::XEvent> notified;
  while (!notified) {
    const auto event = waitForEvent(
        connection_,
        [&](const ::XEvent& e) {
          return newValue(e) ||
                 (e.type == SelectionNotify && e.xselection.requestor == window &&
                  e.xselection.selection == selection && e.xselection.target == target);
        },
        deadline);
    if (!event) return abandon();
    if (event->type == SelectionNotify) notified = event;
  }
  if (notified->xselection.property == None) return std::nullopt;

  auto first = take(limit);
  if (!first || first->type != incr_) return first;
  // The header holds a lower bound of the size.
  if (first->format == 32 && first->bytes.size() >= 4) {
    std::uint32_t atLeast = 0;
    std::memcpy(&atLeast, first->bytes.data(), 4);
    if (atLeast > limit) return abandon();
  }

  // INCR: each new value is the next chunk; an empty one ends the transfer.
  SelectionData whole;
  for (;;) {
    const auto chunkDeadline = std::min(deadline, std::chrono::steady_clock::now() + idle);
    if (!waitForEvent(connection_, newValue, chunkDeadline)) return abandon();
    auto chunk = take(limit - whole.bytes.size());
    if (!chunk) return abandon();
    if (chunk->bytes.empty()) {
      if (whole.type == None) whole.type = chunk->type;
      return whole;
    }
    whole.type = chunk->type;
    whole.format = chunk->format;
    whole.bytes.insert(whole.bytes.end(), chunk->bytes.begin(), chunk->bytes.end());
  }
}

SelectionOffer SelectionReader::offer(::Atom selection, Deadline deadline) {
  SelectionOffer result;
  const auto listed = convert(selection, connection_.atom("TARGETS"), CurrentTime, deadline,
                              std::chrono::seconds(1), maxTargets * 4);
  if (listed && listed->format == 32) {
    std::vector<::Atom> atoms;
    for (std::size_t at = 0; at + 4 <= listed->bytes.size(); at += 4) {
      std::uint32_t atom = 0;
      std::memcpy(&atom, listed->bytes.data() + at, 4);
      atoms.push_back(atom);
    }
    for (auto& name : connection_.atomNames(atoms)) {
      if (name.empty() ||
          std::find(result.targets.begin(), result.targets.end(), name) != result.targets.end()) {
        continue;
      }
      result.targets.push_back(std::move(name));
    }
    result.listed = true;
    return result;
  }
  result.stalled = !listed && std::chrono::steady_clock::now() >= deadline;
  result.targets.emplace_back(clipboard_types::utf8Target);
  return result;
}

}  // namespace x11
