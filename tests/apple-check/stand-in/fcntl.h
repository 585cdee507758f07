// Stand-in addition to <fcntl.h>: the system's own header, plus the one macOS command the
// sources use that Linux lacks. From Apple's fcntl(2) manual page: F_GETPATH copies the
// descriptor's path into a buffer of MAXPATHLEN bytes. Its value, which the manual page does not
// print, is that of the libc crate's Apple bindings. Only used on Linux by the check.
#pragma once

#include_next <fcntl.h>

#ifndef F_GETPATH
#define F_GETPATH 50
#endif
