// The clock service under Wine (or on Windows): whom its pipe admits, what it
// does with each request, both ends of a real pipe in this process with a
// stand-in for the clock, the message table of its event log; and, once
// scripts set it up in a fresh Wine prefix (installed_service_test.sh), the
// installed service itself, whose clock setting is Wine's: SetSystemTime
// succeeds within half a second of the present and refuses anything else, so
// no clock is changed.
#include "platform/clock_service_setup_win.h"
#include "platform/clock_service_win.h"
#include "platform/elevation_win.h"

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using core::ServiceReach;
using core::ServiceRequest;
using core::ServiceRequestKind;
using core::ServiceStatus;

bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

platform::Sid sidOf(const wchar_t* text)
{
    PSID sid = nullptr;
    EXPECT_TRUE(ConvertStringSidToSidW(text, &sid)) << "SID";
    if (!sid)
        return {};
    const auto* bytes = static_cast<const BYTE*>(sid);
    platform::Sid result(bytes, bytes + GetLengthSid(sid));
    LocalFree(sid);
    return result;
}

PSID raw(platform::Sid& sid)
{
    return sid.data();
}

// A SID this process's token holds (every logged-on user's), and one nobody has.
const wchar_t* const kHeldSid = L"S-1-5-11"; // Authenticated Users
const wchar_t* const kLackedSid = L"S-1-5-21-1-2-3-4567";

struct Token {
    HANDLE handle = nullptr;
    ~Token()
    {
        if (handle)
            CloseHandle(handle);
    }
};

// This process's token, and the same with the Administrators for denying only,
// as an administrator's filtered token under UAC or a standard user's has them.
void tokens(Token& own, Token& withoutAdministrators)
{
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own.handle));
    platform::Sid administrators = sidOf(L"BA");
    SID_AND_ATTRIBUTES disabled{raw(administrators), 0};
    ASSERT_TRUE(
        CreateRestrictedToken(own.handle, 0, 1, &disabled, 0, nullptr, 0, nullptr, &withoutAdministrators.handle));
}

bool isAdministrator(HANDLE token)
{
    HANDLE copy = nullptr;
    if (!DuplicateToken(token, SecurityIdentification, &copy))
        return false;
    platform::Sid administrators = sidOf(L"BA");
    BOOL member = FALSE;
    CheckTokenMembership(copy, raw(administrators), &member);
    CloseHandle(copy);
    return member;
}

// The descriptor as the service's pipe has it: the service (LocalService) its
// owner, so no client gets the owner's implicit rights.
platform::SecurityDescriptor asTheServicesPipe(PSECURITY_DESCRIPTOR descriptor)
{
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    EXPECT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    static platform::Sid localService = sidOf(L"LS");
    SECURITY_DESCRIPTOR absolute{};
    InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorOwner(&absolute, raw(localService), FALSE);
    SetSecurityDescriptorGroup(&absolute, raw(localService), FALSE);
    SetSecurityDescriptorDacl(&absolute, present, dacl, FALSE);
    SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    DWORD size = 0;
    MakeSelfRelativeSD(&absolute, nullptr, &size);
    void* relative = LocalAlloc(LMEM_FIXED, size);
    EXPECT_TRUE(MakeSelfRelativeSD(&absolute, relative, &size));
    return platform::SecurityDescriptor(relative);
}

