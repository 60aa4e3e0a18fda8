#include "platform/clock_service_win.h"

#include "core/elevated_clock.h"

#include <aclapi.h>
#include <sddl.h>

#include <array>
#include <cstdlib>

namespace platform {

namespace {

std::wstring hex(DWORD value)
{
    static constexpr wchar_t digits[] = L"0123456789abcdef";
    std::wstring text = L"0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        text += digits[(value >> shift) & 0xF];
    return text;
}

// The user a token stands for.
std::optional<Sid> tokenUser(HANDLE token)
{
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return std::nullopt;
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return std::nullopt;
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    const DWORD length = GetLengthSid(sid);
    const auto* bytes = static_cast<const BYTE*>(sid);
    return Sid(bytes, bytes + length);
}

// Starts an overlapped operation and waits for it at most timeoutMs, and no
// longer than until `stop` (may be null) is signalled; one not done by then is
// cancelled. ERROR_SUCCESS, the operation's own error, WAIT_TIMEOUT, or
// ERROR_OPERATION_ABORTED for the stop.
template <typename Start>
DWORD overlappedIo(HANDLE file, DWORD timeoutMs, HANDLE stop, Start start, DWORD& bytes)
{
    bytes = 0;
    const Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        return GetLastError();
    OVERLAPPED operation{};
    operation.hEvent = event.get();
    if (!start(&operation)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING)
            return error;
    }
    const std::array<HANDLE, 2> waits = {event.get(), stop};
    const DWORD waited = WaitForMultipleObjects(stop ? 2 : 1, waits.data(), FALSE, timeoutMs);
    if (waited != WAIT_OBJECT_0) {
        CancelIoEx(file, &operation);
        GetOverlappedResult(file, &operation, &bytes, TRUE);
        return waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : ERROR_OPERATION_ABORTED;
    }
    if (!GetOverlappedResult(file, &operation, &bytes, FALSE))
        return GetLastError();
    return ERROR_SUCCESS;
}

// Who is at the other end: the client's name, and whether the pipe's own
// descriptor admits the client. Windows checks the same when the client opens
// the pipe; checking again here holds where the system does not enforce it
// (Wine) and refuses a client that slipped through.
bool identifyClient(HANDLE pipe, PSECURITY_DESCRIPTOR descriptor, std::string& user)
{
    // The client allows identification only (SECURITY_IDENTIFICATION): the
    // service can read its token, never act as it.
    if (!ImpersonateNamedPipeClient(pipe))
        return false;
    HANDLE token = nullptr;
    const BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_DUPLICATE, TRUE, &token);
    // Never go on as the client.
    if (!RevertToSelf())
        std::abort();
    if (!opened)
        return false;
    const Handle owned(token);
    if (const std::optional<Sid> sid = tokenUser(token))
        user = toUtf8(accountName(const_cast<BYTE*>(sid->data())));
    bool admitted = admits(descriptor, token, kPipeClientAccess);
    // The client process's own token too, where the service may open it:
    // Windows lets LocalService open few processes but its own, and Wine,
    // whose impersonation hands over the service's own token, any. A client
    // thread acting as someone else gains nothing by it.
    ULONG processId = 0;
    if (admitted && GetNamedPipeClientProcessId(pipe, &processId)) {
        const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
        HANDLE processToken = nullptr;
        if (process && OpenProcessToken(process.get(), TOKEN_QUERY | TOKEN_DUPLICATE, &processToken)) {
            const Handle ownedProcessToken(processToken);
            admitted = admits(descriptor, processToken, kPipeClientAccess);
        }
    }
    return admitted;
}

constexpr DWORD kRequestWaitMs = 2000; // for a connected client's request
constexpr DWORD kAnswerWaitMs = 1000;  // for the answer to be taken and the client to hang up
constexpr DWORD kLookMs = 30'000;      // how often a pause of the time service is looked after

