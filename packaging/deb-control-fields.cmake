# SPDX-License-Identifier: MIT
# Run by CPack after it made the packages: adds to each .deb's control file the fields
# CPack does not write (CPACK_CUT_DEB_FIELDS_<package>, a list of "Field: value").
foreach(deb ${CPACK_PACKAGE_FILES})
  if(NOT deb MATCHES "/([^/_]+)_[^/]*\\.deb$")
    continue()
  endif()
  set(fields "${CPACK_CUT_DEB_FIELDS_${CMAKE_MATCH_1}}")
  if(NOT fields)
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${tree}/DEBIAN/control control)
  string(JOIN "\n" added ${fields})
  # Before the description, which ends the paragraph.
  string(REPLACE "\nDescription:" "\n${added}\nDescription:" control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -b ${tree} ${deb} OUTPUT_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
