// SPDX-License-Identifier: MIT
#pragma once

// Running a command on its inputs: the checks before anything is read or written (an
// input named twice, colliding outputs), then each input on up to options.jobs threads,
// with reports in input order.

#include <string>

#include "tools/cutconv/commands.h"
#include "tools/cutconv/report.h"

namespace cutconv {

// The exit status: 0 when every input succeeded, 1 when any failed or outputs collide,
// 2 when an input is named twice (a usage error, found before anything runs).
int forEachInput(const Options& options, const CommandEntry& command);

}  // namespace cutconv
