#pragma once
// Keyboard and pointer input of the window's seat. Keys become engine key events for the
// application, printable ones with their character; key repeats are synthesised from the frame
// loop after the compositor's repeat delay, then at its rate. Pointer input is only tracked and
// printed.
//
// Threads: the main thread only; the listeners run inside QxWaylandDispatch.

struct WaylandWindow;
struct wl_seat;
class CQXApp;

// Installs the seat's listener, which gets the keyboard and pointer when the seat has them.
void QxWaylandAddSeatListener(wl_seat* seat, WaylandWindow& window);
// The application that receives the key events (null: none, keys are dropped).
void QxWaylandSetKeyTarget(CQXApp* app);
// Posts one repeat of the held key when more than the repeat delay has passed since the press, or
// more than the repeat interval since the last repeat.
void QxWaylandCheckKeyRepeat();
// Milliseconds until the held key's next repeat is due (0 when it is), or -1 when no key repeats.
int QxWaylandKeyRepeatDueInMs();
