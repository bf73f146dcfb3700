# SPDX-License-Identifier: MIT
# The web page's toolchain: Debian's emscripten, WebAssembly with SIMD.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
# emcc's link runs its JavaScript tools under node, which finds Debian's node modules
# (acorn and the like) only when told where they are: for the compiler checks here and
# for every link the build makes.
set(ENV{NODE_PATH} /usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
