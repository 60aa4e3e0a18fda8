#pragma once
// Setting the clock through an elevated copy of this program, when the user's
// own token lacks the system-time privilege (every standard user, and every
// administrator under UAC). Plain Win32 without Qt, so the handshake is built
// and run under Wine with the core-only cross build; the window's setter
// (clock_setter_win.cpp) waits for the copy without blocking.
#include "core/elevated_clock.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A started copy's process handle (the caller closes it), or why none started:
// ERROR_CANCELLED when the user declined the UAC prompt.
struct ElevatedStart {
    HANDLE process = nullptr;
    DWORD error = ERROR_SUCCESS;
};

// Starts `program` with `parameters`.
using Launcher = std::function<ElevatedStart(const std::wstring& program, const std::wstring& parameters)>;

// The real launcher: ShellExecuteExW with the verb "runas", which shows the UAC
// prompt, in front of `owner` (the window the user clicked in; may be null),
// and returns once it is answered.
Launcher elevatedLauncher(HWND owner);

// This program's own path, to start its elevated copy.
std::wstring ownProgramPath();

// The performance counter: machine-wide, so a reading in one process is
// compared with a reading in another.
std::int64_t performanceCounter();
std::int64_t performanceFrequency();

// The PC clock, UTC ms since 1970.
std::int64_t pcUtcMs();

// Starts the copy that sets the clock to `request`.
ElevatedStart startElevatedSetting(const Launcher& launch, const std::wstring& program,
                                   const core::ElevatedRequest& request);

// Starts the copy on a thread of its own, since the launcher returns only once
// the prompt is answered; readyEvent() is signalled then, so a window waits
// for it through its event loop. Dropped before that, the thread finishes on
// its own and closes what it started.
class ElevatedLaunch {
public:
    ElevatedLaunch(Launcher launch, std::wstring program, const core::ElevatedRequest& request);
    ~ElevatedLaunch();
    ElevatedLaunch(const ElevatedLaunch&) = delete;
    ElevatedLaunch& operator=(const ElevatedLaunch&) = delete;

    HANDLE readyEvent() const;
    // Once readyEvent() is signalled: what the launcher gave; the process
    // handle now belongs to the caller.
    ElevatedStart take();

    struct Shared; // with the launching thread, which may outlive this

private:
    std::shared_ptr<Shared> shared_;
};

// Sets the PC clock (SetSystemTime) to the instant instantMs() returns, read
// last, right before the write, after enabling the system-time privilege for
// this write only; ERROR_SUCCESS or the system's error (ERROR_NOT_ALL_ASSIGNED
// or ERROR_PRIVILEGE_NOT_HELD: the token lacks the right).
DWORD writeSystemTime(const std::function<std::int64_t()>& instantMs);

// What an ended copy's exit code says (its handle stays open).
core::ElevatedExit elevatedExitOf(HANDLE process);

// What the elevated copy reads and does; a test stands in for each.
struct ElevatedSide {
    std::function<std::int64_t()> counter;
    std::function<std::int64_t()> counterFrequency;
    std::function<std::int64_t()> pcUtcMs;
    // Sets the clock to instantMs(), called as late as it can be (after the
    // privilege is enabled); ERROR_SUCCESS or the system's error.
    std::function<DWORD(const std::function<std::int64_t()>& instantMs)> setClock;
};

// The elevated copy's work for its command line (without the program's own
// name): exactly one argument, the hidden option. Returns the exit code.
std::uint32_t runElevatedSetting(const std::vector<std::string_view>& arguments, const ElevatedSide& side);

// Whether a command line (without the program's own name) is meant for the
// elevated copy: its first argument starts with the hidden option.
bool isElevatedSettingCommandLine(const std::vector<std::string_view>& arguments);

} // namespace platform