TEST(PipeSecurity, AdmitsTheGroupAndTheAdministratorsOnly)
{
    Token own;
    Token withoutAdministrators;
    tokens(own, withoutAdministrators);
    const bool administrator = isAdministrator(own.handle);
    platform::Sid held = sidOf(kHeldSid);
    platform::Sid lacked = sidOf(kLackedSid);
    const struct {
        const char* who;
        PSID group; // the group "sattakt" of the row
        HANDLE token;
        DWORD access;
        bool admitted;
        bool needsAdministrator;
    } rows[] = {
        {"a member of the group", raw(held), withoutAdministrators.handle, platform::kPipeClientAccess, true, false},
        {"neither member nor administrator", raw(lacked), withoutAdministrators.handle, platform::kPipeClientAccess,
         false, false},
        {"an administrator outside the group", raw(lacked), own.handle, platform::kPipeClientAccess, true, true},
        {"no group at all: an administrator", nullptr, own.handle, platform::kPipeClientAccess, true, true},
        {"no group at all: nobody else", nullptr, withoutAdministrators.handle, platform::kPipeClientAccess, false,
         false},
        {"a member reading only", raw(held), withoutAdministrators.handle, FILE_GENERIC_READ, true, false},
        // Nobody admitted may serve a rival instance of the pipe, or change whom it admits.
        {"a member making another instance", raw(held), withoutAdministrators.handle, FILE_CREATE_PIPE_INSTANCE, false,
         false},
        {"an administrator making another instance", raw(lacked), own.handle, FILE_CREATE_PIPE_INSTANCE, false, false},
        {"a member changing the descriptor", raw(held), withoutAdministrators.handle, WRITE_DAC, false, false},
        {"an administrator taking it over", raw(lacked), own.handle, WRITE_OWNER, false, false},
        {"a member with every right", raw(held), withoutAdministrators.handle, GENERIC_ALL, false, false},
    };
    for (const auto& row : rows) {
        if (row.needsAdministrator && !administrator)
            continue;
        const platform::SecurityDescriptor built = platform::pipeSecurityFor(row.group);
        ASSERT_TRUE(built) << row.who;
        const platform::SecurityDescriptor pipe = asTheServicesPipe(built.get());
        EXPECT_EQ(platform::admits(pipe.get(), row.token, row.access), row.admitted) << row.who;
    }
}

// Read back from a real pipe made with it: two entries, both allowing exactly
// the client's access, one for the group, one for the Administrators.
TEST(PipeSecurity, ThePipeHasExactlyTheseEntries)
{
    platform::Sid group = sidOf(kLackedSid);
    const platform::SecurityDescriptor wanted = platform::pipeSecurityFor(raw(group));
    ASSERT_TRUE(wanted);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, wanted.get(), FALSE};
    const HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\sattakt-test-descriptor", PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE,
                                         1, 64, 64, 0, &attributes);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR read = nullptr;
    ASSERT_EQ(
        GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &read),
        static_cast<DWORD>(ERROR_SUCCESS));
    const platform::SecurityDescriptor owned(read);
    ASSERT_NE(dacl, nullptr);
    platform::Sid administrators = sidOf(L"BA");
    ASSERT_EQ(dacl->AceCount, 2);
    std::vector<PSID> sids;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &entry));
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(allowed->Mask, platform::kPipeClientAccess);
        sids.push_back(const_cast<DWORD*>(&allowed->SidStart));
    }
    EXPECT_TRUE(EqualSid(sids[0], raw(group)));
    EXPECT_TRUE(EqualSid(sids[1], raw(administrators)));
    CloseHandle(pipe);
}

// A stand-in for the clock and the time service, on a manual clock.
struct StandIn {
    std::int64_t nowNs = 1'000'000'000'000;
    std::int64_t pcMs = 1'718'000'000'000; // 2024-06-10
    std::int64_t counterTicks = 5'000'000;
    static constexpr std::int64_t kFrequency = 10'000'000; // 100 ns ticks
    DWORD setError = ERROR_SUCCESS;
    std::vector<std::int64_t> written;
    int holds = 0;
    int releases = 0;
    std::vector<std::pair<WORD, std::string>> logged;

    // The PC clock, the counter and the monotonic clock move on together.
    void advanceMs(std::int64_t ms)
    {
        nowNs += ms * 1'000'000;
        pcMs += ms;
        counterTicks += ms * kFrequency / 1000;
    }

    platform::ServiceSide side()
    {
        platform::ServiceSide s;
        s.monotonicNs = [this] { return nowNs; };
        s.counter = [this] { return counterTicks; };
        s.counterFrequency = [] { return kFrequency; };
        s.pcUtcMs = [this] { return pcMs; };
        s.setClock = [this](const std::function<std::int64_t()>& instantMs) -> DWORD {
            const std::int64_t instant = instantMs();
            if (setError == ERROR_SUCCESS)
                written.push_back(instant);
            return setError;
        };
        s.holdTimeSync = [this] {
            ++holds;
            return DWORD{ERROR_SUCCESS};
        };
        s.releaseTimeSync = [this] {
            ++releases;
            return DWORD{ERROR_SUCCESS};
        };
        s.log = [this](WORD type, const std::string& text) { logged.emplace_back(type, text); };
        return s;
    }

