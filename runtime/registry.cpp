// SPDX-License-Identifier: MIT
// The slot registry. Nodes come zero-filled from the kernel; links and values are
// 32-bit words. Releases unlink under the lock and run destructors after it, so a
// destructor may take the context lock without inverting the lock order.

#include "runtime/registry.h"

#include "abi/records.h"
#include "kernel/kernel.h"
#include "platform/platform.h"
#include "runtime/spinlock.h"

namespace {

SpinLock registryLock;

// A RegistryOwner and a ThreadSlot share one 28-byte node layout; each kind uses the
// fields named for it. The SlotRegistry is the list of owners, each with its list of
// slots.
struct RegistryNode {
  uint32_t previous;
  uint32_t next;
  uint32_t firstOrValue;  // owner: first slot; slot: the stored value
  uint32_t threadId;      // slot only
  uint32_t threadHandle;  // slot only, kept but never consulted
  uint32_t destructor;    // owner only
  uint32_t threadSerial;  // slot only: which thread of that identifier
};
static_assert(sizeof(RegistryNode) == 28);
using RegistryOwner = RegistryNode;
using ThreadSlot = RegistryNode;

struct SlotRegistry {
  uint32_t owners = 0;  // the first owner
};
SlotRegistry registry;

RegistryNode* node(uint32_t word) { return pointerFromWord<RegistryNode*>(word); }

RegistryOwner* findOwner(uint32_t owner) {
  for (uint32_t at = registry.owners; at != 0; at = node(at)->next) {
    if (at == owner) return node(at);
  }
  return nullptr;
}

// The slot with the thread's identifier, whichever thread of that identifier made it.
ThreadSlot* findSlot(RegistryOwner* owner, uint32_t thread) {
  for (uint32_t at = owner->firstOrValue; at != 0; at = node(at)->next) {
    if (node(at)->threadId == thread) return node(at);
  }
  return nullptr;
}

void unlink(uint32_t& head, RegistryNode* n) {
  if (n->previous != 0)
    node(n->previous)->next = n->next;
  else
    head = n->next;
  if (n->next != 0) node(n->next)->previous = n->previous;
  n->previous = n->next = 0;
}

void pushFront(uint32_t& head, RegistryNode* n) {
  n->previous = 0;
  n->next = head;
  if (head != 0) node(head)->previous = pointerWord(n);
  head = pointerWord(n);
}

// Slots taken out of the registry, waiting for destructor and free in list order.
struct Released {
  uint32_t first = 0;
  uint32_t last = 0;

  void append(ThreadSlot* slot, uint32_t destructor) {
    slot->destructor = destructor;
    slot->next = 0;
    slot->previous = last;
    if (last != 0)
      node(last)->next = pointerWord(slot);
    else
      first = pointerWord(slot);
    last = pointerWord(slot);
  }

  void finish() {
    for (uint32_t at = first; at != 0;) {
      ThreadSlot* slot = node(at);
      at = slot->next;
      if (slot->destructor != 0) {
        pointerFromWord<RegDestructor>(slot->destructor)(slot->firstOrValue);
      }
      kernelFree(slot);
    }
  }
};

// Moves all slots of an owner into released, front first.
void takeSlots(RegistryOwner* owner, Released& released) {
  while (owner->firstOrValue != 0) {
    ThreadSlot* slot = node(owner->firstOrValue);
    unlink(owner->firstOrValue, slot);
    released.append(slot, owner->destructor);
  }
}

}  // namespace

uint32_t regCreateOwner(RegDestructor destructor) {
  auto* owner = static_cast<RegistryOwner*>(kernelAllocZeroed(sizeof(RegistryOwner), 1));
  if (owner == nullptr) return kNoOwner;
  owner->destructor = pointerWord(reinterpret_cast<const void*>(destructor));
  SpinGuard guard(registryLock);
  pushFront(registry.owners, owner);
  return pointerWord(owner);
}

int32_t regDestroyOwner(uint32_t owner) {
  Released released;
  RegistryOwner* found;
  {
    SpinGuard guard(registryLock);
    found = findOwner(owner);
    if (found == nullptr) return 0;
    unlink(registry.owners, found);
    takeSlots(found, released);
  }
  released.finish();
  kernelFree(found);
  return 1;
}

int32_t regSetValue(uint32_t owner, uint32_t value) {
  uint32_t thread = platformCurrentThreadId();
  uint32_t serial = platformThreadSerial();
  SpinGuard guard(registryLock);
  RegistryOwner* found = findOwner(owner);
  if (found == nullptr) return 0;
  ThreadSlot* slot = findSlot(found, thread);
  if (slot == nullptr) {
    slot = static_cast<ThreadSlot*>(kernelAllocZeroed(sizeof(ThreadSlot), 1));
    if (slot == nullptr) return 0;
    pushFront(found->firstOrValue, slot);
    slot->threadId = thread;
    slot->threadHandle = platformCurrentThread();
  }
  slot->threadSerial = serial;
  slot->firstOrValue = value;
  return 1;
}

uint32_t regGetValue(uint32_t owner) {
  uint32_t thread = platformCurrentThreadId();
  uint32_t serial = platformThreadSerial();
  SpinGuard guard(registryLock);
  RegistryOwner* found = findOwner(owner);
  if (found == nullptr) return 0;
  ThreadSlot* slot = findSlot(found, thread);
  return slot == nullptr || slot->threadSerial != serial ? 0 : slot->firstOrValue;
}

bool regOwnerListed(uint32_t owner) {
  SpinGuard guard(registryLock);
  return findOwner(owner) != nullptr;
}

namespace {

enum class Which { kAll, kThread, kEndedThread };

void release(Which which) {
  uint32_t thread = platformCurrentThreadId();
  uint32_t serial = which == Which::kEndedThread ? platformThreadSerial() : 0;
  Released released;
  uint32_t emptyOwners = 0;
  {
    SpinGuard guard(registryLock);
    for (uint32_t at = registry.owners; at != 0;) {
      RegistryOwner* owner = node(at);
      at = owner->next;
      if (which == Which::kAll) {
        takeSlots(owner, released);
      } else if (ThreadSlot* slot = findSlot(owner, thread)) {
        if (which == Which::kThread || slot->threadSerial != serial) {
          unlink(owner->firstOrValue, slot);
          released.append(slot, owner->destructor);
        }
      }
      if (owner->firstOrValue == 0) {
        unlink(registry.owners, owner);
        owner->next = emptyOwners;
        emptyOwners = pointerWord(owner);
      }
    }
  }
  released.finish();
  while (emptyOwners != 0) {
    RegistryOwner* owner = node(emptyOwners);
    emptyOwners = owner->next;
    kernelFree(owner);
  }
}

}  // namespace

void regRelease(bool all) { release(all ? Which::kAll : Which::kThread); }

void regReleaseEnded() { release(Which::kEndedThread); }

void regThreadEnds() {
  platformMarkThreadEnding();
  regRelease(false);
}
