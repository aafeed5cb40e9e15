// Keys as the key events of the capture component carry them: the Windows
// virtual-key code, whose low byte is the event's character ('A' for the A
// key, '1' for the 1 key whatever Shift makes of it, 0x70 for F1). Plain
// mapping from Qt's key codes, for a US keyboard layout.
#pragma once

// 0 for a key that has no virtual-key code.
int QMVirtualKey(int qtKey, bool keypad);
