#include "platform/dcd_reader_linux.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <linux/pps.h>
#include <linux/serial.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

std::int64_t clockNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * core::kNsPerSecond + ts.tv_nsec;
}

// TIOCMIWAIT cannot be given a time-out and closing the port does not end it:
// a signal to the reader's thread does. Real-time signals are the
// application's own; nothing else in sattakt or Qt uses this one.
int wakeSignal()
{
    return SIGRTMIN + 6;
}

void installWakeHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action { };
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        // Without SA_RESTART, so the wait returns EINTR instead of going on.
        action.sa_flags = 0;
        sigaction(wakeSignal(), &action, nullptr);
    });
}

std::int64_t ppsNs(const pps_ktime& t)
{
    return static_cast<std::int64_t>(t.sec) * core::kNsPerSecond + t.nsec;
}

} // namespace

ModemLineIo kernelModemLines()
{
    ModemLineIo io;
    io.ioctl = [](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); };
    io.open = [](const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); };
    io.close = [](int fd) { ::close(fd); };
    // CLOCK_MONOTONIC is steady_clock, which the window stamps bytes with.
    io.monotonicNs = [] { return clockNs(CLOCK_MONOTONIC); };
    io.utcNs = [] { return clockNs(CLOCK_REALTIME); };
    return io;
}

std::string ppsDeviceFor(const std::string& sysfsRoot, const std::string& ttyPath)
{
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(sysfsRoot) / "class" / "pps", error)) {
        std::ifstream in(entry.path() / "path");
        std::string path;
        if (in >> path && path == ttyPath)
            return "/dev/" + entry.path().filename().string();
    }
    return {};
}

std::string ttyDriver(const std::string& sysfsRoot, const std::string& device)
{
    std::error_code error;
    const std::filesystem::path tty = std::filesystem::canonical(device, error);
    if (error)
        return {};
    const std::filesystem::path driver = std::filesystem::canonical(
        std::filesystem::path(sysfsRoot) / "class" / "tty" / tty.filename() / "device" / "driver", error);
    return error ? std::string() : driver.filename().string();
}

DcdReaderLinux::DcdReaderLinux(ModemLineIo io, std::string sysfsRoot)
    : io_(std::move(io))
    , sysfsRoot_(std::move(sysfsRoot))
{ }

DcdReaderLinux::~DcdReaderLinux()
{
    stop();
}

core::PulseLine DcdReaderLinux::start(int fd, const std::string& device, EdgeSink edges, Ended ended)
{
    stop();
    // A receiver on USB's own serial class reports a DCD of its making, never its pulse.
    if (ttyDriver(sysfsRoot_, device) == "cdc_acm")
        return core::PulseLine::NoDcd;
    int status = 0;
    serial_icounter_struct counts{};
    // A driver without modem lines (a pseudo-terminal) or without a count of their changes cannot tell an edge.
    if (io_.ioctl(fd, TIOCMGET, &status) != 0 || io_.ioctl(fd, TIOCGICOUNT, &counts) != 0)
        return core::PulseLine::NoDcd;
    edges_ = std::move(edges);
    ended_ = std::move(ended);
    stopping_ = false;
    done_ = false;

    // The kernel's own stamps, where its PPS device is attached to this port
    // and captures both edges (the pulse's width tells which is on time).
    std::error_code error;
    const std::filesystem::path tty = std::filesystem::canonical(device, error);
    const std::string pps = error ? std::string() : ppsDeviceFor(sysfsRoot_, tty.string());
    if (!pps.empty()) {
        const int ppsFd = io_.open(pps);
        pps_kparams params{};
        if (ppsFd >= 0 && io_.ioctl(ppsFd, PPS_GETPARAMS, &params) == 0
            && (params.mode & PPS_CAPTUREBOTH) == PPS_CAPTUREBOTH)
            ppsFd_ = ppsFd;
        else if (ppsFd >= 0)
            io_.close(ppsFd);
    }

    installWakeHandler();
    thread_ = std::thread([this, fd] {
        if (ppsFd_ >= 0)
            fetchFromPps();
        else
            waitOnModemLines(fd);
        const std::lock_guard lock(mutex_);
        done_ = true;
        finished_.notify_all();
    });
    return core::PulseLine::Watched;
}

