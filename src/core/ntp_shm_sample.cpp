#include "core/ntp_shm_sample.h"

namespace core {

std::int32_t ntpShmKey(int unit)
{
    return kNtpShmKeyBase + unit;
}

std::optional<int> ntpShmCreateMode(int unit)
{
    if (unit < kFirstPublicNtpShmUnit)
        return std::nullopt;
    return 0666;
}

bool ntpShmSegmentTrusted(int unit, std::uint32_t creatorUid, std::uint32_t ownerUid)
{
    return unit >= kFirstPublicNtpShmUnit || (creatorUid == 0 && ownerUid == 0);
}

NtpShmStamp ntpShmStamp(std::int64_t utcNs)
{
    constexpr std::int64_t nsPerSecond = 1'000'000'000;
    std::int64_t seconds = utcNs / nsPerSecond;
    std::int64_t rest = utcNs % nsPerSecond;
    if (rest < 0) {
        --seconds;
        rest += nsPerSecond;
    }
    return {seconds, static_cast<std::int32_t>(rest / 1000), static_cast<std::int32_t>(rest)};
}

} // namespace core
