# SPDX-License-Identifier: MIT
# libimagequant for both cutconv tools, static, from the Debian source that scripts/setup
# fetched. A quantised picture's bytes must follow only the input and the options: the
# system's i386 library computes in x87 registers, whose rounding follows where the
# compiler spills them, and sums per thread, which follows the number of cores. Built
# here with SSE2 arithmetic (the project's flags), its SSE code on both systems, one
# sort for both C libraries, and without OpenMP, one thread, so that both tools and
# every machine agree.
set(CUT_DEPS_DIR ${CMAKE_SOURCE_DIR}/build/deps CACHE PATH "unpacked libpng and libimagequant sources")
set(liq_dir ${CUT_DEPS_DIR}/libimagequant)
if(NOT EXISTS ${liq_dir})
  message(FATAL_ERROR "${liq_dir} is missing: run scripts/setup")
endif()
add_library(imagequant_static STATIC
  ${liq_dir}/pam.c ${liq_dir}/mediancut.c ${liq_dir}/blur.c ${liq_dir}/mempool.c ${liq_dir}/kmeans.c
  ${liq_dir}/nearest.c ${liq_dir}/libimagequant.c ${CMAKE_SOURCE_DIR}/tools/cutconv/imagequant_sort.c)
target_include_directories(imagequant_static SYSTEM PUBLIC ${liq_dir})
# Its qsort calls go to a stable sort of the tree's own: each C library orders equal
# elements its own way.
target_compile_definitions(imagequant_static PRIVATE NDEBUG USE_SSE=1 qsort=cutconv_stable_qsort)
target_compile_options(imagequant_static PRIVATE -std=c99 -O3 -w)
if(EMSCRIPTEN)
  # Its SSE code asks the CPU by x86 assembly unless it is on x86-64, where SSE is
  # certain; in WebAssembly SIMD it is certain too.
  target_compile_definitions(imagequant_static PRIVATE __amd64=1)
endif()
target_link_libraries(imagequant_static PUBLIC m)
