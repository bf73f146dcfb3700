# SPDX-License-Identifier: MIT
# cut_version_resource(target description): a Windows version resource for target,
# from the project's version, so that Explorer's Properties and GetFileVersionInfo
# show it; a program gets its application manifest beside it.
function(cut_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  set(CUT_RESOURCE_DESCRIPTION "${description}")
  set(CUT_RESOURCE_NAME ${target})
  set(CUT_RESOURCE_MANIFEST "")
  if(type STREQUAL "EXECUTABLE")
    set(CUT_RESOURCE_FILE_TYPE VFT_APP)
    set(CUT_RESOURCE_FILE ${target}.exe)
    # A program's application manifest: resource 1 of type 24 (RT_MANIFEST), which
    # Windows reads when it starts the program.
    set(manifest ${CMAKE_BINARY_DIR}/version/${target}.manifest)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/application.manifest.in ${manifest} @ONLY)
    set(CUT_RESOURCE_MANIFEST "1 24 \"${manifest}\"")
  else()
    set(CUT_RESOURCE_FILE_TYPE VFT_DLL)
    set(CUT_RESOURCE_FILE ${target}.dll)
  endif()
  set(rc ${CMAKE_BINARY_DIR}/version/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  if(CUT_RESOURCE_MANIFEST)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${manifest})
  endif()
endfunction()
