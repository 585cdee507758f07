// The end of the helper's run: content the helper still owns on CLIPBOARD would vanish with the
// process, so it is handed to a running clipboard manager. Main thread only.
#pragma once

namespace x11 {

// Asks the CLIPBOARD_MANAGER owner, when there is one, to save the helper's CLIPBOARD content
// (SAVE_TARGETS), serving its requests until it answers or a few seconds pass. Does nothing when
// the helper does not own CLIPBOARD, no manager runs, or the display is gone.
void handClipboardToManager();

}  // namespace x11
