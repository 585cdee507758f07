#include "platform/x11/paste_read_rule.h"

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
  return sameClient(clientOf(request.requestor), focus);
}

std::optional<PasteReadRule::Client> PasteReadRule::clientOf(::XID resource) {
  if (connection_.broken()) return std::nullopt;
  return clientIdsOf(connection_.display(), resource);
}

}  // namespace x11
