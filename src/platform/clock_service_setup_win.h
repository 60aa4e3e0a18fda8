#pragma once
// Setting the clock service up and taking it down again (Windows), for the
// installer, which runs with administrator rights: the group, the event
// log's source, the service with its account and privileges, its right to
// pause the Windows time service. And that pause itself, which the service
// makes. Plain Win32 without Qt.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <string>

namespace platform {

// Where the event log finds the source "sattakt" (under Anwendung / Application).
inline constexpr const wchar_t* kEventSourceKey =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\sattakt";
// The Windows time service.
inline constexpr const wchar_t* kWindowsTimeService = L"W32Time";

// One line of what setting up or taking down did, in German.
using SetupReport = std::function<void(const std::wstring& line)>;

// Sets up and starts the service `program` runs (its own path): the local
// group "sattakt" with `member` in it (empty: the user logged on in this
// session, who started the installer), the event log's source, the service
// as LocalService with the system-time privilege only, its right to stop and
// start the Windows time service, and starts it. Set up already, it is
// brought up to date. 0 when the service runs, otherwise the system's error.
DWORD installClockService(const std::wstring& program, const std::wstring& member, const SetupReport& report);

// Stops and removes the service, its right on the time service and its event
// log source. The group stays with its members, as a package's group stays on
// Linux; "net localgroup sattakt /delete" removes it. 0 when it is gone (or was).
DWORD uninstallClockService(const SetupReport& report);

// The user logged on in this process's session ("PC\\Hans"): whoever started
// the installer, also when an administrator's password raised it.
std::wstring sessionAccountName();

// Keeps a service (the Windows time service) stopped while held: stops it
// when it runs and notes that this did, so release starts it again. A
// service that does not exist needs no holding.
class ServicePause {
public:
    explicit ServicePause(std::wstring service)
        : service_(std::move(service))
    { }
    DWORD hold();
    DWORD release();

private:
    std::wstring service_;
    bool stoppedHere_ = false;
};

} // namespace platform
