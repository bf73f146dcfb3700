// SPDX-License-Identifier: MIT
#pragma once

// What a status of the module's exports means, in words a user can read.

#include <cstdint>
#include <string>

namespace host {

// The public header's text for a status fltInfo, fltLoad or fltSave returned; any value
// the module does not return itself is one a host's row callback or prepare hook gave,
// and its text carries the number.
std::string statusText(int32_t status);

}  // namespace host
