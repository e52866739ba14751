// Virtual-key codes of the toolkit's keys, both ways. Private to the window layer.
#pragma once

#include <QKeyEvent>

#include "kernel/types.h"

namespace qx::ui {

// The Win32 virtual-key code of a key event, 0 for keys without one.
UINT VirtualKeyOf(const QKeyEvent& event);
// The toolkit's key for a virtual-key code, 0 when there is none.
int QtKeyOf(UINT vk);
// The keyboard's and the mouse buttons' state now (GetAsyncKeyState).
bool IsKeyDownNow(UINT vk);

// The window thread's key state as of the input it handles (GetKeyState).
// A key message sets it when the thread takes it from its queue: its key,
// and Shift, Ctrl and Alt as they were with it (`modifiers`: FSHIFT,
// FCONTROL, FALT after the key went down or up). Mouse buttons, and keys
// that become no message (those an open menu takes), set it when the
// toolkit hands them out.
void NoteKey(UINT vk, bool down, BYTE modifiers);
void NoteKeyEvent(const QKeyEvent& event);
void NoteMouseButtons(Qt::MouseButtons buttons);
// FSHIFT, FCONTROL and FALT of a key event, after its key went down or up.
BYTE ModifiersAfter(const QKeyEvent& event);

}  // namespace qx::ui
