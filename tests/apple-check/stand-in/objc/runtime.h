// Stand-in for <objc/runtime.h> (Objective-C runtime). Only used on Linux by the check.
#pragma once

#include <objc/objc.h>
