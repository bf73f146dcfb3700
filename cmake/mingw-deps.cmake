# cutconv.exe's libraries, static, from the Debian sources that scripts/setup fetched:
# the same releases the Linux cutconv links, so both tools write the same bytes.
# Ninja builds them once per build folder; later builds find them up to date.
set(CUT_DEPS_DIR ${CMAKE_SOURCE_DIR}/build/deps CACHE PATH "unpacked libpng and libimagequant sources")
foreach(dep libpng libimagequant)
  if(NOT EXISTS ${CUT_DEPS_DIR}/${dep})
    message(FATAL_ERROR "${CUT_DEPS_DIR}/${dep} is missing: run scripts/setup")
  endif()
endforeach()

# Debian's libz-mingw-w64-dev; the archive by name, since the import library for zlib1.dll
# sits beside it.
find_library(CUT_ZLIB_STATIC NAMES libz.a REQUIRED)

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

# Debian's i386 package is built with x87 arithmetic (no SSE) and -O3; the palette it
# picks depends on the rounding, so this copy is built the same way.
set(liq_dir ${CUT_DEPS_DIR}/libimagequant)
add_library(imagequant_static STATIC
  ${liq_dir}/pam.c ${liq_dir}/mediancut.c ${liq_dir}/blur.c ${liq_dir}/mempool.c ${liq_dir}/kmeans.c
  ${liq_dir}/nearest.c ${liq_dir}/libimagequant.c)
target_include_directories(imagequant_static SYSTEM PUBLIC ${liq_dir})
target_compile_definitions(imagequant_static PRIVATE NDEBUG USE_SSE=0)
target_compile_options(imagequant_static PRIVATE -std=c99 -O3 -mno-sse2 -mfpmath=387 -fopenmp -w)
target_link_libraries(imagequant_static PUBLIC -fopenmp)
