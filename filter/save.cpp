// fltSave: the host's settings for the request, then the save.

#include "cut/save.h"

#include "abi/records.h"
#include "abi/status.h"
#include "filter/exports.h"
#include "runtime/request.h"

namespace {

struct SaveCall {
  uint8_t* record;
  Request* request;
};

int32_t runSave(void* arg) {
  auto* call = static_cast<SaveCall*>(arg);
  return cutSave(call->record, *call->request);
}

}  // namespace

extern "C" int32_t CUT_STDCALL fltSave(void* record) {
  Request request(loadPointer<const uint8_t*>(record, SaveRequest::kSettings));
  if (!request.applied()) return ERROR_NO_MEMORY;
  SaveCall call{static_cast<uint8_t*>(record), &request};
  return request.run(runSave, &call);
}
