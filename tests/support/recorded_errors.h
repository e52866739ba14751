// What the toolkit's owners of XML documents are told through OnError, kept
// for the test to read: a base of a test's owner class.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "kernel/format.h"
#include "kernel/types.h"

namespace qxtest {

class CRecordedErrors {
 public:
  void OnError(LPCSTR lpszFormat, ...) {
    va_list args;
    va_start(args, lpszFormat);
    errors.push_back(qx::FormatA(lpszFormat, args));
    va_end(args);
  }

  std::vector<std::string> errors;
};

}  // namespace qxtest
