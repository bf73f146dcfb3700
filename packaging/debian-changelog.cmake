# The Debian changelog, made from NEWS.md: one entry for each "## VERSION (YYYY-MM-DD)"
# heading, newest first, pointing to NEWS.md for what the version brings. The newest
# heading must be this project's version.
function(cut_debian_changelog news maintainer out)
  file(STRINGS ${news} headings REGEX "^## ")
  set(text "")
  set(first TRUE)
  foreach(heading ${headings})
    if(NOT heading MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
      message(FATAL_ERROR "NEWS.md: '${heading}' is not '## VERSION (YYYY-MM-DD)'")
    endif()
    set(version ${CMAKE_MATCH_1})
    if(first AND NOT version STREQUAL PROJECT_VERSION)
      message(FATAL_ERROR "NEWS.md's newest version is ${version}, the project's ${PROJECT_VERSION}")
    endif()
    set(first FALSE)
    execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2} 12:00" OUTPUT_VARIABLE date
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND text "cutfilter (${version}) unstable; urgency=medium\n\n"
           "  * Version ${version}: see /usr/share/doc/cutfilter/NEWS.md.\n\n"
           " -- ${maintainer}  ${date}\n\n")
  endforeach()
  file(WRITE ${out} "${text}")
endfunction()
