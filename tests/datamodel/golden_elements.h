// Golden FF H1 transaction elements: each stands exactly as its record
// writes it, with the reference DMTEST_COMM_REF, and its document is valid.
#pragma once

#include <vector>

#include "atl/atlcomcli.h"

namespace dmtest {

struct GoldenTransaction {
  DWORD dwKind;
  const wchar_t* pszElement;
  // The element as it is written back after a validating read, where the
  // schema adds a default attribute; null when that is pszElement.
  const wchar_t* pszReadBack = nullptr;
};

// One element per request, in the order a request document is probed.
extern const std::vector<GoldenTransaction> kRequests;
// One element per response, error and indication the channel writes.
extern const std::vector<GoldenTransaction> kResponses;
// Further valid forms: optional parts left out, other alternatives chosen.
extern const std::vector<GoldenTransaction> kRequestVariants;
extern const std::vector<GoldenTransaction> kResponseVariants;

}  // namespace dmtest
