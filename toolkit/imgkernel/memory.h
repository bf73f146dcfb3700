// SPDX-License-Identifier: MIT
#pragma once

// Gives the spare blocks back to the C runtime, when the kernel is unloaded.
void kernelReleaseSpareBlocks();
