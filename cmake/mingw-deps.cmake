# SPDX-License-Identifier: MIT
# The libpng of cutconv.exe and of the web page, static, from the Debian source that
# scripts/setup fetched: the release the Linux cutconv links.
# Ninja builds them once per build folder; later builds find them up to date.
if(NOT EXISTS ${CUT_DEPS_DIR}/libpng)
  message(FATAL_ERROR "${CUT_DEPS_DIR}/libpng is missing: run scripts/setup")
endif()

# scripts/setup wrote the system's libpng version and the fetched one's.
if(EXISTS ${CUT_DEPS_DIR}/libpng.versions)
  file(STRINGS ${CUT_DEPS_DIR}/libpng.versions png_versions)
  list(GET png_versions 0 system_png)
  list(LENGTH png_versions png_version_count)
  if(png_version_count GREATER 1)
    list(GET png_versions 1 fetched_png)
    execute_process(COMMAND dpkg --compare-versions ${fetched_png} lt ${system_png}
                    RESULT_VARIABLE png_newer)
    if(png_newer EQUAL 0)
      if(EMSCRIPTEN)
        set(png_user "The web page")
      else()
        set(png_user "cutconv.exe")
      endif()
      message(WARNING "${png_user} is built with libpng ${fetched_png}, older than the system's "
                      "${system_png}: it lacks the fixes that came since. cutconv reads only the "
                      "chunks it uses, but update the source when the archive serves it.")
    endif()
  endif()
endif()

if(EMSCRIPTEN)
  # No zlib for WebAssembly either: the Linux build's release, from its Debian source.
  include(${CMAKE_SOURCE_DIR}/cmake/zlib-source.cmake)
  set(CUT_ZLIB_STATIC zlib_static)
else()
  # Debian's libz-mingw-w64-dev; the archive by name, since the import library for
  # zlib1.dll sits beside it.
  find_library(CUT_ZLIB_STATIC NAMES libz.a REQUIRED)
endif()

set(png_dir ${CUT_DEPS_DIR}/libpng)
configure_file(${png_dir}/scripts/pnglibconf.h.prebuilt ${CMAKE_BINARY_DIR}/deps/png/pnglibconf.h COPYONLY)
add_library(png_static STATIC
  ${png_dir}/png.c ${png_dir}/pngerror.c ${png_dir}/pngget.c ${png_dir}/pngmem.c ${png_dir}/pngpread.c
  ${png_dir}/pngread.c ${png_dir}/pngrio.c ${png_dir}/pngrtran.c ${png_dir}/pngrutil.c ${png_dir}/pngset.c
  ${png_dir}/pngtrans.c ${png_dir}/pngwio.c ${png_dir}/pngwrite.c ${png_dir}/pngwtran.c ${png_dir}/pngwutil.c)
target_include_directories(png_static SYSTEM PUBLIC ${png_dir} ${CMAKE_BINARY_DIR}/deps/png)
# The filters' SSE code only speeds up reading; leaving it out keeps the source list plain.
target_compile_definitions(png_static PRIVATE PNG_INTEL_SSE_OPT=0)
target_compile_options(png_static PRIVATE -O2 -w)
target_link_libraries(png_static PUBLIC ${CUT_ZLIB_STATIC})

