# Tests of the Win32 build run under Wine, all in one Wine session (scripts/wine-session.sh):
# a ctest fixture boots it before the first such test and ends it after the last, since
# booting a prefix costs far more than most tests. A test added with qsetup_add_wine_test
# runs with the session's environment (WINEPREFIX, DISPLAY, ...): its command starts
# Windows programs with ${QSETUP_WINE_LOADER}.
#
# Both builds run in a 64-bit prefix by default, as most Windows machines are today: its
# system processes (services, devices, the desktop) are 64-bit programs, which run without
# emulation where the kernel cannot run 32-bit ones, and booting a copy of it takes
# seconds. The i686 programs run in it through `wine` (the 32-bit loader, emulated on such
# a kernel) as 32-bit programs run on 64-bit Windows; the x86_64 build's through the
# 64-bit loader itself, at native speed: it is the build that runs the unit tests.
# QSETUP_WINE_ARCH=win32 runs the i686 build's tests in a 32-bit prefix instead.
#
#   qsetup_add_wine_test(NAME COMMAND ARG... [TIMEOUT SECONDS] [EXCLUSIVE])
#
# EXCLUSIVE: the test changes the prefix's shared state (the Windows folder, the registry)
# and runs alone; the others may run side by side with it under ctest -j.
include_guard(GLOBAL)
enable_testing()

set(QSETUP_WINE_SESSION ${CMAKE_BINARY_DIR}/wine-session)
set(QSETUP_WINE_SESSION_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/wine-session.sh)
set(QSETUP_WINE_ARCH win64 CACHE STRING
    "The prefix the Windows tests run in: win64 (as 64-bit Windows) or win32 (i686 build only)")
set_property(CACHE QSETUP_WINE_ARCH PROPERTY STRINGS win64 win32)
# The toolchain names the loader for its programs: `wine` for i686, the 64-bit loader itself
# for x86_64.
set(QSETUP_WINE_LOADER ${CMAKE_CROSSCOMPILING_EMULATOR})
if(CMAKE_SIZEOF_VOID_P EQUAL 8 AND NOT QSETUP_WINE_ARCH STREQUAL "win64")
  message(FATAL_ERROR "x86_64 programs need a 64-bit prefix (QSETUP_WINE_ARCH=win64)")
endif()

add_test(NAME wine_session_start
         COMMAND bash ${QSETUP_WINE_SESSION_SCRIPT} start ${QSETUP_WINE_SESSION}
                 ${QSETUP_WINE_ARCH})
add_test(NAME wine_session_stop
         COMMAND bash ${QSETUP_WINE_SESSION_SCRIPT} stop ${QSETUP_WINE_SESSION})
# Making the template prefix on a new machine takes minutes under emulation.
set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine_session TIMEOUT 3600)
set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine_session)

function(qsetup_add_wine_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXCLUSIVE" "TIMEOUT" "COMMAND")
  if(NOT arg_COMMAND)
    message(FATAL_ERROR "qsetup_add_wine_test(${name}): no COMMAND")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 1800)
  endif()
  add_test(NAME ${name}
           COMMAND bash ${QSETUP_WINE_SESSION_SCRIPT} run ${QSETUP_WINE_SESSION} ${arg_COMMAND})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_session
                       TIMEOUT ${arg_TIMEOUT} LABELS wine)
  if(arg_EXCLUSIVE)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_prefix)
  endif()
endfunction()
