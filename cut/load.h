// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "runtime/request.h"

// Loads the image named in request row by row into the host's callback. Its file and
// buffers are held by held, which gives back what is left when the request ends.
int32_t cutLoad(uint8_t* request, Request& held);
