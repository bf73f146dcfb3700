# SPDX-License-Identifier: MIT
# Debian's build flags for what a package is made from: the hardening (stack protector,
# fortified calls, read-only relocations bound at load) and 64-bit file offsets, so that
# every unit that touches files works past 2 GiB on a 32-bit system. Taken from
# dpkg-buildflags for the build's own architecture (CUT_DEB_ARCHITECTURE), appended to
# the flags CMake starts from; a machine without dpkg builds with CMake's alone.
# Sanitizer and fuzzing builds keep theirs: fortified calls need optimisation, and the
# sanitizers check what the hardening checks.
find_program(CUT_DPKG_ARCHITECTURE dpkg-architecture)
find_program(CUT_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT CUT_DPKG_ARCHITECTURE OR NOT CUT_DPKG_BUILDFLAGS)
  return()
endif()
# The multiarch name (i386-linux-gnu) is no GNU system type dpkg knows by default, so
# it warns while it maps it.
execute_process(COMMAND ${CUT_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                OUTPUT_VARIABLE CUT_DEB_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
if(CUT_SANITIZE OR CUT_FUZZ)
  return()
endif()
foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${CUT_DEB_ARCHITECTURE}
                          "DEB_BUILD_MAINT_OPTIONS=hardening=+all future=+lfs"
                          ${CUT_DPKG_BUILDFLAGS} --get ${kind}
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE cut_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
string(APPEND CMAKE_C_FLAGS " ${cut_CPPFLAGS} ${cut_CFLAGS}")
string(APPEND CMAKE_CXX_FLAGS " ${cut_CPPFLAGS} ${cut_CXXFLAGS}")
foreach(kind EXE SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${cut_LDFLAGS}")
endforeach()
