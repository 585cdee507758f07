// Stand-in addition to <fcntl.h>: the system's own header, plus the one macOS command the
// sources use that Linux lacks. From Apple's fcntl(2) manual page: F_GETPATH copies the
// descriptor's path into a buffer of MAXPATHLEN bytes. Only the name is checked here; the
// value is a placeholder and never reaches a Mac. Only used on Linux by the check.
#pragma once

#include_next <fcntl.h>

#ifndef F_GETPATH
#define F_GETPATH (-1)
#endif
