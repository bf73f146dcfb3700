// SPDX-License-Identifier: MIT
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

// The requests are the records the public header lays out; the module reads them by
// offset (abi/records.h), never as structs, so here they may stay incomplete. These
// declarations are the header's with the visibility of an export added.
struct InfoRequest;
struct LoadRequest;
struct SaveRequest;

extern "C" {
CUT_EXPORT int32_t CUT_STDCALL DllMain(void* module, uint32_t reason, void* reserved);
CUT_EXPORT int32_t CUT_STDCALL fltInfo(InfoRequest* request);
CUT_EXPORT int32_t CUT_STDCALL fltLoad(LoadRequest* request);
CUT_EXPORT int32_t CUT_STDCALL fltSave(SaveRequest* request);
}
