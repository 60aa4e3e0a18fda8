#pragma once
// Feeding the PC's time daemon (chrony, ntpd, NTPsec) through its shared-memory
// reference clock: each sample says "GPS time was G when the PC clock read P",
// and the daemon disciplines the clock itself, gently, instead of sattakt
// stepping it.
#include "core/ntp_shm_sample.h"

#include <QString>

#include <cstdint>

namespace platform {

class NtpShm {
public:
    // keyBase: the key of unit 0; tests give one nobody else uses.
    explicit NtpShm(std::int32_t keyBase = core::kNtpShmKeyBase)
        : keyBase_(keyBase)
    { }
    ~NtpShm();
    NtpShm(const NtpShm&) = delete;
    NtpShm& operator=(const NtpShm&) = delete;

    // Attaches to unit's segment. Units 0 and 1 are only attached, never
    // created, and only when root made and owns the segment; from 2 on a
    // missing segment is created for everyone (any local user can then write
    // it). Empty on success, else the reason in German.
    QString open(int unit);
    bool isOpen() const { return segment_ != nullptr; }
    // Detaches; the segment stays for the daemon.
    void close();

    // One sample: the GPS time (the reference) and the PC clock (the local
    // time) at one and the same moment, both ns since 1970 UTC; `pulse`: that
    // moment is the receiver's pulse edge, so the sample is far more precise.
    // Written the way a reader in mode 1 checks: the count moves before and
    // after, and the sample is marked valid last.
    void write(std::int64_t gpsUtcNs, std::int64_t pcUtcNs, bool pulse = false);

private:
    std::int32_t keyBase_;
    void* segment_ = nullptr;
};

} // namespace platform
