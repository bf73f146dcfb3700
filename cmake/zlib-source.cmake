# SPDX-License-Identifier: MIT
# zlib, static, from the Debian source that scripts/setup fetched: the release the Linux
# build links, so that what it deflates comes out byte for byte the same.
if(NOT EXISTS ${CUT_DEPS_DIR}/zlib)
  message(FATAL_ERROR "${CUT_DEPS_DIR}/zlib is missing: run scripts/setup")
endif()
set(zlib_dir ${CUT_DEPS_DIR}/zlib)
add_library(zlib_static STATIC
  ${zlib_dir}/adler32.c ${zlib_dir}/crc32.c ${zlib_dir}/deflate.c ${zlib_dir}/inffast.c
  ${zlib_dir}/inflate.c ${zlib_dir}/inftrees.c ${zlib_dir}/trees.c ${zlib_dir}/zutil.c)
target_include_directories(zlib_static SYSTEM PUBLIC ${zlib_dir})
target_compile_options(zlib_static PRIVATE -O2 -w)
