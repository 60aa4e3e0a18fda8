#pragma once
// Requests to end the program that do not come through the window's close box.
#include <QtGlobal>

#include <functional>

namespace platform {

// Calls `end` from the event loop when the process is asked to end: SIGTERM,
// SIGINT or SIGHUP on Unix (a signal the process was started ignoring stays
// ignored). A second request while the first is handled ends the process at
// once. Set up once per process; nothing on Windows, where a window program
// gets its close request as a window message.
void onTerminationRequest(std::function<void()> end);

// Calls `gone` from the event loop when the window system destroys the native
// window `window` (its WId) behind the program's back (an X client's XDestroyWindow, as
// `xdotool windowclose` does). Nothing where no such thing happens.
void onNativeWindowDestroyed(quintptr window, std::function<void()> gone);

} // namespace platform
