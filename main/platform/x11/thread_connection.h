// A connection for the calling thread: the shared main connection on the main thread, else one
// opened on the thread's first call and kept for the thread's life (Xlib connections are not
// shared between threads here). Any thread; the connection is for the calling thread only.
#pragma once

#include "platform/x11/connection.h"

namespace x11 {

// nullptr when no display answers or this thread's connection has gone away with its display.
Connection* threadConnection();

}  // namespace x11
