#pragma once

// What each command does with one input: true when it succeeded; what it has to say
// goes to the input's report.

#include <string>

#include "toolkit/host/module.h"
#include "tools/cutconv/commands.h"
#include "tools/cutconv/report.h"

namespace cutconv {

bool infoOne(const FilterModule& filter, const Options& options, const std::string& input,
             Report& report);
bool decodeOne(const FilterModule& filter, const Options& options, const std::string& input,
               Report& report);
bool encodeOne(const FilterModule& filter, const Options& options, const std::string& input,
               Report& report);
bool thumbnailOne(const FilterModule& filter, const Options& options, const std::string& input,
                  Report& report);

}  // namespace cutconv
