// Not Apple's declarations: this project's policy on AppKit, enforced when the macOS sources are
// compiled against the stand-in. Apple declares terminate: on NSApplication as an ordinary
// method; here it is declared unavailable, so that a call to it fails the check.
//
// Why: terminate: ends the process from inside run() through exit(). The helper must instead
// return from run(), write every queued line and leave without running static destructors,
// which the key tap, pointer and pasteboard threads may still be using (stop: plus a posted
// event does that; see main/platform/macos/application.mm). The system's own quit request
// still comes as terminate:; the application's delegate answers it with the same orderly stop
// and _Exit (main/platform/macos/application_delegate.mm).
#pragma once

@interface NSApplication (ProjectPolicy)
- (void)terminate:(nullable id)sender
    __attribute__((unavailable(
        "project policy: the helper stops with stop: so that run() returns and the queued lines "
        "are written; terminate: exits inside run() and runs static destructors under live "
        "threads")));
@end
