#pragma once
// The receiver's pulse on the DCD line, read on Windows by a thread of its
// own. QSerialPort holds the port: it opens it for its handle alone and keeps
// its own WaitCommEvent pending, and a port has one event mask and one
// pending wait, so a WaitCommEvent for EV_RLSD beside it would take QSerialPort's
// away. The thread looks at the line with GetCommModemStatus on QSerialPort's
// handle instead, as core::DcdPolling plans it, and stamps each look with
// QueryPerformanceCounter (steady_clock, the window's clock) and
// GetSystemTimePreciseAsFileTime. Plain Win32, no Qt, so its test runs under
// Wine with the core's.
#include "core/dcd_polling.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace platform {

// How the reader looks at the line and the clocks; tests put a fake line in.
struct ModemStatusIo {
    // The DCD level (MS_RLSD_ON); false when the port refuses to tell.
    std::function<bool(bool& dcd)> dcd;
    std::function<std::int64_t()> monotonicNs;
    std::function<std::int64_t()> utcNs;
    // Pauses this long, in whole ms; less than one: only lets other threads run.
    std::function<void(std::int64_t ns)> pause;
    // The PC's timer at 1 ms (timeBeginPeriod) while edges are followed, and back.
    std::function<void(bool fine)> fineTimer;
};
// `handle`: the open port's HANDLE (QSerialPort::handle()).
ModemStatusIo windowsModemStatus(void* handle);

class DcdReaderWin {
public:
    using EdgeSink = std::function<void(const core::PulseEdge&)>;
    using Ended = std::function<void(core::PulseLine why)>;

    DcdReaderWin() = default;
    ~DcdReaderWin();
    DcdReaderWin(const DcdReaderWin&) = delete;
    DcdReaderWin& operator=(const DcdReaderWin&) = delete;

    // NoDcd when the port does not tell its modem status; else Watched, and
    // the thread calls `edges` and `ended` from there.
    core::PulseLine start(ModemStatusIo io, EdgeSink edges, Ended ended);
    // Returns once the thread has ended, so the port may then be closed.
    void stop();
    bool running() const { return thread_ != nullptr; }

private:
    void run();

    ModemStatusIo io_;
    EdgeSink edges_;
    Ended ended_;
    // A Win32 thread: MinGW's win32 thread model has no std::thread.
    void* thread_ = nullptr;
    std::atomic<bool> stopping_{false};
};

} // namespace platform
