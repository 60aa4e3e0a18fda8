#include "platform/ntp_shm_linux.h"

#include "core/ntp_shm_sample.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace platform {

namespace {

// The layout ntpd's, NTPsec's and chrony's SHM drivers read; time_t as the
// system's, as theirs is. Never change its size: readers attach by it.
struct ShmTime {
    int mode;
    volatile int count;
    std::time_t clockTimeStampSec; // reference (GPS) time
    int clockTimeStampUSec;
    std::time_t receiveTimeStampSec; // the PC clock when the reference held
    int receiveTimeStampUSec;
    int leap;
    int precision;
    int nsamples;
    volatile int valid;
    int clockTimeStampNSec;
    int receiveTimeStampNSec;
    int dummy[8];
};

constexpr int kModeCountChecked = 1;
constexpr int kLeapNoWarning = 0;

} // namespace

NtpShm::~NtpShm()
{
    close();
}

QString NtpShm::open(int unit)
{
    close();
    const int id = shmget(core::ntpShmKey(unit), sizeof(ShmTime), IPC_CREAT | core::ntpShmPermissions(unit));
    if (id == -1) {
        const int error = errno;
        if (error == EACCES)
            return QStringLiteral("Kein Zugriff auf den Zeitdienst-Speicher %1%2.")
                .arg(unit)
                .arg(unit < core::kFirstPublicNtpShmUnit
                         ? QStringLiteral(" (die Einheiten 0 und 1 nur mit Administratorrechten)")
                         : QStringLiteral(" (der Zeitdienst hat ihn nur für sich angelegt)"));
        if (error == EINVAL)
            return QStringLiteral("Der Zeitdienst-Speicher %1 hat eine unerwartete Größe.").arg(unit);
        return QStringLiteral("Der Zeitdienst-Speicher %1 ist nicht verfügbar: %2")
            .arg(unit)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        const int error = errno;
        return QStringLiteral("Der Zeitdienst-Speicher %1 ist nicht verfügbar: %2")
            .arg(unit)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
    segment_ = address;
    return {};
}

void NtpShm::close()
{
    if (segment_ != nullptr)
        shmdt(segment_);
    segment_ = nullptr;
}

void NtpShm::write(std::int64_t gpsUtcNs, std::int64_t pcUtcNs, bool pulse)
{
    if (segment_ == nullptr)
        return;
    auto* shm = static_cast<ShmTime*>(segment_);
    const core::NtpShmStamp clock = core::ntpShmStamp(gpsUtcNs);
    const core::NtpShmStamp receive = core::ntpShmStamp(pcUtcNs);

    shm->valid = 0;
    shm->count = shm->count + 1;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    shm->mode = kModeCountChecked;
    shm->clockTimeStampSec = static_cast<std::time_t>(clock.seconds);
    shm->clockTimeStampUSec = clock.microseconds;
    shm->clockTimeStampNSec = clock.nanoseconds;
    shm->receiveTimeStampSec = static_cast<std::time_t>(receive.seconds);
    shm->receiveTimeStampUSec = receive.microseconds;
    shm->receiveTimeStampNSec = receive.nanoseconds;
    shm->leap = kLeapNoWarning;
    shm->precision = pulse ? core::kNtpShmPulsePrecision : core::kNtpShmPrecision;
    shm->nsamples = 3; // read by none of the daemons; set as other writers do
    std::atomic_thread_fence(std::memory_order_seq_cst);
    shm->count = shm->count + 1;
    shm->valid = 1;
}

} // namespace platform
