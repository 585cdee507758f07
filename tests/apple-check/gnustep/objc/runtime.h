// Shim for clang over GCC's <objc/runtime.h>: its inline object_getClass reads
// object->class_pointer, which clang refuses for `id` under the non-fragile runtime that ARC and
// instance variables in @implementation need (-fobjc-runtime=gnustep-2.0). The inline copy is
// renamed away, with its parameter as GCC's struct objc_object, and object_getClass declared
// as GCC's header declares its other runtime functions. Used only by gnustep.sh.
#pragma once

#include <objc/objc.h>

#pragma push_macro("nil")
#undef nil
#define nil 0
#define object_getClass(gcc_parameter) gnustep_shim_gcc_object_getClass(struct objc_object* object)
#include_next <objc/runtime.h>
#undef object_getClass
#pragma pop_macro("nil")

extern "C" Class object_getClass(id object);