void serveOne(HANDLE pipe, PSECURITY_DESCRIPTOR descriptor, HANDLE stop, ClockRequests& requests)
{
    // Room for more than a request, so a longer one is seen as such.
    std::array<std::uint8_t, 2 * core::kServiceRequestSize> buffer{};
    DWORD got = 0;
    const DWORD read = overlappedIo(
        pipe, kRequestWaitMs, stop,
        [&](OVERLAPPED* operation) {
            return ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, operation);
        },
        got);
    // A message longer than the buffer (ERROR_MORE_DATA) is answered as malformed by its size.
    if (read != ERROR_SUCCESS && read != ERROR_MORE_DATA)
        return;
    std::string user;
    const bool admitted = identifyClient(pipe, descriptor, user);
    const core::ServiceAnswerBytes answer = encodeServiceAnswer(requests.answer(buffer.data(), got, admitted, user));
    DWORD written = 0;
    if (overlappedIo(
            pipe, kAnswerWaitMs, stop,
            [&](OVERLAPPED* operation) {
                return WriteFile(pipe, answer.data(), static_cast<DWORD>(answer.size()), nullptr, operation);
            },
            written)
        != ERROR_SUCCESS)
        return;
    // Disconnecting drops what the client has not read yet: first wait for it
    // to hang up, reading away whatever more it sent.
    const ULONGLONG until = GetTickCount64() + kAnswerWaitMs;
    DWORD result = ERROR_SUCCESS;
    while ((result == ERROR_SUCCESS || result == ERROR_MORE_DATA) && GetTickCount64() < until) {
        DWORD extra = 0;
        result = overlappedIo(
            pipe, static_cast<DWORD>(until - GetTickCount64()), stop,
            [&](OVERLAPPED* operation) {
                return ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, operation);
            },
            extra);
    }
}

const std::string kLeaseEnded = "Windows-Zeitdienst synchronisiert wieder: sattakt hat die Pause nicht erneuert";
const std::string kServiceEnds = "Windows-Zeitdienst synchronisiert wieder: der Dienst sattakt endet";

} // namespace

std::string toUtf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                            nullptr);
    return result;
}

std::wstring fromUtf8(const std::string& text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

std::optional<Sid> accountSid(const std::wstring& name)
{
    DWORD sidSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use{};
    LookupAccountNameW(nullptr, name.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0)
        return std::nullopt;
    Sid sid(sidSize);
    std::wstring domain(domainSize + 1, L'\0');
    if (!LookupAccountNameW(nullptr, name.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use))
        return std::nullopt;
    return sid;
}

std::wstring accountName(PSID sid)
{
    wchar_t name[256] = {};
    wchar_t domain[256] = {};
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use{};
    if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return domainSize > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return {};
    std::wstring result(text);
    LocalFree(text);
    return result;
}

SecurityDescriptor pipeSecurityFor(PSID group)
{
    const std::wstring access = hex(kPipeClientAccess);
    // P: protected, nothing inherited; BA: the Administrators.
    std::wstring sddl = L"D:P";
    if (group) {
        wchar_t* groupText = nullptr;
        if (!ConvertSidToStringSidW(group, &groupText))
            return nullptr;
        sddl += L"(A;;" + access + L";;;" + groupText + L")";
        LocalFree(groupText);
    }
    sddl += L"(A;;" + access + L";;;BA)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return SecurityDescriptor(descriptor);
}

bool admits(PSECURITY_DESCRIPTOR descriptor, HANDLE token, DWORD access)
{
    // AccessCheck takes an impersonation token; a process's primary one is copied.
    TOKEN_TYPE type{};
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenType, &type, sizeof type, &size))
        return false;
    Handle copy;
    if (type == TokenPrimary) {
        HANDLE duplicate = nullptr;
        if (!DuplicateToken(token, SecurityIdentification, &duplicate))
            return false;
        copy.reset(duplicate);
        token = duplicate;
    }
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    DWORD wanted = access;
    MapGenericMask(&wanted, &mapping);
    alignas(PRIVILEGE_SET) BYTE privileges[256] = {};
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = FALSE;
    if (!AccessCheck(descriptor, token, wanted, &mapping, reinterpret_cast<PRIVILEGE_SET*>(privileges), &privilegesSize,
                     &granted, &allowed))
        return false;
    return allowed && (granted & wanted) == wanted;
}

