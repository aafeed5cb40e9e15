#pragma once
// The window hook: a library of its own that watches the X window tree from a
// thread and connection of its own and tells a receiver window, by X client
// messages, when the tracked window moved and when a messenger's video-call
// window appeared or any top-level window was destroyed. It reads geometry,
// class and title of windows, never what they show.
//
// Messages arrive as ClientMessage events of type WINHOOK_MESSAGE_ATOM, format
// 32: data32[0] the message, data32[1] and data32[2] its two parameters.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(WINHOOK_BUILDING)
#define WINHOOK_API __attribute__((visibility("default")))
#else
#define WINHOOK_API
#endif

#define WINHOOK_MESSAGE_ATOM "_TANDREL_WINHOOK"
// The tracked window moved; no parameters.
#define WINHOOK_MOVE 0x8001
// First parameter WINHOOK_MESSENGER_APPEARED (ask HookGetMessengerKind and
// HookGetMessengerRect about it) or WINHOOK_WINDOW_DESTROYED (second
// parameter: the window).
#define WINHOOK_EVENT 0x8002
#define WINHOOK_MESSENGER_APPEARED 1
#define WINHOOK_WINDOW_DESTROYED 2

// Starts watching for `receiver` (an X window id); 1 when running, 0 when the
// display cannot be reached. Again with a running hook it only changes the
// receiver.
WINHOOK_API int32_t HookStart(uint32_t receiver);
// Stops watching and ends the thread; nothing when not running.
WINHOOK_API void HookStop(void);
// The window whose moves are reported; 0 for none. Kept across stops.
WINHOOK_API void HookSetTrackedWindow(uint32_t window);
// Left, top, right, bottom of the last messenger window reported.
WINHOOK_API void HookGetMessengerRect(int32_t* rect);
// 1 MSN, 2 ICQ, 3 Yahoo Messenger, 4 AOL; 0 before any was reported.
WINHOOK_API int32_t HookGetMessengerKind(void);

// The rules that tell messenger windows (see MessengerPatterns.h for the
// text). Returns 0 when every line reads; otherwise the number of the first
// line that does not, and no window is recognised until a good text comes.
WINHOOK_API int32_t HookSetMessengerPatterns(const char* text);

#ifdef __cplusplus
}
#endif
