// The folder of the running program, where the build puts every module a
// test or benchmark loads by name (qxtest::ProgramFolder, with TestBin).
#pragma once

#include "support/test_bin.h"