ClockRequests::ClockRequests(ServiceSide side)
    : side_(std::move(side))
{ }

core::ServiceAnswer ClockRequests::answer(const std::uint8_t* bytes, std::size_t size, bool admitted,
                                          const std::string& user)
{
    using core::ServiceStatus;
    // Whom the service does not serve is answered first and not counted, so
    // it never uses up a member's requests. A served client's are counted
    // before anything is read: a flood of any kind is held off alike.
    if (!admitted)
        return {ServiceStatus::NotAllowed, 0, 0};
    if (!rate_.admit(user, side_.monotonicNs()))
        return {ServiceStatus::TooMany, 0, 0};
    const core::DecodedServiceRequest decoded = core::decodeServiceRequest(bytes, size);
    if (decoded.status != ServiceStatus::Done)
        return {decoded.status, 0, 0};
    const core::ServiceRequest& request = decoded.request;
    core::ServiceAnswer result{ServiceStatus::Done, 0, 0};
    switch (request.kind) {
    case core::ServiceRequestKind::Setting:
    case core::ServiceRequestKind::Correction:
        result = set(request);
        break;
    case core::ServiceRequestKind::PauseTimeSync:
        if (const DWORD error = side_.holdTimeSync(); error != ERROR_SUCCESS)
            result = {ServiceStatus::SystemError, error, 0};
        else
            lease_.renew(side_.monotonicNs());
        break;
    case core::ServiceRequestKind::ResumeTimeSync:
        lease_.end();
        if (const DWORD error = side_.releaseTimeSync(); error != ERROR_SUCCESS)
            result = {ServiceStatus::SystemError, error, 0};
        break;
    }
    const std::string line = core::serviceLogText(request.kind, result, user);
    if (!line.empty())
        side_.log(result.status == ServiceStatus::Done ? EVENTLOG_INFORMATION_TYPE : EVENTLOG_WARNING_TYPE, line);
    return result;
}

core::ServiceAnswer ClockRequests::set(const core::ServiceRequest& request)
{
    using core::ServiceStatus;
    if (!core::serviceRequestWithinReach(request, side_.pcUtcMs()))
        return {ServiceStatus::OutOfReach, 0, 0};
    const core::ElevatedRequest carried{request.utcNs, request.counter};
    const std::int64_t frequency = side_.counterFrequency();
    // Checked once before the write; counted again at it.
    const std::optional<std::int64_t> first = core::carriedUtcMs(carried, side_.counter(), frequency);
    if (!first)
        return {ServiceStatus::OutOfReach, 0, 0};
    std::int64_t written = *first;
    std::int64_t before = 0;
    const DWORD error = side_.setClock([&] {
        before = side_.pcUtcMs();
        written = core::carriedUtcMs(carried, side_.counter(), frequency).value_or(*first);
        return written;
    });
    if (error != ERROR_SUCCESS)
        return {ServiceStatus::SystemError, error, 0};
    return {ServiceStatus::Done, 0, written - before};
}

void ClockRequests::look()
{
    if (lease_.expire(side_.monotonicNs())) {
        side_.releaseTimeSync();
        side_.log(EVENTLOG_INFORMATION_TYPE, kLeaseEnded);
    } else if (lease_.held()) {
        // Something (a scheduled task, a network trigger) may have started it again.
        side_.holdTimeSync();
    }
}

void ClockRequests::end()
{
    if (!lease_.held())
        return;
    lease_.end();
    side_.releaseTimeSync();
    side_.log(EVENTLOG_INFORMATION_TYPE, kServiceEnds);
}