    ServiceRequest at(ServiceRequestKind kind, std::int64_t offsetMs) const
    {
        return {kind, (pcMs + offsetMs) * 1'000'000, counterTicks};
    }
};

core::ServiceAnswer ask(platform::ClockRequests& requests, const ServiceRequest& request, bool admitted = true,
                        const std::string& user = "PC\\Hans")
{
    const core::ServiceRequestBytes bytes = core::encodeServiceRequest(request);
    return requests.answer(bytes.data(), bytes.size(), admitted, user);
}

TEST(ClockRequests, EachRequestIsAnsweredAsItsChecksSay)
{
    const struct {
        const char* what;
        ServiceRequestKind kind;
        std::int64_t offsetMs; // of the instant from the PC clock
        std::int64_t takesMs;  // from the request to its reading
        bool admitted;
        DWORD setError;
        core::ServiceAnswer expected;
        std::optional<std::int64_t> writtenFromPcMs; // at the write, from the PC clock then
        const char* logged;
    } rows[] = {
        {"a setting at the present",
         ServiceRequestKind::Setting,
         0,
         0,
         true,
         ERROR_SUCCESS,
         {ServiceStatus::Done, 0, 0},
         0,
         "PC-Uhr gestellt: Korrektur +0 ms, angefordert von PC\\Hans"},
        {"a setting 412 ms ahead, 300 ms on the way",
         ServiceRequestKind::Setting,
         412,
         300,
         true,
         ERROR_SUCCESS,
         {ServiceStatus::Done, 0, 412},
         412,
         "PC-Uhr gestellt: Korrektur +412 ms, angefordert von PC\\Hans"},
        {"a correction back",
         ServiceRequestKind::Correction,
         -31,
         5,
         true,
         ERROR_SUCCESS,
         {ServiceStatus::Done, 0, -31},
         -31,
         "PC-Uhr nachgeführt: Korrektur -31 ms, angefordert von PC\\Hans"},
        {"a day ahead",
         ServiceRequestKind::Setting,
         86'400'000,
         0,
         true,
         ERROR_SUCCESS,
         {ServiceStatus::Done, 0, 86'400'000},
         86'400'000,
         "PC-Uhr gestellt: Korrektur +86400000 ms, angefordert von PC\\Hans"},
        {"beyond a day",
         ServiceRequestKind::Setting,
         86'400'001,
         0,
         true,
         ERROR_SUCCESS,
         {ServiceStatus::OutOfReach, 0, 0},
         std::nullopt,
         nullptr},
        {"beyond a day back",
         ServiceRequestKind::Correction,
         -86'400'001,
         0,
         true,
         ERROR_SUCCESS,
         {ServiceStatus::OutOfReach, 0, 0},
         std::nullopt,
         nullptr},
        {"not admitted",
         ServiceRequestKind::Setting,
         0,
         0,
         false,
         ERROR_SUCCESS,
         {ServiceStatus::NotAllowed, 0, 0},
         std::nullopt,
         nullptr},
        {"refused by the system",
         ServiceRequestKind::Setting,
         600'000,
         0,
         true,
         ERROR_PRIVILEGE_NOT_HELD,
         {ServiceStatus::SystemError, ERROR_PRIVILEGE_NOT_HELD, 0},
         std::nullopt,
         "PC-Uhr nicht gestellt: Fehler 1314, angefordert von PC\\Hans"},
    };
    for (const auto& row : rows) {
        StandIn standIn;
        standIn.setError = row.setError;
        platform::ClockRequests requests(standIn.side());
        const ServiceRequest request = standIn.at(row.kind, row.offsetMs);
        standIn.advanceMs(row.takesMs);
        EXPECT_EQ(ask(requests, request, row.admitted), row.expected) << row.what;
        if (row.writtenFromPcMs) {
            ASSERT_EQ(standIn.written.size(), 1u) << row.what;
            EXPECT_EQ(standIn.written[0] - standIn.pcMs, *row.writtenFromPcMs) << row.what;
        } else {
            EXPECT_TRUE(standIn.written.empty()) << row.what;
        }
        if (row.logged) {
            ASSERT_EQ(standIn.logged.size(), 1u) << row.what;
            EXPECT_EQ(standIn.logged[0].second, row.logged) << row.what;
            EXPECT_EQ(standIn.logged[0].first,
                      row.expected.status == ServiceStatus::Done ? EVENTLOG_INFORMATION_TYPE : EVENTLOG_WARNING_TYPE)
                << row.what;
        } else {
            EXPECT_TRUE(standIn.logged.empty()) << row.what;
        }
    }
}

