// What a result means, for the tools to print: the driver library's result
// codes and the HRESULTs the system's calls return, each by its meaning with
// the code beside it ("the interface is in use by another program (15)").
#pragma once

#include <cstdint>
#include <string>

#include "com/hresult.h"

namespace qxtools {

// "<meaning> (<code>)"; a code the driver does not give: "driver result <code>".
std::string DriverResultText(int32_t code);

// "<meaning> (<name>, 0x<code>)"; an unknown one: "result 0x<code>".
std::string HresultText(HRESULT hr);

}  // namespace qxtools
