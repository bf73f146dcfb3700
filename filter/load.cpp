// fltLoad: the host's settings for the request, then the load inside the fault guard.

#include "cut/load.h"

#include "abi/records.h"
#include "abi/status.h"
#include "filter/exports.h"
#include "platform/platform.h"
#include "runtime/context.h"

namespace {

struct GuardedLoad {
  const uint8_t* request;
  LoadHoldings holdings;
};

int32_t runLoad(void* arg) {
  auto* load = static_cast<GuardedLoad*>(arg);
  return cutLoad(load->request, load->holdings);
}

int32_t runRelease(void* arg) {
  cutReleaseHoldings(*static_cast<LoadHoldings*>(arg));
  return SUCCESS;
}

}  // namespace

extern "C" int32_t CUT_STDCALL fltLoad(void* request) {
  RequestSettings settings(loadPointer<const uint8_t*>(request, LoadRequest::kSettings));
  if (!settings.applied()) return ERROR_NO_MEMORY;
  GuardedLoad load{static_cast<const uint8_t*>(request), {}};
  bool faulted = false;
  int32_t result = platformGuardedCall(runLoad, &load, &faulted);
  if (!faulted) return result;
  // The interrupted load's file and buffers are still out. Releasing them goes through
  // the host's close, which may fault again; that fault stays inside a guard too.
  bool releaseFaulted = false;
  platformGuardedCall(runRelease, &load.holdings, &releaseFaulted);
  return ERROR_FILE_FORMAT;
}
