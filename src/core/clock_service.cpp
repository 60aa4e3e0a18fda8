/*
 * Packs and checks the 24-byte records exchanged with the clock service, and holds the service's
 * limits and its log wording. Decoding accepts a record only if every field fits; whether its
 * instant is near enough is a separate check, since that needs the PC clock. The request rate and
 * the lease keep state between calls and take monotonic time from the caller. Neither locks, so
 * calls to one object from several threads must be serialised outside.
 */
#include "core/clock_service.h"

#include "core/clock.h"
#include "core/elevated_clock.h"
#include "core/units.h"

#include <cstdio>
#include <iterator>

namespace core {

namespace {

// Shifting makes the result independent of the host's byte order: 0x01020304 is stored as 04 03 02
// 01. The caller provides four writable bytes.
void put32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put64(std::uint8_t* at, std::int64_t value)
{
    const auto bits = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::uint32_t get32(const std::uint8_t* at)
{
    std::uint32_t value = 0;
    // The cast must come before the shift: a byte promotes to signed int, and a high fourth byte
    // shifted by 24 would run into the sign.
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return value;
}

std::int64_t get64(const std::uint8_t* at)
{
    std::uint64_t bits = 0;
    // Here the cast also provides the width, as shifting an int by 32 or more is undefined.
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    return static_cast<std::int64_t>(bits);
}

// Run on the raw number before it becomes the enum. It relies on the kinds being contiguous with
// ResumeTimeSync last, so a kind added after it must move the upper bound.
bool knownKind(std::uint32_t kind)
{
    return kind >= static_cast<std::uint32_t>(ServiceRequestKind::Setting)
           && kind <= static_cast<std::uint32_t>(ServiceRequestKind::ResumeTimeSync);
}

// Done is 0 and the number unsigned, so only the top needs a check; NotAllowed must stay the
// highest status.
bool knownStatus(std::uint32_t status)
{
    return status <= static_cast<std::uint32_t>(ServiceStatus::NotAllowed);
}

bool namesAnInstant(ServiceRequestKind kind)
{
    return kind == ServiceRequestKind::Setting || kind == ServiceRequestKind::Correction;
}

} // namespace

ServiceRequestBytes encodeServiceRequest(const ServiceRequest& request)
{
    ServiceRequestBytes bytes{};
    put32(bytes.data(), kClockServiceVersion);
    put32(bytes.data() + 4, static_cast<std::uint32_t>(request.kind));
    put64(bytes.data() + 8, request.utcNs);
    put64(bytes.data() + 16, request.counter);
    return bytes;
}

DecodedServiceRequest decodeServiceRequest(const std::uint8_t* bytes, std::size_t size)
{
    // Starts as Malformed, which the plain early returns below hand back. Thirty bytes of version
    // 2 give OtherVersion, thirty of version 1 Malformed, and three bytes Malformed without being
    // read.
    DecodedServiceRequest result;
    // The version first: a later sattakt's request may be longer.
    if (size >= 4 && get32(bytes) != kClockServiceVersion) {
        result.status = ServiceStatus::OtherVersion;
        return result;
    }
    // From here on every fixed offset lies within the buffer.
    if (size != kServiceRequestSize)
        return result;
    const std::uint32_t kind = get32(bytes + 4);
    if (!knownKind(kind))
        return result;
    const ServiceRequest request{static_cast<ServiceRequestKind>(kind), get64(bytes + 8), get64(bytes + 16)};
    // The conditional picks the whole rejection test: a negative instant or counter for a setting
    // or correction, any non-zero one for a pause or resume.
    if (namesAnInstant(request.kind) ? request.utcNs < 0 || request.counter < 0
                                     : request.utcNs != 0 || request.counter != 0)
        return result;
    result.status = ServiceStatus::Done;
    result.request = request;
    return result;
}

ServiceAnswerBytes encodeServiceAnswer(const ServiceAnswer& answer)
{
    // Zeroed first because bytes 12 to 15 are not written below, and decodeServiceAnswer() rejects
    // an answer where they are not zero.
    ServiceAnswerBytes bytes{};
    put32(bytes.data(), kClockServiceVersion);
    put32(bytes.data() + 4, static_cast<std::uint32_t>(answer.status));
    put32(bytes.data() + 8, answer.systemError);
    put64(bytes.data() + 16, answer.correctionMs);
    return bytes;
}

std::optional<ServiceAnswer> decodeServiceAnswer(const std::uint8_t* bytes, std::size_t size)
{
    // The size test must stay first, as it keeps the reads after it within the buffer.
    if (size != kServiceAnswerSize || get32(bytes) != kClockServiceVersion || !knownStatus(get32(bytes + 4))
        || get32(bytes + 12) != 0)
        return std::nullopt;
    return ServiceAnswer{static_cast<ServiceStatus>(get32(bytes + 4)), get32(bytes + 8), get64(bytes + 16)};
}

bool serviceRequestWithinReach(const ServiceRequest& request, std::int64_t pcUtcMs)
{
    // False for a pause or resume, so this check is meant for requests that name an instant only.
    // The instant is rounded to ms to match the PC clock's unit.
    return namesAnInstant(request.kind) && request.utcNs >= 0
           && !beyondElevatedReach(nearestMs(request.utcNs), pcUtcMs);
}

bool ServiceRequestRate::admit(std::string_view client, std::int64_t monotonicNs)
{
    // Sweeps every client, not just this one, so that those gone quiet do not pile up in the map.
    for (auto it = recent_.begin(); it != recent_.end();) {
        std::deque<std::int64_t>& arrivals = it->second;
        // Arrivals are in time order, so looking at the front is enough. With four served at 0,
        // 0.1, 0.2 and 0.3 s, a fifth at 0.9 s is refused, while at 1.0 s the first has left and
        // it is admitted.
        while (!arrivals.empty() && monotonicNs - arrivals.front() >= kNsPerSecond)
            arrivals.pop_front();
        it = arrivals.empty() ? recent_.erase(it) : std::next(it);
    }
    auto found = recent_.find(client);
    if (found == recent_.end())
        found = recent_.emplace(std::string(client), std::deque<std::int64_t>()).first;
    // A refused request is not recorded, so a client that keeps trying does not lengthen its own
    // wait.
    if (found->second.size() >= kMaxServiceRequests)
        return false;
    found->second.push_back(monotonicNs);
    return true;
}

// True once per lease, for the call that finds it run out; the caller must act on that one.
// Renewed at 0 s, it ends at exactly 600 s, so one missed renewal of the four-minute rhythm is
// survived.
bool TimeSyncLease::expire(std::int64_t monotonicNs)
{
    if (!until_ || monotonicNs < *until_)
        return false;
    until_.reset();
    return true;
}

std::string serviceLogText(ServiceRequestKind kind, const ServiceAnswer& answer, std::string_view user)
{
    const bool done = answer.status == ServiceStatus::Done;
    // Other statuses mean the request was turned away before the system was asked, and get no log
    // line.
    if (!done && answer.status != ServiceStatus::SystemError)
        return {};
    std::string text;
    switch (kind) {
    case ServiceRequestKind::Setting:
        text = done ? "PC-Uhr gestellt" : "PC-Uhr nicht gestellt";
        break;
    case ServiceRequestKind::Correction:
        text = done ? "PC-Uhr nachgeführt" : "PC-Uhr nicht nachgeführt";
        break;
    case ServiceRequestKind::PauseTimeSync:
        text = done ? "Windows-Zeitdienst angehalten, solange sattakt die Uhr nachführt"
                    : "Windows-Zeitdienst nicht angehalten";
        break;
    case ServiceRequestKind::ResumeTimeSync:
        text = done ? "Windows-Zeitdienst synchronisiert wieder" : "Windows-Zeitdienst nicht wieder gestartet";
        break;
    }
    // Enough for the longest case: a 64-bit correction with sign takes 20 characters, 35 with the
    // words around it.
    char detail[48];
    if (!done)
        std::snprintf(detail, sizeof detail, ": Fehler %u", static_cast<unsigned>(answer.systemError));
    else if (namesAnInstant(kind))
        std::snprintf(detail, sizeof detail, ": Korrektur %+lld ms", static_cast<long long>(answer.correctionMs));
    else
        detail[0] = '\0';
    text += detail;
    text += ", angefordert von ";
    text += user.empty() ? std::string_view("unbekannt") : user;
    return text;
}

} // namespace core
