#pragma once

// Running a command on its inputs: the collision check before anything is written, then
// each input on up to options.jobs threads, with reports in input order.

#include <string>

#include "toolkit/host/module.h"
#include "tools/cutconv/commands.h"
#include "tools/cutconv/report.h"

namespace cutconv {

using OneFile = bool (*)(const FilterModule&, const Options&, const std::string&, Report&);

// The exit status: 0 when every input succeeded, 1 when any failed or outputs collide.
int forEachInput(const FilterModule& filter, const Options& options, Command command, OneFile each);

}  // namespace cutconv
