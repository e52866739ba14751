// Private to the platform library: lets a reader of the locale's separators
// keep what it looked up for as long as they stay the same.
#pragma once

namespace qx {

// Changes with every change of the separators.
unsigned LocaleSeparatorsVersion();

}  // namespace qx