TEST(ClockRequests, MalformedAndTooManyAreRefusedBeforeAnythingIsDone)
{
    StandIn standIn;
    platform::ClockRequests requests(standIn.side());
    const core::ServiceRequestBytes good = core::encodeServiceRequest(standIn.at(ServiceRequestKind::Setting, 0));
    EXPECT_EQ(requests.answer(good.data(), good.size() - 1, true, "PC\\Hans").status, ServiceStatus::Malformed);
    core::ServiceRequestBytes otherKind = good;
    otherKind[4] = 9;
    EXPECT_EQ(requests.answer(otherKind.data(), otherKind.size(), true, "PC\\Hans").status, ServiceStatus::Malformed);
    // Two more within the same second are served, the fifth is one too many, whatever it is.
    EXPECT_EQ(ask(requests, standIn.at(ServiceRequestKind::Setting, 0)).status, ServiceStatus::Done);
    EXPECT_EQ(ask(requests, standIn.at(ServiceRequestKind::Setting, 0)).status, ServiceStatus::Done);
    EXPECT_EQ(ask(requests, standIn.at(ServiceRequestKind::Setting, 0)).status, ServiceStatus::TooMany);
    EXPECT_EQ(requests.answer(good.data(), 3, true, "PC\\Hans").status, ServiceStatus::TooMany);
    EXPECT_EQ(standIn.written.size(), 2u);
    standIn.advanceMs(1000);
    EXPECT_EQ(ask(requests, standIn.at(ServiceRequestKind::Correction, 0)).status, ServiceStatus::Done);
    EXPECT_EQ(standIn.written.size(), 3u);
}

// Whom the service does not serve never uses up a member's requests, nor does
// one member another's.
TEST(ClockRequests, OnlyServedRequestsCountAndEachUsersApart)
{
    StandIn standIn;
    platform::ClockRequests requests(standIn.side());
    const ServiceRequest now = standIn.at(ServiceRequestKind::Setting, 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ask(requests, now, false, "PC\\Gast").status, ServiceStatus::NotAllowed);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ask(requests, now).status, ServiceStatus::Done) << i;
    EXPECT_EQ(ask(requests, now).status, ServiceStatus::TooMany);
    EXPECT_EQ(ask(requests, now, true, "PC\\Grete").status, ServiceStatus::Done);
    EXPECT_EQ(standIn.written.size(), 5u);
}

