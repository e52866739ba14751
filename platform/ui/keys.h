// Virtual-key codes of the toolkit's keys, both ways. Private to the window layer.
#pragma once

#include <QKeyEvent>

#include "kernel/types.h"

namespace qx::ui {

// The Win32 virtual-key code of a key event, 0 for keys without one.
UINT VirtualKeyOf(const QKeyEvent& event);
// The toolkit's key for a virtual-key code, 0 when there is none.
int QtKeyOf(UINT vk);
// The state GetKeyState answers: the high bit while the key is down.
bool IsKeyDown(UINT vk);

}  // namespace qx::ui
