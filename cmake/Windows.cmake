# Settings for the Windows x64 target (included after project(), where WIN32
# describes the target rather than the build machine).

# Modules and programs depend on Windows system DLLs only: no host ships the
# MinGW C++ runtime, libgcc or winpthreads, so they are linked in.
add_link_options(-static)
# The atomic wait uses WaitOnAddress, which Windows has since Windows 8 (6.2):
# the PE header says so, and an older Windows refuses the DLL cleanly instead
# of failing to resolve the import while loading it.
add_link_options(-Wl,--major-subsystem-version,6,--minor-subsystem-version,2
  -Wl,--major-os-version,6,--minor-os-version,2)
# Resource scripts (.rc, the editor's images) are compiled by windres.
enable_language(RC)
# Windows headers: no min/max macros, wide-character API names by default.
add_compile_definitions(NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0602)

# Programs built here run under wine, in a prefix of this build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh CACHE FILEPATH
  "Runs a program built for Windows" FORCE)
# Listing a test program's cases needs wine too: do it when CTest runs, not as
# a build step.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# GoogleTest built for the target from the sources Debian ships (googletest),
# under the names find_package(GTest) gives on Linux.
macro(ovrin_add_googletest)
  set(ovrin_gtest_source /usr/src/googletest)
  if(NOT EXISTS ${ovrin_gtest_source}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${ovrin_gtest_source} (Debian: googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${ovrin_gtest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endmacro()
