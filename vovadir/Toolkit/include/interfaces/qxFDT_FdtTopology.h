// The frame application's topology interface; declared with the other FDT
// interfaces.
#pragma once

#include "qxFDT_FdtInterfaces.h"