DWORD serveClockRequests(HANDLE stop, const std::function<void()>& ready, PSID group, ClockRequests& requests,
                         const wchar_t* pipeName)
{
    const SecurityDescriptor wanted = pipeSecurityFor(group);
    if (!wanted)
        return GetLastError();
    SECURITY_ATTRIBUTES attributes{sizeof attributes, wanted.get(), FALSE};
    // One instance, made first by this process: nobody else serves under the
    // name while the service runs, and a client waits for its turn.
    const Handle pipe(CreateNamedPipeW(
        pipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 64, 64, 0, &attributes));
    if (pipe.get() == INVALID_HANDLE_VALUE)
        return GetLastError();
    // The descriptor as the pipe has it, its owner and group included, for the check of each client.
    PSECURITY_DESCRIPTOR actual = nullptr;
    if (GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT,
                        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &actual)
        != ERROR_SUCCESS)
        return ERROR_INVALID_SECURITY_DESCR;
    const SecurityDescriptor descriptor(actual);
    const Handle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!connected)
        return GetLastError();
    if (ready)
        ready();
    for (;;) {
        OVERLAPPED operation{};
        operation.hEvent = connected.get();
        ResetEvent(connected.get());
        DWORD error = ERROR_PIPE_CONNECTED;
        if (!ConnectNamedPipe(pipe.get(), &operation))
            error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            const std::array<HANDLE, 2> waits = {connected.get(), stop};
            DWORD waited = WAIT_TIMEOUT;
            while ((waited = WaitForMultipleObjects(2, waits.data(), FALSE, kLookMs)) == WAIT_TIMEOUT)
                requests.look();
            if (waited != WAIT_OBJECT_0) {
                DWORD ignored = 0;
                CancelIoEx(pipe.get(), &operation);
                GetOverlappedResult(pipe.get(), &operation, &ignored, TRUE);
                requests.end();
                return ERROR_SUCCESS;
            }
            DWORD ignored = 0;
            error =
                GetOverlappedResult(pipe.get(), &operation, &ignored, FALSE) ? ERROR_PIPE_CONNECTED : GetLastError();
        }
        if (error == ERROR_PIPE_CONNECTED)
            serveOne(pipe.get(), descriptor.get(), stop, requests);
        else if (error != ERROR_NO_DATA && WaitForSingleObject(stop, 100) == WAIT_OBJECT_0) {
            // Not a client that came and went: no busy loop on an error that stays.
            requests.end();
            return ERROR_SUCCESS;
        }
        DisconnectNamedPipe(pipe.get());
        requests.look();
        if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) {
            requests.end();
            return ERROR_SUCCESS;
        }
    }
}

ServiceState serviceState(const wchar_t* name)
{
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return {};
    const ServiceHandle service(OpenServiceW(manager.get(), name, SERVICE_QUERY_STATUS));
    if (!service)
        return {GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST, false, 0};
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                              &needed))
        return {true, false, 0};
    return {true, status.dwCurrentState == SERVICE_RUNNING, status.dwProcessId};
}

