#pragma once
// The receiver's pulse on the DCD line of an open serial port, read on Linux
// by a thread of its own. Where the kernel's PPS line discipline is attached
// to the port (ldattach 18), its /dev/ppsN stamps each edge in the interrupt;
// otherwise TIOCMIWAIT wakes the thread at each change of DCD and it reads
// both clocks at once. TIOCGICOUNT, read before the wait and after the
// wake-up, tells how many changes the driver counted: only a count of exactly
// one is an edge, so a missed or doubled one is never taken for the second's.
// No Qt: the window's side (platform::DcdPulseSource) carries the edges over.
#include "core/pulse.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

// How the reader reaches the kernel and the clocks: ioctl(2), opening
// /dev/ppsN, CLOCK_MONOTONIC and CLOCK_REALTIME. Tests put a fake line in.
struct ModemLineIo {
    // -1 with errno set on failure, as ioctl(2).
    std::function<int(int fd, unsigned long request, void* arg)> ioctl;
    // A descriptor for reading, or -1.
    std::function<int(const std::string& path)> open;
    std::function<void(int fd)> close;
    std::function<std::int64_t()> monotonicNs;
    std::function<std::int64_t()> utcNs;
};
ModemLineIo kernelModemLines();

// The kernel's PPS device fed by the tty `ttyPath` (its symlinks resolved):
// the ppsN below `sysfsRoot`/class/pps whose "path" names it, as /dev/ppsN;
// empty when there is none.
std::string ppsDeviceFor(const std::string& sysfsRoot, const std::string& ttyPath);

// The kernel driver behind the tty `device` (its symlinks resolved), from
// sysfs below `sysfsRoot`: "cdc_acm", "ftdi_sio", "pl2303", "serial8250", ...;
// empty when sysfs does not say.
std::string ttyDriver(const std::string& sysfsRoot, const std::string& device);

class DcdReaderLinux {
public:
    using EdgeSink = std::function<void(const core::PulseEdge&)>;
    // Reading the line failed for good (NoDcd: the driver cannot wait for DCD; Unreadable: it failed since).
    using Ended = std::function<void(core::PulseLine why)>;

    explicit DcdReaderLinux(ModemLineIo io = kernelModemLines(), std::string sysfsRoot = "/sys");
    ~DcdReaderLinux();
    DcdReaderLinux(const DcdReaderLinux&) = delete;
    DcdReaderLinux& operator=(const DcdReaderLinux&) = delete;

    // Watches DCD on the open port `fd`, the device `device`. NoDcd when the
    // driver reports no DCD state or count, and for a receiver on USB's own
    // serial class (cdc_acm), whose DCD is no pulse; else Watched: the thread
    // runs and calls `edges` and `ended` from there.
    core::PulseLine start(int fd, const std::string& device, EdgeSink edges, Ended ended);
    // Ends the thread: returns once it has, so the port may then be closed.
    void stop();
    bool running() const { return thread_.joinable(); }
    // Whether the kernel's PPS device stamps the edges.
    bool kernelStamps() const { return ppsFd_ >= 0; }

private:
    void waitOnModemLines(int fd);
    void fetchFromPps();
    void ended(core::PulseLine why);

    ModemLineIo io_;
    std::string sysfsRoot_;
    EdgeSink edges_;
    Ended ended_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    int ppsFd_ = -1;
};

} // namespace platform
