// SPDX-License-Identifier: MIT
// fltLoad: the host's settings for the request, then the load inside the fault guard.

#include "cut/load.h"

#include "abi/records.h"
#include "abi/status.h"
#include "filter/exports.h"
#include "runtime/request.h"

extern "C" int32_t CUT_STDCALL fltLoad(LoadRequest* record) {
  RequestScope scope(loadPointer<const uint8_t*>(record, layout::LoadRequest::kSettings));
  if (!scope.applied()) return scope.settingsUnreadable() ? ERROR_FILE_FORMAT : ERROR_NO_MEMORY;
  Request& request = scope.request();
  bool faulted = false;
  int32_t result = request.runGuarded(cutLoad, record, &faulted);
  return faulted ? ERROR_FILE_FORMAT : result;
}