ServiceReply askClockService(const core::ServiceRequest& request, DWORD timeoutMs, const wchar_t* service,
                             const wchar_t* pipeName)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    const auto remaining = [deadline] {
        const ULONGLONG now = GetTickCount64();
        return now >= deadline ? DWORD{0} : static_cast<DWORD>(deadline - now);
    };
    Handle pipe;
    for (;;) {
        // Identification only: the service may read who asks, never act as the user.
        pipe.reset(CreateFileW(pipeName, GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe.get() != INVALID_HANDLE_VALUE)
            break;
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_BUSY && remaining() > 0) {
            WaitNamedPipeW(pipeName, remaining());
            continue;
        }
        if (error == ERROR_ACCESS_DENIED)
            return {core::ServiceReach::NotAllowed, {}, error};
        if (error == ERROR_FILE_NOT_FOUND && service) {
            const ServiceState state = serviceState(service);
            if (!state.installed)
                return {core::ServiceReach::NotInstalled, {}, error};
            if (!state.running)
                return {core::ServiceReach::Stopped, {}, error};
        }
        return {core::ServiceReach::NoAnswer, {}, error};
    }
    if (service) {
        // Only the service's own process may answer under its name.
        ULONG serverProcess = 0;
        const ServiceState state = serviceState(service);
        if (!GetNamedPipeServerProcessId(pipe.get(), &serverProcess) || !state.running
            || serverProcess != state.processId)
            return {core::ServiceReach::NoAnswer, {}, ERROR_ACCESS_DENIED};
    }
    const core::ServiceRequestBytes bytes = core::encodeServiceRequest(request);
    DWORD moved = 0;
    DWORD error = overlappedIo(
        pipe.get(), remaining(), nullptr,
        [&](OVERLAPPED* operation) {
            return WriteFile(pipe.get(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, operation);
        },
        moved);
    if (error != ERROR_SUCCESS)
        return {core::ServiceReach::NoAnswer, {}, error};
    std::array<std::uint8_t, 2 * core::kServiceAnswerSize> answer{};
    error = overlappedIo(
        pipe.get(), remaining(), nullptr,
        [&](OVERLAPPED* operation) {
            return ReadFile(pipe.get(), answer.data(), static_cast<DWORD>(answer.size()), nullptr, operation);
        },
        moved);
    if (error != ERROR_SUCCESS)
        return {core::ServiceReach::NoAnswer, {}, error};
    const std::optional<core::ServiceAnswer> decoded = core::decodeServiceAnswer(answer.data(), moved);
    if (!decoded)
        return {core::ServiceReach::NoAnswer, {}, ERROR_INVALID_DATA};
    return {core::ServiceReach::Answered, *decoded, ERROR_SUCCESS};
}

struct ClockServiceCall::Shared {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    core::ServiceRequest request;
    DWORD timeoutMs = 0;
    const wchar_t* service = nullptr;
    const wchar_t* pipe = nullptr;
    ServiceReply reply; // written by the thread before `ready` is set
    ~Shared()
    {
        if (ready)
            CloseHandle(ready);
    }
};

namespace {

DWORD WINAPI runCall(void* raw)
{
    const std::unique_ptr<std::shared_ptr<ClockServiceCall::Shared>> shared(
        static_cast<std::shared_ptr<ClockServiceCall::Shared>*>(raw));
    ClockServiceCall::Shared& call = **shared;
    call.reply = askClockService(call.request, call.timeoutMs, call.service, call.pipe);
    SetEvent(call.ready);
    return 0;
}

} // namespace

// A Win32 thread rather than std::thread, which MinGW's win32 thread model lacks.
ClockServiceCall::ClockServiceCall(const core::ServiceRequest& request, DWORD timeoutMs, const wchar_t* service,
                                   const wchar_t* pipe)
    : shared_(std::make_shared<Shared>())
{
    shared_->request = request;
    shared_->timeoutMs = timeoutMs;
    shared_->service = service;
    shared_->pipe = pipe;
    auto work = std::make_unique<std::shared_ptr<Shared>>(shared_);
    const HANDLE thread = CreateThread(nullptr, 0, runCall, work.get(), 0, nullptr);
    if (!thread) {
        shared_->reply = {core::ServiceReach::NoAnswer, {}, GetLastError()};
        SetEvent(shared_->ready);
        return;
    }
    work.release(); // the thread's now
    CloseHandle(thread);
}

ClockServiceCall::~ClockServiceCall() = default;

HANDLE ClockServiceCall::readyEvent() const
{
    return shared_->ready;
}

ServiceReply ClockServiceCall::reply() const
{
    return shared_->reply;
}

std::wstring currentAccountName()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    const Handle owned(token);
    const std::optional<Sid> sid = tokenUser(token);
    return sid ? accountName(const_cast<BYTE*>(sid->data())) : std::wstring();
}

} // namespace platform
