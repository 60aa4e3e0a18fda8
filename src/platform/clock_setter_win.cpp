#include "platform/clock_setter.h"

#include "core/clock.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace platform {

namespace {

QString systemText(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString result = length > 0 ? boundedReason(QString::fromWCharArray(text, static_cast<int>(length)))
                                : QStringLiteral("Fehler %1").arg(error);
    if (text)
        LocalFree(text);
    return result;
}

ClockResult refusedFor(DWORD error)
{
    if (error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_NOT_ALL_ASSIGNED || error == ERROR_ACCESS_DENIED)
        return ClockResult::refused(kReasonNoPermission);
    if (error == ERROR_INVALID_PARAMETER)
        return ClockResult::refused(kReasonInvalidTime);
    return ClockResult::refused(systemText(error));
}

// Enables the system-time privilege for as long as it lives; a process holds it
// only when its user has the right (administrators do), and it starts disabled.
class SystemTimePrivilege {
public:
    SystemTimePrivilege()
    {
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token_)) {
            error_ = GetLastError();
            token_ = nullptr;
            return;
        }
        TOKEN_PRIVILEGES wanted{};
        wanted.PrivilegeCount = 1;
        wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        // SE_SYSTEMTIME_NAME, spelt out wide whether or not UNICODE is defined.
        if (!LookupPrivilegeValueW(nullptr, L"SeSystemtimePrivilege", &wanted.Privileges[0].Luid)) {
            error_ = GetLastError();
            return;
        }
        DWORD previousSize = 0;
        if (!AdjustTokenPrivileges(token_, FALSE, &wanted, sizeof previous_, &previous_, &previousSize)) {
            error_ = GetLastError();
            return;
        }
        // Succeeds also when the privilege is not held, and says so only here.
        error_ = GetLastError();
        adjusted_ = error_ == ERROR_SUCCESS;
    }

    ~SystemTimePrivilege()
    {
        if (adjusted_)
            AdjustTokenPrivileges(token_, FALSE, &previous_, 0, nullptr, nullptr);
        if (token_)
            CloseHandle(token_);
    }

    SystemTimePrivilege(const SystemTimePrivilege&) = delete;
    SystemTimePrivilege& operator=(const SystemTimePrivilege&) = delete;

    DWORD error() const { return error_; }

private:
    HANDLE token_ = nullptr;
    TOKEN_PRIVILEGES previous_{};
    DWORD error_ = ERROR_SUCCESS;
    bool adjusted_ = false;
};

ClockResult setSystemTime(const ClockTarget& target)
{
    const SystemTimePrivilege privilege;
    if (privilege.error() != ERROR_SUCCESS)
        return refusedFor(privilege.error());
    // The instant is taken last, right before the write; UTC is the reading at offset 0.
    const core::LocalDateTime utc = core::localFromUtc(target.utcMsAt(steadyNowNs()), 0);
    const core::CivilDate& date = utc.date;
    const std::int64_t msOfDay = utc.msOfDay;
    if (date.year < 1601 || date.year > 30827)
        return ClockResult::refused(kReasonInvalidTime);
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(date.year);
    time.wMonth = static_cast<WORD>(date.month);
    time.wDay = static_cast<WORD>(date.day);
    time.wHour = static_cast<WORD>(msOfDay / 3'600'000);
    time.wMinute = static_cast<WORD>(msOfDay / 60'000 % 60);
    time.wSecond = static_cast<WORD>(msOfDay / 1000 % 60);
    time.wMilliseconds = static_cast<WORD>(msOfDay % 1000);
    if (!SetSystemTime(&time))
        return refusedFor(GetLastError());
    return ClockResult::success();
}

class WindowsClockSetter : public ClockSetter {
public:
    void setUtcThen(ClockTarget target, std::function<void(ClockResult)> done) override { done(setSystemTime(target)); }
};

} // namespace

std::unique_ptr<ClockSetter> makeSystemClockSetter()
{
    return std::make_unique<WindowsClockSetter>();
}

} // namespace platform
