// The records behind HMODULEs, as far as other kernel parts need them.
// Private to the platform library.
#pragma once

#include <string>

#include "kernel/types.h"

namespace qx {

// Load address of the module (what dladdr reports as dli_fbase for any
// address inside it); null for an unknown HMODULE. Null stands for the
// program.
const void* ModuleBase(HMODULE module);

// Load address of the module that contains `address`, or null.
const void* ModuleBaseOfAddress(const void* address);

// Why the calling thread's last failed LoadLibrary failed, naming the file:
// dlerror's text, or that no file of the name was found.
std::string LastLoadFailure();

}  // namespace qx
