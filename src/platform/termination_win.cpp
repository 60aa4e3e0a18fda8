#include "platform/termination.h"

namespace platform {

// A window program on Windows gets its close requests (WM_CLOSE, the end of the
// session) as window messages, which Qt turns into a close of the window.
void onTerminationRequest(std::function<void()>)
{ }

void onNativeWindowDestroyed(quintptr, std::function<void()>)
{ }

} // namespace platform
