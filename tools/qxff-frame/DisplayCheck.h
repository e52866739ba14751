// Whether qxff-frame can show a page of the DTM, found before any step:
// the toolkit ends a program whose platform cannot open a window, and it
// would do so while the DTM is online.
#pragma once

#include <string>

namespace qxffframe {

// "" when the page can be shown, else why not. Looks at what the platforms
// the toolkit would try need (QT_QPA_PLATFORM's list, else Wayland where
// the session has it and X): a plugin of that name, a display that
// answers, a picture to save where no one sees a window. Then the toolkit
// is started once in a child process on the platform it picks, which must
// come up with a screen. Call it before the program starts a thread.
std::string WhyNoDisplay(bool bScreenshot);

}  // namespace qxffframe
