// SPDX-License-Identifier: MIT
#pragma once

// A process-wide list of owners, each holding at most one 32-bit value per thread.
// Owner handles are checked against the list before use, so a stale handle is
// answered with 0 (or -1 where a handle is given) and never followed. A slot belongs
// to its thread by the thread's identifier and its serial: a slot left by an ended
// thread is never the value of a new thread that got the same identifier.

#include <cstdint>

using RegDestructor = void (*)(uint32_t value);

constexpr uint32_t kNoOwner = 0xFFFFFFFFu;

// A new owner without slots, or kNoOwner when its node cannot be allocated.
uint32_t regCreateOwner(RegDestructor destructor);
// 1 once the owner and its slots are gone (the destructor ran for each slot).
int32_t regDestroyOwner(uint32_t owner);
// 1 once the calling thread's slot holds value; a replaced value is not destroyed.
int32_t regSetValue(uint32_t owner, uint32_t value);
// The calling thread's value, 0 when it has none.
uint32_t regGetValue(uint32_t owner);
// Releases the slots that an ended thread with the calling thread's identifier left;
// their destructors run with no registry lock held.
void regReleaseEnded();
bool regOwnerListed(uint32_t owner);
// Releases every slot and owner (all), or the calling thread's slots; owners left
// without slots are removed either way. Destructors run with no registry lock held.
void regRelease(bool all);
// The calling thread's exit notification: its slots go, and the thread is marked as
// ending, so that what it makes later is released by whoever makes it.
void regThreadEnds();
