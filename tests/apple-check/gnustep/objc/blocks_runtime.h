// Shim for clang over Debian's GNUstep: GNUstepBase/GSVersionMacros.h includes
// <objc/blocks_runtime.h> whenever the compiler has blocks, a header of the libobjc2 runtime
// that GCC's Objective-C runtime (which Debian's GNUstep is built on) does not have. Only the
// copy and release of blocks, with the signatures of the blocks runtime's Block.h
// (_Block_copy, _Block_release). Used only by gnustep.sh.
#pragma once

extern "C" {
void* _Block_copy(const void* block);
void _Block_release(const void* block);
}
#define Block_copy(block) ((__typeof(block))_Block_copy((const void*)(block)))
#define Block_release(block) _Block_release((const void*)(block))
