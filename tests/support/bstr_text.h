// A BSTR's text as a test compares it.
#pragma once

#include <string>
#include <string_view>

#include "kernel/utf.h"
#include "oleaut/oleauto.h"

namespace qxtest {

// The text; empty for none.
inline std::wstring Text(BSTR bs) { return bs ? std::wstring(bs, SysStringLen(bs)) : std::wstring(); }

// As UTF-8; "(null)" for none, so that a missing string shows in a failure.
inline std::string NarrowText(BSTR bs) {
  return bs ? qx::WideToUtf8(std::wstring_view(bs, SysStringLen(bs))) : std::string("(null)");
}

}  // namespace qxtest
