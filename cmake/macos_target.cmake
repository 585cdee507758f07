# macOS: the oldest system the deliverables run on, and optionally one binary for both Apple
# silicon and Intel. Every top-level build includes this before its first project(): the
# project's own, the plug-in's alone and the npm package's. On a Mac that project() fixes the
# compilers' target and leaves an empty CMAKE_OSX_DEPLOYMENT_TARGET in the cache, which a later
# set(... CACHE) no longer changes.
set(CMAKE_OSX_DEPLOYMENT_TARGET "13.0" CACHE STRING "Minimum macOS version")

# Architectures the user gives win; the universal ones are never written to the cache, so
# turning the option off again builds for one architecture.
option(KESTRIO_UNIVERSAL "macOS: build universal binaries (arm64 and x86_64)" OFF)
if(KESTRIO_UNIVERSAL AND NOT CMAKE_OSX_ARCHITECTURES)
  set(CMAKE_OSX_ARCHITECTURES "arm64;x86_64")
endif()
