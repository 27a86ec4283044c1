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

# vz_add_test_entry(<ctest name> [SERVICES x11 dbus secrets pulse atspi] [WM jwm|openbox|xfwm4]
#                   [SCREEN WxH] [TIMEOUT s] [ENVIRONMENT VAR=value...] COMMAND <program> [args...])
# One ctest entry: the command under a scripts/with-test-services.sh of its
# own, which starts exactly these services (WM and SCREEN: that desktop) for
# it alone, so ctest runs every entry beside the others. An entry without
# services still gets the private HOME, XDG folders and fonts, and
# no display, bus or sound server at all. Qt draws offscreen unless the
# entry has x11. Timeout 120 s unless given.
function(vz_add_test_entry name)
  cmake_parse_arguments(ARG "" "WM;SCREEN;TIMEOUT" "SERVICES;ENVIRONMENT;COMMAND" ${ARGN})
  if(NOT ARG_COMMAND)
    message(FATAL_ERROR "vz_add_test_entry(${name}): COMMAND is missing")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(_desktop "")
  if(ARG_WM)
    list(APPEND _desktop --wm ${ARG_WM})
    list(APPEND ARG_SERVICES x11)
  endif()
  if(ARG_SCREEN)
    list(APPEND _desktop --screen ${ARG_SCREEN})
    list(APPEND ARG_SERVICES x11)
  endif()
  list(REMOVE_DUPLICATES ARG_SERVICES)
  set(_platform offscreen)
  if("x11" IN_LIST ARG_SERVICES)
    set(_platform xcb)
  endif()
  list(JOIN ARG_SERVICES "," _services)
  if(_services STREQUAL "")
    set(_services none)
  endif()
  set(_labels ${ARG_SERVICES} ${ARG_WM})
  # Qt Test ends a test function after 300 s (all its rows together): a
  # program of many real-app rows on a busy machine takes longer, so the
  # entry's own TIMEOUT is the one bound.
  set(_environment LC_ALL=C.UTF-8 LANG=C.UTF-8 QT_QPA_PLATFORM=${_platform}
    QTEST_FUNCTION_TIMEOUT=86400000 VOZOZODOD_SOURCE_DIR=${PROJECT_SOURCE_DIR} ${ARG_ENVIRONMENT})
  add_test(NAME ${name}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-test-services.sh --services ${_services} ${_desktop} -- ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${_labels}"
    ENVIRONMENT "${_environment}")
endfunction()

# vz_add_test(<name> SOURCES ... LIBS ... [SERVICES x11 dbus secrets pulse atspi] [TIMEOUT s] [FUNCTIONS ...])
# One Qt Test executable and its ctest entry (vz_add_test_entry). Services
# name what the test needs from scripts/with-test-services.sh; the test
# skips when run alone without them and fails under the harness if one is
# missing. Each entry has its own services, so none waits for another.
# FUNCTIONS: the entry runs only these (further ones get entries of their
# own through vz_add_desktop_test, to run beside it).
function(vz_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;SERVICES;FUNCTIONS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vz_settings vz_test_support Qt6::Test ${ARG_LIBS})
  # Further entries of the same program (vz_add_desktop_test) start the same services.
  set_target_properties(${name} PROPERTIES VZ_TEST_SERVICES "${ARG_SERVICES}")
  vz_add_test_entry(${name} SERVICES ${ARG_SERVICES} TIMEOUT ${ARG_TIMEOUT} COMMAND $<TARGET_FILE:${name}> ${ARG_FUNCTIONS})
endfunction()

# vz_add_desktop_test(<test program> WM <jwm|openbox|xfwm4> [SCREEN WxH] [NAME <ctest name>] [FUNCTIONS ...])
# Runs a test program made by vz_add_test once more, with its services and
# on a screen of that size (1280x800 unless given) with that window
# manager: only the named test functions, or all.
function(vz_add_desktop_test target)
  cmake_parse_arguments(ARG "" "WM;SCREEN;NAME" "FUNCTIONS" ${ARGN})
  if(NOT ARG_SCREEN)
    set(ARG_SCREEN 1280x800)
  endif()
  if(NOT ARG_NAME)
    set(ARG_NAME ${target}_${ARG_WM})
  endif()
  get_target_property(_services ${target} VZ_TEST_SERVICES)
  if(NOT _services)
    set(_services "")
  endif()
  vz_add_test_entry(${ARG_NAME} SERVICES ${_services} WM ${ARG_WM} SCREEN ${ARG_SCREEN}
    COMMAND $<TARGET_FILE:${target}> ${ARG_FUNCTIONS})
endfunction()

# vz_add_benchmark(<name> SOURCES ... LIBS ...): a Google Benchmark binary, built, never run by ctest.
function(vz_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vz_settings benchmark::benchmark ${ARG_LIBS})
endfunction()
