# The cases of a test program run several to a process: starting and ending
# a sanitized Qt program costs seconds, more than most cases take.
#
# tazu_discover_tests(<target> [PREFIX <prefix>] [PROPERTIES <name> <value>...])
# registers the program's cases, listed when it is built, in batches as
# tazu_test_batches set them for the target; the properties (a time limit at
# least) apply to every batch.
#
# tazu_test_batches(<target> <size> [<suite>...]) sets up to <size> cases per
# process, and runs the cases of each named suite one per process: those that
# take many seconds each, so that a batch stays well under a minute.

function(tazu_test_batches target size)
  set_property(GLOBAL PROPERTY TAZU_BATCH_${target} ${size})
  set_property(GLOBAL PROPERTY TAZU_ALONE_${target} ${ARGN})
endfunction()

function(tazu_discover_tests target)
  cmake_parse_arguments(arg "" "PREFIX" "PROPERTIES" ${ARGN})
  get_property(size GLOBAL PROPERTY TAZU_BATCH_${target})
  get_property(alone GLOBAL PROPERTY TAZU_ALONE_${target})
  if(NOT size)
    set(size 16)
  endif()
  # The cases are listed right after the program is linked, while the build
  # runs many things at once, rather than one program after another when
  # ctest starts. The listing needs no display and checks no leaks.
  set(listed "${CMAKE_CURRENT_BINARY_DIR}/${target}_batches.cmake")
  string(REPLACE ";" "$<SEMICOLON>" alone "${alone}")
  string(REPLACE ";" "$<SEMICOLON>" properties "${arg_PROPERTIES}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
      ${CMAKE_COMMAND} "-DEXE=$<TARGET_FILE:${target}>" "-DWORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
      "-DOUT=${listed}" "-DPREFIX=${arg_PREFIX}" "-DBATCH=${size}" "-DALONE=${alone}"
      "-DPROPERTIES=${properties}" -P ${TAZU_TESTS_DIR}/batch_discovery.cmake
    BYPRODUCTS ${listed}
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${TAZU_TESTS_DIR}/batch_discovery.cmake)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE "${include_file}"
"if(EXISTS [==[${listed}]==])
  include([==[${listed}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