void DcdReaderLinux::stop()
{
    if (!thread_.joinable())
        return;
    stopping_ = true;
    {
        // Again and again: the signal may come just before the thread enters its wait.
        std::unique_lock lock(mutex_);
        while (!done_) {
            pthread_kill(thread_.native_handle(), wakeSignal());
            finished_.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
    thread_.join();
    if (ppsFd_ >= 0) {
        io_.close(ppsFd_);
        ppsFd_ = -1;
    }
}

void DcdReaderLinux::ended(core::PulseLine why)
{
    if (!stopping_ && ended_)
        ended_(why);
}

void DcdReaderLinux::waitOnModemLines(int fd)
{
    serial_icounter_struct before{};
    if (io_.ioctl(fd, TIOCGICOUNT, &before) != 0) {
        ended(core::PulseLine::Unreadable);
        return;
    }
    bool woken = false;
    while (!stopping_) {
        const int waited = io_.ioctl(fd, TIOCMIWAIT, reinterpret_cast<void*>(static_cast<std::uintptr_t>(TIOCM_CD)));
        const int error = errno;
        // Both clocks at once, before anything else.
        const std::int64_t monotonic = io_.monotonicNs();
        const std::int64_t utc = io_.utcNs();
        if (waited != 0) {
            if (error == EINTR)
                continue;
            // A driver without the wait (cp210x, some older ones) refuses it at
            // once; one whose device went away fails later.
            ended(!woken && (error == ENOTTY || error == EINVAL) ? core::PulseLine::NoDcd
                                                                 : core::PulseLine::Unreadable);
            return;
        }
        woken = true;
        serial_icounter_struct after{};
        int status = 0;
        if (io_.ioctl(fd, TIOCGICOUNT, &after) != 0 || io_.ioctl(fd, TIOCMGET, &status) != 0) {
            ended(core::PulseLine::Unreadable);
            return;
        }
        // Changes since the count before the wait: one is an edge; more are
        // edges that came before the wait began or while the thread was woken.
        const int changes = after.dcd - before.dcd;
        before = after;
        if (changes > 0 && edges_)
            edges_({monotonic, utc, (status & TIOCM_CD) != 0, changes, 0});
    }
}

void DcdReaderLinux::fetchFromPps()
{
    // A time-out of zero: what the device holds now, the sequences to count from.
    pps_fdata now{};
    if (io_.ioctl(ppsFd_, PPS_FETCH, &now) != 0) {
        ended(core::PulseLine::Unreadable);
        return;
    }
    std::uint32_t asserts = now.info.assert_sequence;
    std::uint32_t clears = now.info.clear_sequence;
    while (!stopping_) {
        pps_fdata next{};
        next.timeout.sec = 3;
        const int fetched = io_.ioctl(ppsFd_, PPS_FETCH, &next);
        const int error = errno;
        const std::int64_t monotonic = io_.monotonicNs();
        const std::int64_t utc = io_.utcNs();
        if (fetched != 0) {
            if (error == EINTR || error == ETIMEDOUT)
                continue;
            ended(core::PulseLine::Unreadable);
            return;
        }
        struct Seen {
            std::int64_t utcNs;
            bool asserted;
            int changes;
        };
        Seen seen[] = {{ppsNs(next.info.assert_tu), true, static_cast<int>(next.info.assert_sequence - asserts)},
                       {ppsNs(next.info.clear_tu), false, static_cast<int>(next.info.clear_sequence - clears)}};
        asserts = next.info.assert_sequence;
        clears = next.info.clear_sequence;
        if (seen[1].utcNs < seen[0].utcNs)
            std::swap(seen[0], seen[1]);
        for (const Seen& s : seen) {
            // The kernel stamps UTC only; the monotonic clock stood as far back then.
            if (s.changes > 0 && edges_)
                edges_({monotonic - (utc - s.utcNs), s.utcNs, s.asserted, s.changes, 0});
        }
    }
}

} // namespace platform
