// SPDX-License-Identifier: MIT
// fltSave: the host's settings for the request, then the save.

#include "cut/save.h"

#include "abi/records.h"
#include "abi/status.h"
#include "filter/exports.h"
#include "runtime/request.h"

extern "C" int32_t CUT_STDCALL fltSave(SaveRequest* record) {
  RequestScope scope(loadPointer<const uint8_t*>(record, layout::SaveRequest::kSettings));
  if (!scope.applied()) return scope.settingsUnreadable() ? ERROR_FILE_FORMAT : ERROR_NO_MEMORY;
  Request& request = scope.request();
  return request.run(cutSave, record);
}
