// SPDX-License-Identifier: MIT
#pragma once

// Every function that crosses the module boundary (exports, host callbacks, I/O
// operations, kernel operations, window procedures) uses the Windows API calling
// convention, in which the callee removes its arguments. One macro keeps that uniform.
#if defined(__i386__) || defined(_M_IX86)
#define CUT_STDCALL __attribute__((stdcall))
#else
#error "cutfilter is a 32-bit x86 module; build it with -m32 or the i686 MinGW toolchain"
#endif
