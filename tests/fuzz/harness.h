// SPDX-License-Identifier: MIT
#pragma once

// Every harness defines the libFuzzer entry point; corpus_main.cpp runs it over a
// folder of inputs when the harness is built as a plain program.

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
