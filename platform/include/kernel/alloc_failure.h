// A switch for tests that makes the platform's allocators fail, so that the
// paths which answer E_OUTOFMEMORY can be walked: BSTRs (SysAllocString*),
// SAFEARRAY descriptors and data (SafeArrayCreate*, SafeArrayAlloc*),
// CoTaskMemAlloc, and the XML layer's documents (a new DOMDocument, and the
// tree a load parses). Off unless a test turns it on; off, an allocation
// pays one relaxed load for it. One process-wide count: a test that turns it
// on runs its allocations on one thread.
#pragma once

#include "kernel/types.h"

extern "C" {

// From now on `nAllowed` allocations succeed and every later one fails; 0
// fails them all, -1 turns the switch off (and is how a test ends).
void QxFailAllocationsAfter(LONG nAllowed);
// How many allocations the switch refused since it was last set.
LONG QxRefusedAllocations(void);

}  // extern "C"
