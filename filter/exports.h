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

// The requests are the records the public header lays out. The module reads them by
// offset (abi/records.h) and never as structs, so here they stay incomplete; a file
// that includes the public header too sees the same declarations.
struct InfoRequest;
struct LoadRequest;
struct SaveRequest;

extern "C" {
CUT_EXPORT int32_t CUT_STDCALL DllMain(void* module, uint32_t reason, void* reserved);
CUT_EXPORT int32_t CUT_STDCALL fltInfo(InfoRequest* request);
CUT_EXPORT int32_t CUT_STDCALL fltLoad(LoadRequest* request);
CUT_EXPORT int32_t CUT_STDCALL fltSave(SaveRequest* request);
}
