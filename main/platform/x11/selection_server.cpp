#include "platform/x11/selection_server.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace x11 {

namespace {

// Replies above this go in INCR chunks: the request limit is the hard cap, and smaller pieces
// keep each request short for a requestor that reads while it also paints.
constexpr std::size_t preferredChunk = 64 * 1024;
constexpr auto transferTimeout = std::chrono::seconds(5);

// Format 32 items go to Xlib as longs.
std::vector<long> longsOf(const SelectionData& data) {
  std::vector<long> items(data.bytes.size() / 4);
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::uint32_t item = 0;
    std::memcpy(&item, data.bytes.data() + i * 4, 4);
    items[i] = static_cast<long>(item);
  }
  return items;
}

void change(::Display* display, ::Window window, ::Atom property, const SelectionData& data,
            std::size_t offset, std::size_t length) {
  if (data.format == 32) {
    const auto items = longsOf(data);
    XChangeProperty(display, window, property, data.type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data() + offset / 4),
                    static_cast<int>(length / 4));
    return;
  }
  const int unit = data.format / 8;
  XChangeProperty(display, window, property, data.type, data.format, PropModeReplace,
                  data.bytes.data() + offset, static_cast<int>(length / unit));
}

}  // namespace

SelectionServer::SelectionServer(Connection& connection) : connection_(connection) {
  ::Display* display = connection.display();
  long limit = XExtendedMaxRequestSize(display);
  if (limit == 0) limit = XMaxRequestSize(display);
  // The request's own header and the property request's fields take a few words.
  const auto requestBytes = static_cast<std::size_t>(limit) * 4 - 100;
  chunkSize_ = std::min(preferredChunk, requestBytes);
}

bool SelectionServer::put(::Window requestor, ::Atom property, SelectionData data, bool allowIncr) {
  ::Display* display = connection_.display();
  ErrorTrap trap(display);
  if (data.bytes.size() <= chunkSize_) {
    change(display, requestor, property, data, 0, data.bytes.size());
    return trap.check() == Success;
  }
  if (!allowIncr) return false;
  // The requestor's deletions of the property pace the chunks. Other services on this
  // connection may watch the same window: their events stay selected.
  long previousMask = NoEventMask;
  const auto running = std::find_if(transfers_.begin(), transfers_.end(),
                                    [&](const Transfer& t) { return t.requestor == requestor; });
  if (running != transfers_.end()) {
    previousMask = running->previousMask;
  } else {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, requestor, &attributes)) {
      previousMask = attributes.your_event_mask;
    }
  }
  XSelectInput(display, requestor, previousMask | PropertyChangeMask);
  const long size = static_cast<long>(data.bytes.size());
  XChangeProperty(display, requestor, property, connection_.atom("INCR"), 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&size), 1);
  if (trap.check() != Success) return false;
  transfers_.push_back(Transfer{requestor, previousMask, property, std::move(data), 0,
                                std::chrono::steady_clock::now()});
  return true;
}

void SelectionServer::notify(const ::XSelectionRequestEvent& request, ::Atom property) {
  ::XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = request.display;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = property;
  reply.xselection.time = request.time;
  ErrorTrap trap(connection_.display());
  XSendEvent(connection_.display(), request.requestor, False, NoEventMask, &reply);
  XFlush(connection_.display());
}

void SelectionServer::serve(const ::XSelectionRequestEvent& request, const Answer& answer) {
  if (request.target == connection_.atom("MULTIPLE")) {
    serveMultiple(request, answer);
    return;
  }
  // Clients from before ICCCM 2 name no property: the target is the property then.
  const ::Atom property = request.property == None ? request.target : request.property;
  auto data = answer(request.target);
  const bool sent = data && put(request.requestor, property, std::move(*data), true);
  notify(request, sent ? property : None);
}

void SelectionServer::serveMultiple(const ::XSelectionRequestEvent& request, const Answer& answer) {
  const ::Atom pairType = connection_.atom("ATOM_PAIR");
  const auto pairs = connection_.property(request.requestor, request.property, pairType);
  if (request.property == None || !pairs || pairs->format != 32) {
    notify(request, None);
    return;
  }
  std::vector<long> items(pairs->items);
  std::memcpy(items.data(), pairs->bytes.data(), items.size() * sizeof(long));
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    const auto target = static_cast<::Atom>(items[i]);
    const auto property = static_cast<::Atom>(items[i + 1]);
    auto data = target == connection_.atom("MULTIPLE") ? std::nullopt : answer(target);
    // One INCR at a time per requestor property is all ICCCM lets a MULTIPLE carry safely.
    if (!data || !put(request.requestor, property, std::move(*data), false)) items[i + 1] = None;
  }
  {
    ErrorTrap trap(connection_.display());
    XChangeProperty(connection_.display(), request.requestor, request.property, pairType, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(items.data()),
                    static_cast<int>(items.size()));
  }
  notify(request, request.property);
}

bool SelectionServer::onPropertyNotify(const ::XPropertyEvent& event) {
  if (event.state != PropertyDelete) {
    return std::any_of(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
      return t.requestor == event.window && t.property == event.atom;
    });
  }
  const auto found = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
    return t.requestor == event.window && t.property == event.atom;
  });
  if (found == transfers_.end()) return false;
  ::Display* display = connection_.display();
  auto& transfer = *found;
  const std::size_t left = transfer.data.bytes.size() - transfer.offset;
  const std::size_t length = std::min(left, chunkSize_);
  ErrorTrap trap(display);
  // The last chunk is the empty one; the transfer ends once it is written.
  change(display, transfer.requestor, transfer.property, transfer.data, transfer.offset, length);
  transfer.offset += length;
  transfer.lastActivity = std::chrono::steady_clock::now();
  const bool gone = trap.check() != Success;
  if (length == 0 || gone) {
    const ::Window requestor = transfer.requestor;
    const long previousMask = transfer.previousMask;
    transfers_.erase(found);
    const bool another = std::any_of(transfers_.begin(), transfers_.end(),
                                     [&](const Transfer& t) { return t.requestor == requestor; });
    if (!another && !gone) {
      ErrorTrap quiet(display);
      XSelectInput(display, requestor, previousMask);
    }
  }
  XFlush(display);
  return true;
}

bool SelectionServer::dropStalled() {
  const auto now = std::chrono::steady_clock::now();
  ::Display* display = connection_.display();
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    if (now - it->lastActivity <= transferTimeout) {
      ++it;
      continue;
    }
    const ::Window requestor = it->requestor;
    const long previousMask = it->previousMask;
    it = transfers_.erase(it);
    const bool another = std::any_of(transfers_.begin(), transfers_.end(),
                                     [&](const Transfer& t) { return t.requestor == requestor; });
    if (!another) {
      ErrorTrap quiet(display);
      XSelectInput(display, requestor, previousMask);
    }
  }
  return !transfers_.empty();
}

}  // namespace x11
