# Project-wide compile settings travel on this INTERFACE target; every
# project target links it instead of setting directory-wide flags.
add_library(vz_settings INTERFACE)
target_compile_options(vz_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual -Wshadow
  $<$<BOOL:${VOZOZODOD_WERROR}>:-Werror>
  # Level and VAD maths rely on IEEE NaN/inf semantics.
  -fno-fast-math)
target_compile_definitions(vz_settings INTERFACE
  QT_NO_KEYWORDS
  QT_USE_QSTRINGBUILDER
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_CAST_FROM_BYTEARRAY)
if(VOZOZODOD_SANITIZE)
  list(JOIN VOZOZODOD_SANITIZE "," _vz_san)
  target_compile_options(vz_settings INTERFACE -fsanitize=${_vz_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(vz_settings INTERFACE -fsanitize=${_vz_san})
endif()

# Adds every direct sub-folder that has a CMakeLists.txt, so a topic folder
# joins the build by existing (each one appends its sources to its layer's
# library with target_sources).
function(vz_add_subdirectories)
  file(GLOB _children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT _children)
  foreach(_child IN LISTS _children)
    if(IS_DIRECTORY "${_child}" AND EXISTS "${_child}/CMakeLists.txt")
      add_subdirectory("${_child}")
    endif()
  endforeach()
endfunction()

# vz_add_test(<name> SOURCES ... LIBS ... [SERVICES x11 dbus secrets pulse atspi] [TIMEOUT s] [ALONE])
# One Qt Test executable and one ctest entry. Services name what the test
# needs from scripts/with-test-services.sh; the test skips when run alone
# without them and fails under the harness if one is missing. ALONE runs it
# with no other test beside it: for tests that play sound into the sound
# server and judge what was captured or heard (real speech end to end),
# whose pointer gestures move windows under a window manager, or that wait
# on a large application's accessibility answers: their audio, events and
# answers come late when every core is busy.
function(vz_add_test name)
  cmake_parse_arguments(ARG "ALONE" "TIMEOUT" "SOURCES;LIBS;SERVICES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vz_settings vz_test_support Qt6::Test ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(_platform offscreen)
  if("x11" IN_LIST ARG_SERVICES)
    set(_platform xcb)
  endif()
  # Tests on the shared display type, move the focus and own the clipboard;
  # tests on the accessibility bus may switch its flag. Each kind runs alone.
  set(_locks "")
  if("x11" IN_LIST ARG_SERVICES)
    list(APPEND _locks x11-input)
  endif()
  if("atspi" IN_LIST ARG_SERVICES)
    list(APPEND _locks atspi-status)
  endif()
  list(JOIN ARG_SERVICES "," _services)
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_SERVICES}"
    RESOURCE_LOCK "${_locks}"
    ENVIRONMENT "LC_ALL=C.UTF-8;LANG=C.UTF-8;QT_QPA_PLATFORM=${_platform};VOZOZODOD_TEST_NEEDS=${_services};VOZOZODOD_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_ALONE)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# vz_add_desktop_test(<test program> WM <jwm|openbox|xfwm4> [SCREEN WxH] [NAME <ctest name>] [FUNCTIONS ...])
# Runs a test program made by vz_add_test once more, on a private X screen
# of its own (scripts/with-test-display.sh) with that window manager and
# screen size (1280x800 unless given): only the named test functions, or all.
# The screen is its own, but the gestures race the window manager's own
# timing, which a machine with every core busy throws off: it runs alone.
function(vz_add_desktop_test target)
  cmake_parse_arguments(ARG "" "WM;SCREEN;NAME" "FUNCTIONS" ${ARGN})
  if(NOT ARG_SCREEN)
    set(ARG_SCREEN 1280x800)
  endif()
  if(NOT ARG_NAME)
    set(ARG_NAME ${target}_${ARG_WM})
  endif()
  add_test(NAME ${ARG_NAME}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-test-display.sh --wm ${ARG_WM} --screen ${ARG_SCREEN}
            $<TARGET_FILE:${target}> ${ARG_FUNCTIONS})
  set_tests_properties(${ARG_NAME} PROPERTIES
    TIMEOUT 120
    RUN_SERIAL TRUE
    LABELS "x11;${ARG_WM}"
    ENVIRONMENT "LC_ALL=C.UTF-8;LANG=C.UTF-8;QT_QPA_PLATFORM=xcb;VOZOZODOD_TEST_NEEDS=x11;VOZOZODOD_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# vz_add_benchmark(<name> SOURCES ... LIBS ...): a Google Benchmark binary, built, never run by ctest.
function(vz_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vz_settings benchmark::benchmark ${ARG_LIBS})
endfunction()
