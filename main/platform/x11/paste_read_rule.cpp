#include "platform/x11/paste_read_rule.h"

#include <X11/extensions/XRes.h>

namespace x11 {

namespace {

// As long as an insertion waits for its paste; a delivery is settled by then.
constexpr auto pasteWait = std::chrono::seconds(3);

}  // namespace

void PasteReadRule::chordPosted(unsigned long serial, ::Window focus) {
  chord_ = Chord{serial, focus == None ? std::nullopt : clientOf(focus),
                 std::chrono::steady_clock::now()};
}

bool PasteReadRule::mayRead(const ::XSelectionRequestEvent& request) {
  if (!chord_ || std::chrono::steady_clock::now() - chord_->postedAt >= pasteWait) return true;
  // An event's serial is the last of our requests the server had processed when it made the
  // event: below the chord's, the request was made before the keys reached anybody.
  if (static_cast<long>(request.serial - chord_->serial) < 0) return false;
  const auto& focus = chord_->focusClient;
  if (!focus) return true;
  const auto requestor = clientOf(request.requestor);
  if (!requestor) return false;
  return requestor->base == focus->base || (requestor->pid && requestor->pid == focus->pid);
}

std::optional<PasteReadRule::Client> PasteReadRule::clientOf(::XID resource) {
  ::Display* display = connection_.display();
  int event = 0, error = 0;
  if (connection_.broken() || !XResQueryExtension(display, &event, &error)) return std::nullopt;
  ::XResClientIdSpec spec{resource, XRES_CLIENT_ID_XID_MASK | XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  ::XResClientIdValue* values = nullptr;
  ErrorTrap trap(display);
  if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success) return std::nullopt;
  std::optional<Client> client;
  if (trap.check() == Success) {
    for (long i = 0; i < count; ++i) {
      if (!client) client = Client{values[i].spec.client, std::nullopt};
      if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) {
        if (const auto pid = XResGetClientPid(&values[i]); pid > 0) client->pid = pid;
      }
    }
  }
  XResClientIdsDestroy(count, values);
  return client;
}

}  // namespace x11
