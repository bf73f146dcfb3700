# SPDX-License-Identifier: MIT
# GoogleTest as installed for this target's architecture, else built here from the
# googletest package's sources (Debian ships its libraries for amd64 only).
find_package(GTest CONFIG QUIET)
if(NOT GTest_FOUND)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(CUT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source folder")
  # Its own build names the targets GTest::gtest and GTest::gtest_main, as the package does.
  add_subdirectory(${CUT_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

