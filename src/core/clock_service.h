#pragma once
// The clock service's protocol (Windows): what a sattakt without the
// system-time right sends through the service's named pipe, what comes back,
// and the service's own limits. One request is one fixed-size record, one
// answer another; nothing else crosses the pipe: no paths, no commands, no
// text. Encoded byte by byte in little-endian order, so the layout is the same
// for every compiler.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace core {

inline constexpr std::uint32_t kClockServiceVersion = 1;

enum class ServiceRequestKind : std::uint32_t {
    Setting = 1,        // a click: the clock set to the instant
    Correction = 2,     // keeping: the same, told apart in the event log
    PauseTimeSync = 3,  // hold the Windows time service's synchronisation off (renewed while keeping)
    ResumeTimeSync = 4, // let it synchronise again
};

// A setting or a correction names the UTC instant (ns since 1970) and the
// machine-wide performance counter's reading at which it held; the service
// adds what passed until its own write. A pause or resume names neither (0).
struct ServiceRequest {
    ServiceRequestKind kind = ServiceRequestKind::Setting;
    std::int64_t utcNs = 0;
    std::int64_t counter = 0;
    friend bool operator==(const ServiceRequest&, const ServiceRequest&) = default;
};

// Version (4 bytes), kind (4), instant (8), counter (8).
inline constexpr std::size_t kServiceRequestSize = 24;
using ServiceRequestBytes = std::array<std::uint8_t, kServiceRequestSize>;

ServiceRequestBytes encodeServiceRequest(const ServiceRequest& request);

enum class ServiceStatus : std::uint32_t {
    Done = 0,         // set (correctionMs says by how much), paused or resumed
    Malformed = 1,    // not a request as encodeServiceRequest writes it
    OtherVersion = 2, // a request of another protocol version
    OutOfReach = 3,   // more than a day from the PC clock, or the counter does not fit
    TooMany = 4,      // more than kMaxServiceRequests within a second
    SystemError = 5,  // the system refused; systemError says why
    NotAllowed = 6,   // the requesting user is neither in the group nor an administrator
};

struct DecodedServiceRequest {
    ServiceStatus status = ServiceStatus::Malformed; // Done: taken
    ServiceRequest request;
};

// Exactly kServiceRequestSize bytes, the current version, a known kind, and
// for a pause or resume no instant and no counter.
DecodedServiceRequest decodeServiceRequest(const std::uint8_t* bytes, std::size_t size);

struct ServiceAnswer {
    ServiceStatus status = ServiceStatus::Malformed;
    std::uint32_t systemError = 0; // SystemError: GetLastError's code
    std::int64_t correctionMs = 0; // Done, for a setting or a correction: written minus the PC clock before
    friend bool operator==(const ServiceAnswer&, const ServiceAnswer&) = default;
};

// Version (4 bytes), status (4), system error (4), zero (4), correction (8).
inline constexpr std::size_t kServiceAnswerSize = 24;
using ServiceAnswerBytes = std::array<std::uint8_t, kServiceAnswerSize>;

ServiceAnswerBytes encodeServiceAnswer(const ServiceAnswer& answer);
// Nothing unless it is an answer of this version with a known status.
std::optional<ServiceAnswer> decodeServiceAnswer(const std::uint8_t* bytes, std::size_t size);

// How far a client got with the service, before any answer: the service
// answered, is not set up on this PC (a copy of sattakt run without its
// installer), is set up but not running, refused the user at the pipe (not in
// the group, not an administrator), or gave no answer in time.
enum class ServiceReach { Answered, NotInstalled, Stopped, NotAllowed, NoAnswer };

// The instant a setting or a correction asks for, checked as the elevated
// copy checks its option: within a day of the PC clock (UTC ms) when the
// request is read; nothing otherwise.
bool serviceRequestWithinReach(const ServiceRequest& request, std::int64_t pcUtcMs);

// At most this many requests within any second from one client (the user the
// pipe names); more are answered TooMany and not acted on. Only requests of a
// client the service serves are counted, each client's apart: nobody outside
// the group uses up a member's share, and no member another's.
inline constexpr std::size_t kMaxServiceRequests = 4;

class ServiceRequestRate {
public:
    // Whether a request of `client` arriving at monotonicNs may be served; only those served count.
    bool admit(std::string_view client, std::int64_t monotonicNs);

private:
    // Per client, the arrivals served within the last second; a client with none is dropped.
    std::map<std::string, std::deque<std::int64_t>, std::less<>> recent_;
};

// How long a pause of the Windows time service's synchronisation holds
// without being renewed: a sattakt that ended without resuming it (a crash, a
// power cut of the program) leaves it paused no longer than this.
inline constexpr std::int64_t kTimeSyncLeaseNs = 10LL * 60 * 1'000'000'000;
// How often a keeping sattakt renews it.
inline constexpr std::int64_t kTimeSyncRenewNs = 4LL * 60 * 1'000'000'000;

class TimeSyncLease {
public:
    void renew(std::int64_t monotonicNs) { until_ = monotonicNs + kTimeSyncLeaseNs; }
    void end() { until_.reset(); }
    bool held() const { return until_.has_value(); }
    // Whether the lease ran out by monotonicNs (it then ends).
    bool expire(std::int64_t monotonicNs);

private:
    std::optional<std::int64_t> until_;
};

// The event log's line for what the service did for `user` ("PC\\Hans"), in
// German, UTF-8: "PC-Uhr gestellt: Korrektur +412 ms, angefordert von PC\\Hans".
std::string serviceLogText(ServiceRequestKind kind, const ServiceAnswer& answer, std::string_view user);

} // namespace core
