#include "core/ntp_shm_sample.h"

#include "core/units.h"

namespace core {

std::int32_t ntpShmKey(int unit)
{
    return kNtpShmKeyBase + unit;
}

int ntpShmPermissions(int unit)
{
    return unit >= kFirstPublicNtpShmUnit ? 0666 : 0600;
}

NtpShmStamp ntpShmStamp(std::int64_t utcNs)
{
    const SecondsAndNs split = splitSeconds(utcNs);
    return {split.seconds, static_cast<std::int32_t>(split.ns / kNsPerUs), static_cast<std::int32_t>(split.ns)};
}

} // namespace core
