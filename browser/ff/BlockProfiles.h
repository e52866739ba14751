// The standard function-block profiles: code, name and parameter list of
// each, as the published FOUNDATION Fieldbus block definitions give them.
// The browser names blocks by them and falls back to them for parameters
// whose object description carries no name.
#pragma once

#include "mfc/afxwin.h"

// One parameter of a standard block, by relative index (0 is the block
// record itself).
struct BlockParameter {
  const char* name;
  WORD type;  // data type index; for records the data structure
  BYTE code;  // object code: 7 simple variable, 8 array, 9 record
  BYTE size;  // bytes of the whole parameter
};

// The record of parameter `relativeIndex` of `profile`; null for a maker's
// own profile (bit 15), a profile not in the dictionary, or an index not
// below the block's parameter count.
const BlockParameter* FindBlockParameter(WORD relativeIndex, WORD profile);
// The parameter count of a profile of the dictionary (the block record
// included); 0 when it has none.
WORD ProfileParameterCount(WORD profile);
// The block's name by its profile: "custom block (%04X)" for a maker's
// profile, the dictionary's name (with "Enhanced " when the revision's high
// byte is set), or "unknown ... block (%04X)".
CString MakeBlockName(WORD profile, WORD revision);
// The profiles of the dictionary in its order, for callers that walk it.
int BlockProfileCount();
WORD BlockProfileCode(int n);