TEST(ClockRequests, APauseOfTheTimeServiceHoldsWhileRenewedAndEndsWithoutIt)
{
    StandIn standIn;
    platform::ClockRequests requests(standIn.side());
    EXPECT_EQ(ask(requests, {ServiceRequestKind::PauseTimeSync, 0, 0}).status, ServiceStatus::Done);
    EXPECT_EQ(standIn.holds, 1);
    // While held, each look holds it again (something may have started it).
    standIn.advanceMs(30'000);
    requests.look();
    EXPECT_EQ(standIn.holds, 2);
    EXPECT_EQ(standIn.releases, 0);
    // Renewed in time, it holds on past the first lease.
    standIn.advanceMs(core::kTimeSyncRenewNs / 1'000'000);
    EXPECT_EQ(ask(requests, {ServiceRequestKind::PauseTimeSync, 0, 0}).status, ServiceStatus::Done);
    standIn.advanceMs(core::kTimeSyncLeaseNs / 1'000'000 - 1);
    requests.look();
    EXPECT_EQ(standIn.releases, 0);
    // Not renewed: it ends by itself, and the log says so.
    standIn.advanceMs(1);
    requests.look();
    EXPECT_EQ(standIn.releases, 1);
    requests.look();
    EXPECT_EQ(standIn.releases, 1);
    ASSERT_FALSE(standIn.logged.empty());
    EXPECT_EQ(standIn.logged.back().second,
              "Windows-Zeitdienst synchronisiert wieder: sattakt hat die Pause nicht erneuert");
    // Resumed by the client, and a pause the service's end finds is resumed then.
    EXPECT_EQ(ask(requests, {ServiceRequestKind::PauseTimeSync, 0, 0}).status, ServiceStatus::Done);
    EXPECT_EQ(ask(requests, {ServiceRequestKind::ResumeTimeSync, 0, 0}).status, ServiceStatus::Done);
    EXPECT_EQ(standIn.releases, 2);
    standIn.advanceMs(1000);
    EXPECT_EQ(ask(requests, {ServiceRequestKind::PauseTimeSync, 0, 0}).status, ServiceStatus::Done);
    requests.end();
    EXPECT_EQ(standIn.releases, 3);
    EXPECT_EQ(standIn.logged.back().second, "Windows-Zeitdienst synchronisiert wieder: der Dienst sattakt endet");
    // Not allowed to pause: nothing held.
    const int holds = standIn.holds;
    standIn.advanceMs(1000);
    EXPECT_EQ(ask(requests, {ServiceRequestKind::PauseTimeSync, 0, 0}, false).status, ServiceStatus::NotAllowed);
    EXPECT_EQ(standIn.holds, holds);
}

// What a client that writes `bytes` as its request gets back from the server on `pipeName`.
std::optional<core::ServiceAnswer> exchangeRaw(const wchar_t* pipeName, const std::vector<std::uint8_t>& bytes)
{
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // The one instance is free again once the server has let the last client go.
    for (int i = 0; i < 100 && pipe == INVALID_HANDLE_VALUE; ++i) {
        pipe = CreateFileW(pipeName, GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY)
            WaitNamedPipeW(pipeName, 10'000);
    }
    EXPECT_NE(pipe, INVALID_HANDLE_VALUE);
    if (pipe == INVALID_HANDLE_VALUE)
        return std::nullopt;
    DWORD moved = 0;
    EXPECT_TRUE(WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &moved, nullptr));
    std::uint8_t answer[64] = {};
    const BOOL read = ReadFile(pipe, answer, sizeof answer, &moved, nullptr);
    CloseHandle(pipe);
    if (!read)
        return std::nullopt;
    return core::decodeServiceAnswer(answer, moved);
}

// The server on a pipe of the test's own in a thread of this process, with
// the stand-in behind it; the clients are this process too.
class PipeRig : public ::testing::Test {
public:
    static constexpr const wchar_t* kPipe = L"\\\\.\\pipe\\sattakt-test-service";

protected:
    void start(PSID group)
    {
        requests_ = std::make_unique<platform::ClockRequests>(standIn.side());
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        group_ = group;
        thread_ = CreateThread(nullptr, 0, serve, this, 0, nullptr);
        ASSERT_NE(thread_, nullptr);
        const HANDLE waits[] = {ready_, thread_};
        ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, 30'000), WAIT_OBJECT_0) << "server error " << served_;
    }

    void TearDown() override
    {
        if (thread_) {
            SetEvent(stop_);
            EXPECT_EQ(WaitForSingleObject(thread_, 30'000), WAIT_OBJECT_0);
            EXPECT_EQ(served_, static_cast<DWORD>(ERROR_SUCCESS));
            CloseHandle(thread_);
        }
        if (stop_)
            CloseHandle(stop_);
        if (ready_)
            CloseHandle(ready_);
    }

    platform::ServiceReply askWith(const ServiceRequest& request)
    {
        return platform::askClockService(request, 10'000, nullptr, kPipe);
    }

    // What a client that writes `bytes` as its request gets back.
    std::optional<core::ServiceAnswer> rawExchange(const std::vector<std::uint8_t>& bytes)
    {
        return exchangeRaw(kPipe, bytes);
    }

    StandIn standIn;

private:
    static DWORD WINAPI serve(void* raw)
    {
        auto* rig = static_cast<PipeRig*>(raw);
        rig->served_ = platform::serveClockRequests(
            rig->stop_, [rig] { SetEvent(rig->ready_); }, rig->group_, *rig->requests_, kPipe);
        return 0;
    }

    std::unique_ptr<platform::ClockRequests> requests_;
    HANDLE stop_ = nullptr;
    HANDLE ready_ = nullptr;
    HANDLE thread_ = nullptr;
    PSID group_ = nullptr;
    DWORD served_ = ERROR_SUCCESS;
};

TEST_F(PipeRig, ASettingCrossesThePipeAndTheAnswerComesBack)
{
    platform::Sid group = sidOf(kHeldSid);
    start(raw(group));
    const platform::ServiceReply reply = askWith(standIn.at(ServiceRequestKind::Setting, 250));
    EXPECT_EQ(reply.reach, ServiceReach::Answered) << reply.error;
    EXPECT_EQ(reply.answer, (core::ServiceAnswer{ServiceStatus::Done, 0, 250}));
    ASSERT_EQ(standIn.written.size(), 1u);
    // The requesting user is named from the pipe's own record of who connected.
    ASSERT_EQ(standIn.logged.size(), 1u);
    const std::string user = platform::toUtf8(platform::currentAccountName());
    EXPECT_FALSE(user.empty());
    EXPECT_EQ(standIn.logged[0].second, "PC-Uhr gestellt: Korrektur +250 ms, angefordert von " + user);

    // The same through a thread of its own, as the window asks.
    platform::ClockServiceCall call(standIn.at(ServiceRequestKind::Correction, -20), 10'000, nullptr, kPipe);
    ASSERT_EQ(WaitForSingleObject(call.readyEvent(), 30'000), WAIT_OBJECT_0);
    EXPECT_EQ(call.reply().reach, ServiceReach::Answered);
    EXPECT_EQ(call.reply().answer.correctionMs, -20);
}

TEST_F(PipeRig, AMalformedRequestIsAnsweredAndNothingIsSet)
{
    platform::Sid group = sidOf(kHeldSid);
    start(raw(group));
    const core::ServiceRequestBytes good = core::encodeServiceRequest(standIn.at(ServiceRequestKind::Setting, 0));
    const std::vector<std::uint8_t> shortRequest(good.begin(), good.end() - 1);
    std::vector<std::uint8_t> longRequest(good.begin(), good.end());
    longRequest.resize(40, 0x41);
    std::vector<std::uint8_t> beyondTheBuffer(good.begin(), good.end());
    beyondTheBuffer.resize(60, 0x41); // more than the service reads at once
    std::vector<std::uint8_t> otherVersion(good.begin(), good.end());
    otherVersion[0] = 7;
    EXPECT_EQ(rawExchange(shortRequest), (core::ServiceAnswer{ServiceStatus::Malformed, 0, 0}));
    EXPECT_EQ(rawExchange(longRequest), (core::ServiceAnswer{ServiceStatus::Malformed, 0, 0}));
    EXPECT_EQ(rawExchange(beyondTheBuffer), (core::ServiceAnswer{ServiceStatus::Malformed, 0, 0}));
    standIn.advanceMs(1000);
    EXPECT_EQ(rawExchange(otherVersion), (core::ServiceAnswer{ServiceStatus::OtherVersion, 0, 0}));
    EXPECT_TRUE(standIn.written.empty());
    EXPECT_TRUE(standIn.logged.empty());
}

TEST(ClockServiceClient, NoServerIsNoAnswerAtOnce)
{
    const platform::ServiceReply reply = platform::askClockService(
        {ServiceRequestKind::Setting, platform::pcUtcMs() * 1'000'000, platform::performanceCounter()}, 10'000, nullptr,
        L"\\\\.\\pipe\\sattakt-test-nobody");
    EXPECT_EQ(reply.reach, ServiceReach::NoAnswer);
    EXPECT_EQ(reply.error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The hidden option that makes this program a client of the test's pipe: it
// asks for a setting at the present and exits with what came back.
constexpr const wchar_t* kClientOption = L"--ask-as-client";

int askAsClient()
{
    const platform::ServiceReply reply = platform::askClockService(
        {ServiceRequestKind::Setting, platform::pcUtcMs() * 1'000'000, platform::performanceCounter()}, 10'000, nullptr,
        PipeRig::kPipe);
    return static_cast<int>(reply.reach) * 16 + static_cast<int>(reply.answer.status);
}

// Whom the system lets open a pipe whose descriptor does not name the client:
// Windows refuses at the open; where it does not (Wine 8 does not check a
// pipe's descriptor), the service's own check of the client's token refuses.
// The client is this program started with a token outside the group and
// without the Administrators, as a standard user's.
TEST_F(PipeRig, AClientTheDescriptorDoesNotAdmitIsRefused)
{
    platform::Sid group = sidOf(kLackedSid);
    start(raw(group));
    Token own;
    Token withoutAdministrators;
    tokens(own, withoutAdministrators);
    const std::wstring program = platform::ownProgramPath();
    std::wstring commandLine = L"\"" + program + L"\" " + kClientOption;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION client{};
    ASSERT_TRUE(CreateProcessAsUserW(withoutAdministrators.handle, program.c_str(), commandLine.data(), nullptr,
                                     nullptr, FALSE, 0, nullptr, nullptr, &startup, &client))
        << GetLastError();
    CloseHandle(client.hThread);
    ASSERT_EQ(WaitForSingleObject(client.hProcess, 60'000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(client.hProcess, &code);
    CloseHandle(client.hProcess);
    const auto reach = static_cast<ServiceReach>(code / 16);
    const auto status = static_cast<ServiceStatus>(code % 16);
    const bool atTheOpen = reach == ServiceReach::NotAllowed;
    if (!atTheOpen) {
        EXPECT_EQ(reach, ServiceReach::Answered);
        EXPECT_EQ(status, ServiceStatus::NotAllowed);
    }
    RecordProperty("refused", atTheOpen ? "at the open" : "by the service");
    std::printf("the system checks the pipe's descriptor at the open: %s\n", atTheOpen ? "yes" : "no");
    EXPECT_TRUE(standIn.written.empty());
}

// The event log shows an entry through the program's message table: number 1
// is "%1", so the entry reads as the service wrote it.
TEST(ServiceProgram, ItsMessageTableShowsEachEntryAsItsText)
{
    std::wstring path = platform::ownProgramPath();
    path.resize(path.find_last_of(L'\\'));
    path += L"\\..\\..\\bin\\sattakt-dienst.exe";
    const HMODULE program = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr) << "error " << GetLastError();
    const std::wstring entry = L"PC-Uhr nachgeführt: Korrektur -31 ms, angefordert von PC\\Jörg";
    const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(entry.c_str())};
    wchar_t shown[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, program, 1, 0,
                                        shown, 512, reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
    FreeLibrary(program);
    EXPECT_EQ(std::wstring(shown, length), entry + L"\r\n");
}

// The service that installed_service_test.sh set up in a fresh Wine prefix,
// in the state the script gives: running, stopped or removed.
TEST(InstalledService, AnswersAsItsStateSays)
{
    const char* state = std::getenv("SATTAKT_SERVICE_STATE");
    if (!state)
        GTEST_SKIP() << "only in the set-up Wine prefix of installed_service_test.sh";
    ASSERT_TRUE(underWine()) << "it would set this PC's clock";
    const auto request = [](ServiceRequestKind kind, std::int64_t offsetMs) {
        const std::int64_t counter = platform::performanceCounter();
        return ServiceRequest{kind, (platform::pcUtcMs() + offsetMs) * 1'000'000, counter};
    };
    const auto ask = [](const ServiceRequest& r) {
        return platform::askClockService(r, 10'000, platform::kClockServiceName);
    };
    const std::string expected = state;
    if (expected == "stopped") {
        EXPECT_EQ(ask(request(ServiceRequestKind::Setting, 0)).reach, ServiceReach::Stopped);
        return;
    }
    if (expected == "removed") {
        EXPECT_EQ(ask(request(ServiceRequestKind::Setting, 0)).reach, ServiceReach::NotInstalled);
        return;
    }
    ASSERT_EQ(expected, "running");
    // Wine sets a time within half a second of the present: the service's real
    // SetSystemTime, with the time the request took added, succeeds.
    platform::ServiceReply reply = ask(request(ServiceRequestKind::Setting, 0));
    ASSERT_EQ(reply.reach, ServiceReach::Answered) << reply.error;
    EXPECT_EQ(reply.answer.status, ServiceStatus::Done) << reply.answer.systemError;
    EXPECT_LT(std::abs(reply.answer.correctionMs), 500);
    // Ten minutes ahead: the service writes it, Wine refuses.
    reply = ask(request(ServiceRequestKind::Correction, 600'000));
    EXPECT_EQ(reply.answer, (core::ServiceAnswer{ServiceStatus::SystemError, ERROR_PRIVILEGE_NOT_HELD, 0}));
    // Two days ahead: the service writes nothing.
    reply = ask(request(ServiceRequestKind::Setting, 2 * 86'400'000));
    EXPECT_EQ(reply.answer.status, ServiceStatus::OutOfReach);
    // A malformed one, written as it is.
    EXPECT_EQ(exchangeRaw(platform::kClockServicePipe, {1, 0, 0, 0, 1}),
              (core::ServiceAnswer{ServiceStatus::Malformed, 0, 0}));
    // Four requests so far: the next second is the service's own, on its own
    // clock, which nothing here can stand in for.
    Sleep(1000);
    // The pause of the time service, which Wine does not have.
    EXPECT_EQ(ask({ServiceRequestKind::PauseTimeSync, 0, 0}).answer.status, ServiceStatus::Done);
    EXPECT_EQ(ask({ServiceRequestKind::ResumeTimeSync, 0, 0}).answer.status, ServiceStatus::Done);
    // One too many: of twelve at once, those beyond four in a second are refused.
    int tooMany = 0;
    for (int i = 0; i < 12; ++i)
        tooMany += ask(request(ServiceRequestKind::Setting, 0)).answer.status == ServiceStatus::TooMany ? 1 : 0;
    EXPECT_GE(tooMany, 4);

    // The pause's own calls to the service control manager, on this service
    // as Wine has no w32time: held, it is stopped; let go, it runs again.
    const auto waitUntil = [](bool running) {
        for (int i = 0; i < 300 && platform::serviceState(platform::kClockServiceName).running != running; ++i)
            Sleep(100);
        return platform::serviceState(platform::kClockServiceName).running == running;
    };
    platform::ServicePause pause(platform::kClockServiceName);
    EXPECT_EQ(pause.hold(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(waitUntil(false));
    EXPECT_EQ(pause.release(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(waitUntil(true));
    // A service that is not there needs no holding.
    platform::ServicePause absent(L"sattakt-test-no-such-service");
    EXPECT_EQ(absent.hold(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(absent.release(), static_cast<DWORD>(ERROR_SUCCESS));
}

// The hidden option that starts a program as a standard user's: with this
// process's token, the Administrators in it for denying only. The installer's
// test starts the installed sattakt.exe so, as an account outside the group
// "sattakt" (Wine keeps no local groups, and its account is an
// administrator). Waits for the program and ends with its exit code.
constexpr std::wstring_view kStandardUserOption = L"--as-standard-user ";

int runAsStandardUser()
{
    const std::wstring_view line = GetCommandLineW();
    const std::size_t at = line.find(kStandardUserOption);
    if (at == std::wstring_view::npos)
        return 2;
    std::wstring commandLine(line.substr(at + kStandardUserOption.size()));
    Token own;
    Token withoutAdministrators;
    tokens(own, withoutAdministrators);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION program{};
    if (!withoutAdministrators.handle
        || !CreateProcessAsUserW(withoutAdministrators.handle, nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                 nullptr, nullptr, &startup, &program)) {
        std::fprintf(stderr, "not started: error %lu\n", GetLastError());
        return 2;
    }
    CloseHandle(program.hThread);
    WaitForSingleObject(program.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(program.hProcess, &code);
    CloseHandle(program.hProcess);
    return static_cast<int>(code);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--ask-as-client")
        return askAsClient();
    if (argc >= 3 && std::string_view(argv[1]) == "--as-standard-user")
        return runAsStandardUser();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
