// Toolkit accessibility (org.a11y.Status.IsEnabled) for the helper's run only. Qt applications
// expose their trees only while it is on, but the bus launcher keeps it in the user's settings
// (toolkit-accessibility), so a run that left it on would turn it on in every later session.
// Any thread.
#pragma once

#include <dbus/dbus.h>

namespace atspi {

// Turns the switch on over `session` when it is off, and from then on turns it back off when the
// run ends: at restoreAfterRun(), or on SIGTERM, SIGINT or SIGHUP, after which the signal ends
// the process as it would have. A switch already on is the user's (or a screen reader's) and is
// left alone.
void enableForRun(DBusConnection& session);

// Turns the switch back off if this run turned it on; the first call does, later ones nothing.
void restoreAfterRun();

}  // namespace atspi
