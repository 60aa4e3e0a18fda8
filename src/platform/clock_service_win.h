#pragma once
// The clock service (Windows): a small service running as LocalService, which
// holds the system-time privilege, sets the clock for members of the local
// group "sattakt" and for administrators, so neither a UAC prompt per setting
// nor "Als Administrator ausführen" is needed, and keeping works for a
// standard user. Both ends of its named pipe are here, plain Win32 without Qt,
// so they are built and run under Wine with the core-only cross build; the
// protocol itself is core/clock_service.h.
#include "core/clock_service.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace platform {

// The service's name (net start sattakt), the group whose members it serves,
// and its pipe.
inline constexpr const wchar_t* kClockServiceName = L"sattakt";
inline constexpr const wchar_t* kClockServiceGroup = L"sattakt";
inline constexpr const wchar_t* kClockServicePipe = L"\\\\.\\pipe\\sattakt-uhr";

// What a client of the pipe may do: read and write its messages. Not create
// another instance of the pipe (FILE_CREATE_PIPE_INSTANCE), not change its
// descriptor or owner.
inline constexpr DWORD kPipeClientAccess = FILE_GENERIC_READ | FILE_WRITE_DATA;

struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreeDeleter>;

// Owners of a kernel handle and of a service manager's handle, for both ends
// of the pipe and the service's setting up.
struct HandleCloser {
    void operator()(HANDLE handle) const
    {
        if (handle && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;
struct ServiceHandleCloser {
    void operator()(SC_HANDLE handle) const
    {
        if (handle)
            CloseServiceHandle(handle);
    }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleCloser>;
using Sid = std::vector<BYTE>;

// The SID of an account or group on this PC ("sattakt", "PC\\Hans"), if there is one.
std::optional<Sid> accountSid(const std::wstring& name);
// "PC\\Hans" for a SID, or its S-1-5-... form when it names no account.
std::wstring accountName(PSID sid);

// The pipe's descriptor: `group` and the Administrators get kPipeClientAccess,
// nobody else anything (no inherited entries); without a group (null) the
// Administrators alone. Owner and group are the creator's.
SecurityDescriptor pipeSecurityFor(PSID group);

// Whether the descriptor (with owner and group, as an object has it) grants a
// token all of `access`: what Windows checks when a client opens the pipe.
bool admits(PSECURITY_DESCRIPTOR descriptor, HANDLE token, DWORD access);

// What the service reads and does; a test stands in for each.
struct ServiceSide {
    std::function<std::int64_t()> monotonicNs;
    std::function<std::int64_t()> counter;
    std::function<std::int64_t()> counterFrequency;
    std::function<std::int64_t()> pcUtcMs;
    // Sets the clock to instantMs(), called as late as it can be; ERROR_SUCCESS or the system's error.
    std::function<DWORD(const std::function<std::int64_t()>& instantMs)> setClock;
    // Keeps the Windows time service from synchronising (called again while
    // the pause lasts, in case something started it), and lets it again.
    std::function<DWORD()> holdTimeSync;
    std::function<DWORD()> releaseTimeSync;
    // One entry for the event log: EVENTLOG_INFORMATION_TYPE or EVENTLOG_WARNING_TYPE, UTF-8.
    std::function<void(WORD type, const std::string& text)> log;
};

// What the service does with one request from `user`, who was checked
// against the pipe's descriptor (`admitted`): whom it serves, that user's
// rate, the form, the reach, then the clock or the time service; each
// setting, correction, pause and failure goes to the log.
class ClockRequests {
public:
    explicit ClockRequests(ServiceSide side);
    core::ServiceAnswer answer(const std::uint8_t* bytes, std::size_t size, bool admitted, const std::string& user);
    // Once in a while and at the end: a pause not renewed in time ends.
    void look();
    void end();

private:
    core::ServiceAnswer set(const core::ServiceRequest& request);
    ServiceSide side_;
    core::ServiceRequestRate rate_;
    core::TimeSyncLease lease_;
};

// Serves the pipe until `stop` is signalled: one client at a time, each
// bounded in time, so a client that connects and says nothing holds nobody
// up for long. `ready` (may be empty) is called once the pipe exists.
// Returns ERROR_SUCCESS after the stop, or why the pipe could not be made
// (ERROR_ACCESS_DENIED: another program holds its name).
DWORD serveClockRequests(HANDLE stop, const std::function<void()>& ready, PSID group, ClockRequests& requests,
                         const wchar_t* pipe = kClockServicePipe);

// Whether a service is set up and running, and its process.
struct ServiceState {
    bool installed = false;
    bool running = false;
    DWORD processId = 0;
};
ServiceState serviceState(const wchar_t* name);

struct ServiceReply {
    core::ServiceReach reach = core::ServiceReach::NoAnswer;
    core::ServiceAnswer answer;  // Answered: what the service said
    DWORD error = ERROR_SUCCESS; // otherwise: the system's error on the way
};

// One request through the pipe, within timeoutMs. `service` names the
// service whose process must hold the pipe's server end (another program that
// took its name gets nothing and gives no answer); null in a test without one.
ServiceReply askClockService(const core::ServiceRequest& request, DWORD timeoutMs, const wchar_t* service,
                             const wchar_t* pipe = kClockServicePipe);

// The same on a thread of its own, so a window waits through its event
// loop; readyEvent() is signalled when reply() holds the reply. Dropped
// before that, the thread finishes on its own.
class ClockServiceCall {
public:
    ClockServiceCall(const core::ServiceRequest& request, DWORD timeoutMs, const wchar_t* service = kClockServiceName,
                     const wchar_t* pipe = kClockServicePipe);
    ~ClockServiceCall();
    ClockServiceCall(const ClockServiceCall&) = delete;
    ClockServiceCall& operator=(const ClockServiceCall&) = delete;

    HANDLE readyEvent() const;
    ServiceReply reply() const;

    struct Shared; // with the thread, which may outlive this

private:
    std::shared_ptr<Shared> shared_;
};

// The account this process runs as, "PC\\Hans", for the texts that tell how to join the group.
std::wstring currentAccountName();

// UTF-8 of a wide text, and back.
std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

} // namespace platform
