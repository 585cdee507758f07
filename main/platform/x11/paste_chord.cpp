#include "platform/x11/paste_chord.h"

#include "platform/run_loop.h"
#include "platform/thread.h"
#include "platform/x11/clipboard_paste.h"
#include "platform/x11/focused_terminal.h"
#include "platform/x11/main_connection.h"

namespace x11 {

namespace {

constexpr platform::KeyCode keyV = 9;
constexpr platform::EventFlags modifiers =
    platform::eventFlagMaskShift | platform::eventFlagMaskControl |
    platform::eventFlagMaskAlternate | platform::eventFlagMaskCommand;

}  // namespace

std::optional<PasteChord> preparePaste(Connection& connection, platform::KeyCode key,
                                       platform::EventFlags flags) {
  if (key != keyV || (flags & modifiers) != platform::eventFlagMaskCommand) return std::nullopt;
  const auto focused = focusedWindow(connection);
  if (!focused.terminal) return PasteChord{keyV, platform::eventFlagMaskControl, focused.window};
  // The clipboard lives on the main thread; the helper posts its paste there.
  if (platform::Thread::isMainThread()) {
    if (focused.terminal->readsPrimary) offerClipboardOnPrimary();
    if (focused.terminal->asksTargetsFirst) awaitTargetsAsked(focused.window);
  }
  return PasteChord{focused.terminal->key, focused.terminal->flags, focused.window};
}

void pastePosted(const PasteChord& chord, unsigned long serial) {
  if (platform::Thread::isMainThread()) {
    notePasteChord(serial, chord.focus);
    return;
  }
  // Posted over another connection, whose request numbers mean nothing on the main one: the
  // chord counts from the main connection's next request, a little later than it went out.
  platform::MainQueue::async([focus = chord.focus] {
    if (!mainConnectionAlive()) return;
    notePasteChord(NextRequest(mainConnection().display()), focus);
  });
}

}  // namespace x11
