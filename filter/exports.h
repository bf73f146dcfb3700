#pragma once

// The module's four exports. The PE build names them through cutfilter.def; the ELF
// build exports exactly these names and hides everything else.

#include <cstdint>

#include "abi/callconv.h"

#if defined(_WIN32)
#define CUT_EXPORT
#else
#define CUT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
CUT_EXPORT int32_t CUT_STDCALL DllMain(void* module, uint32_t reason, void* reserved);
CUT_EXPORT int32_t CUT_STDCALL fltInfo(void* request);
CUT_EXPORT int32_t CUT_STDCALL fltLoad(void* request);
CUT_EXPORT int32_t CUT_STDCALL fltSave(void* request);
}
