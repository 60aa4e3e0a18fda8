// sattakt-dienst.exe: the clock service, and the command lines the installer
// calls to set it up and take it down.
//   sattakt-dienst install [KONTO]   set up and start (as administrator)
//   sattakt-dienst uninstall         stop and remove (as administrator)
// Started by the service control manager without arguments, it serves the
// pipe until it is stopped.
#include "platform/clock_service_setup_win.h"
#include "platform/clock_service_win.h"
#include "platform/elevation_win.h"

#include <chrono>
#include <cwchar>
#include <string>
#include <string_view>

namespace {

// A line for the console, or for whoever reads the output otherwise (the
// installer's details, which read UTF-16 as such).
void say(const std::wstring& line)
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!out || out == INVALID_HANDLE_VALUE)
        return;
    const std::wstring text = line + L"\r\n";
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    WriteFile(out, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
}

// What install and uninstall did, said and kept in sattakt-dienst.log beside
// the program (UTF-8), each run below a line with its time and command: the
// record a silent install leaves. Without a log (a folder not writable) the
// lines are only said.
class SetupLog {
public:
    explicit SetupLog(const std::wstring& command)
    {
        std::wstring path = platform::ownProgramPath();
        path.resize(path.find_last_of(L'\\') + 1);
        path += L"sattakt-dienst.log";
        file_ = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE)
            return;
        // A new file starts with the byte order mark, so every editor reads it as UTF-8.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            write("\xEF\xBB\xBF");
        SYSTEMTIME now{};
        GetLocalTime(&now);
        wchar_t stamp[32] = {};
        swprintf(stamp, 32, L"%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                 now.wSecond);
        write(platform::toUtf8(std::wstring(stamp) + L" sattakt-dienst " + command + L"\r\n"));
    }
    ~SetupLog()
    {
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
    }
    SetupLog(const SetupLog&) = delete;
    SetupLog& operator=(const SetupLog&) = delete;

    void operator()(const std::wstring& line)
    {
        say(line);
        if (file_ != INVALID_HANDLE_VALUE)
            write(platform::toUtf8(L"  " + line + L"\r\n"));
    }

private:
    void write(const std::string& bytes)
    {
        DWORD written = 0;
        WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }

    HANDLE file_ = INVALID_HANDLE_VALUE;
};

const wchar_t* const kUsage =
    L"sattakt-dienst: der Dienst, der die PC-Uhr für sattakt stellt.\r\n"
    L"  sattakt-dienst install [KONTO]   einrichten und starten (als Administrator);\r\n"
    L"                                   KONTO kommt in die Gruppe „sattakt“ (ohne: wer angemeldet ist)\r\n"
    L"  sattakt-dienst uninstall         anhalten und entfernen (als Administrator)\r\n"
    L"Was beide tun, steht auch in sattakt-dienst.log neben dem Programm.\r\n"
    L"Windows startet den Dienst selbst; von Hand: net start sattakt, net stop sattakt.";

// Event 1 of the program's message table is "%1": the entry is the text itself.
constexpr DWORD kEventId = 1;

class EventLog {
public:
    EventLog()
        : source_(RegisterEventSourceW(nullptr, platform::kClockServiceName))
    { }
    ~EventLog()
    {
        if (source_)
            DeregisterEventSource(source_);
    }
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    void write(WORD type, const std::string& text) const
    {
        if (!source_)
            return;
        const std::wstring wide = platform::fromUtf8(text);
        const wchar_t* strings[] = {wide.c_str()};
        ReportEventW(source_, type, 0, kEventId, nullptr, 1, 0, strings, nullptr);
    }

private:
    HANDLE source_;
};

SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopEvent = nullptr;

void reportState(DWORD state, DWORD exitCode = NO_ERROR)
{
    static DWORD checkPoint = 1;
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = exitCode;
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    status.dwCheckPoint = pending ? checkPoint++ : 0;
    status.dwWaitHint = pending ? 5000 : 0;
    SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*)
{
    switch (code) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        reportState(SERVICE_STOP_PENDING);
        SetEvent(stopEvent);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

std::int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void WINAPI serviceMain(DWORD, LPWSTR*)
{
    statusHandle = RegisterServiceCtrlHandlerExW(platform::kClockServiceName, control, nullptr);
    if (!statusHandle)
        return;
    reportState(SERVICE_START_PENDING);
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const EventLog log;
    const std::optional<platform::Sid> group = platform::accountSid(platform::kClockServiceGroup);
    if (!stopEvent) {
        reportState(SERVICE_STOPPED, GetLastError());
        return;
    }
    if (!group)
        log.write(EVENTLOG_WARNING_TYPE, "Die Gruppe „sattakt“ fehlt: nur Administratoren stellen die Uhr über den "
                                         "Dienst (die Gruppe anlegen mit: sattakt-dienst install)");
    platform::ServicePause timeService(platform::kWindowsTimeService);
    platform::ServiceSide side;
    side.monotonicNs = steadyNs;
    side.counter = platform::performanceCounter;
    side.counterFrequency = platform::performanceFrequency;
    side.pcUtcMs = platform::pcUtcMs;
    side.setClock = platform::writeSystemTime;
    side.holdTimeSync = [&timeService] { return timeService.hold(); };
    side.releaseTimeSync = [&timeService] { return timeService.release(); };
    side.log = [&log](WORD type, const std::string& text) { log.write(type, text); };
    platform::ClockRequests requests(side);
    const DWORD error = platform::serveClockRequests(
        stopEvent, [] { reportState(SERVICE_RUNNING); }, group ? const_cast<BYTE*>(group->data()) : nullptr, requests);
    if (error != ERROR_SUCCESS)
        log.write(EVENTLOG_ERROR_TYPE, "Der Dienst sattakt startet nicht: seine Leitung "
                                           + platform::toUtf8(platform::kClockServicePipe)
                                           + " ist nicht anzulegen (Fehler " + std::to_string(error)
                                           + "; ein anderes Programm hält den Namen?)");
    reportState(SERVICE_STOPPED, error);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring_view command = argc > 1 ? argv[1] : L"";
    if (argc == 1) {
        wchar_t name[] = L"sattakt";
        const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
        if (StartServiceCtrlDispatcherW(table))
            return 0;
        // Started by hand rather than by the service control manager.
        say(kUsage);
        return 2;
    }
    if (command == L"install" && argc <= 3) {
        const std::wstring member = argc == 3 ? argv[2] : L"";
        SetupLog log(member.empty() ? L"install" : L"install " + member);
        return static_cast<int>(platform::installClockService(platform::ownProgramPath(), member,
                                                              [&log](const std::wstring& line) { log(line); }));
    }
    if (command == L"uninstall" && argc == 2) {
        SetupLog log(L"uninstall");
        return static_cast<int>(platform::uninstallClockService([&log](const std::wstring& line) { log(line); }));
    }
    say(kUsage);
    return command == L"--help" || command == L"/?" ? 0 : 2;
}
