# The helper as it ships on macOS: its Info.plist inside the binary, and, when an identity is
# given, signed for the hardened runtime with its entitlements (docs/macos.md says why it carries
# only audio input).

# kestrio_macos_info_plist(<target>): embeds the Info.plist in the __TEXT,__info_plist section,
# where the system reads a bare executable's bundle identifier and usage descriptions.
function(kestrio_macos_info_plist target)
  set(_plist "${CMAKE_CURRENT_BINARY_DIR}/${target}-Info.plist")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Info.plist.in" "${_plist}" @ONLY)
  target_link_options(${target} PRIVATE "LINKER:-sectcreate,__TEXT,__info_plist,${_plist}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${_plist}")
endfunction()

# kestrio_macos_sign(<target> [ENTITLEMENTS <file>]): signs after each build when
# KESTRIO_CODESIGN_IDENTITY is set; "-" signs ad hoc (local testing, no timestamp).
function(kestrio_macos_sign target)
  cmake_parse_arguments(_sign "" "ENTITLEMENTS" "" ${ARGN})
  if(NOT KESTRIO_CODESIGN_IDENTITY)
    return()
  endif()
  find_program(KESTRIO_CODESIGN codesign REQUIRED)
  set(_options --force --options runtime --sign "${KESTRIO_CODESIGN_IDENTITY}")
  if(NOT KESTRIO_CODESIGN_IDENTITY STREQUAL "-")
    list(APPEND _options --timestamp)
  endif()
  if(_sign_ENTITLEMENTS)
    list(APPEND _options --entitlements "${_sign_ENTITLEMENTS}")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${KESTRIO_CODESIGN}" ${_options} "$<TARGET_FILE:${target}>"
    COMMENT "Signing ${target}"
    VERBATIM)
endfunction()
