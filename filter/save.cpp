// fltSave: the host's settings for the request, then the save.

#include "cut/save.h"

#include "abi/records.h"
#include "abi/status.h"
#include "filter/exports.h"
#include "runtime/context.h"

extern "C" int32_t CUT_STDCALL fltSave(void* request) {
  RequestSettings settings(loadPointer<const uint8_t*>(request, SaveRequest::kSettings));
  if (!settings.applied()) return ERROR_NO_MEMORY;
  return cutSave(static_cast<uint8_t*>(request));
}
