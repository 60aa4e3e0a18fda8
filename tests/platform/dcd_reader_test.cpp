// The pulse reader on Linux: against a modem line the test drives through the
// reader's ioctl seam, whose wait blocks in the kernel as TIOCMIWAIT does, and
// against the kernel's own modem-line interface where a pseudo-terminal shows it.
#include "platform/dcd_reader_linux.h"
#include "platform/pulse_source.h"
#include "platform/serial_byte_port.h"

#include "../pty.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <linux/pps.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using core::kNsPerMs;
using core::kNsPerSecond;

constexpr int kPortFd = 1000; // no real descriptor: the fake answers for it
// The fake open() hands this back, so ioctl() tells PPS requests from modem-line requests by the
// descriptor alone.
constexpr int kPpsFd = 1001;
constexpr auto kPatience = std::chrono::seconds(10);

// A modem line the test drives. Each change wakes the reader's wait, which
// blocks in a real read() as TIOCMIWAIT blocks in the kernel, so only the
// reader's own wake-up signal ends a wait no change comes to.
class FakeLine {
public:
    // One wake-up's worth of state. waitForChange() takes the clocks from it, and the ioctl that
    // was waiting then applies the level and the count to the modem line or to the PPS stamps.
    struct Change {
        std::int64_t monotonicNs = 0; // the clocks as the reader reads them right after the wake-up
        std::int64_t utcNs = 0;
        bool dcd = false;
        int counted = 1; // changes the driver counts for it
        // The kernel's PPS device instead: the edge's own UTC stamp.
        std::optional<std::int64_t> ppsUtcNs;
    };

    FakeLine()
    {
        if (pipe(wake_) != 0)
            ADD_FAILURE() << "no pipe";
    }
    ~FakeLine()
    {
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    // The change is queued before its byte is written, so a reader woken by the byte always finds
    // an entry. One byte stands for one change: several sent ahead of the reader's wait stay in
    // order and are taken one per wait.
    void change(const Change& c)
    {
        {
            const std::lock_guard lock(mutex_);
            changes_.push_back(c);
        }
        const char byte = 1;
        EXPECT_EQ(::write(wake_[1], &byte, 1), 1);
    }

    // Tests set these switches before start(), because the reader's thread reads them without the
    // mutex.
    bool hasModemLines = true;
    bool countsChanges = true;
    bool canWait = true;
    int failWaitWith = 0; // errno for the wait after the first change; 0: none
    int ppsMode = PPS_CAPTUREBOTH;
    std::vector<std::string> opened;

    // The callbacks keep a pointer to this object, so the line has to outlive its reader. The
    // tests declare the line first, which destroys it last.
    platform::ModemLineIo io()
    {
        platform::ModemLineIo io;
        io.ioctl = [this](int fd, unsigned long request, void* arg) { return ioctl(fd, request, arg); };
        io.open = [this](const std::string& path) {
            opened.push_back(path);
            return kPpsFd;
        };
        // kPpsFd is not a real descriptor, so there is nothing to release.
        io.close = [](int) {};
        // Both clocks stand still between changes and return what the last one set, which lets the
        // tests compare timestamps exactly.
        io.monotonicNs = [this] { return monotonicNs_; };
        io.utcNs = [this] { return utcNs_; };
        return io;
    }

private:
    int fail(int error)
    {
        errno = error;
        return -1;
    }

    // Blocks until a change comes, as the kernel's wait does; EINTR when a signal ends it.
    bool waitForChange(Change& c)
    {
        char byte;
        // A failed read leaves its errno in place, and the callers pass it on through fail(errno),
        // so the reader sees the EINTR a real wait would give.
        if (::read(wake_[0], &byte, 1) != 1)
            return false;
        const std::lock_guard lock(mutex_);
        c = changes_.front();
        changes_.pop_front();
        // The clocks move before the wait returns, so whatever the reader reads right after waking
        // belongs to this change.
        monotonicNs_ = c.monotonicNs;
        utcNs_ = c.utcNs;
        return true;
    }

    // The descriptor decides first, then the request. On kPpsFd everything but PPS_GETPARAMS is
    // handled as a fetch.
    int ioctl(int fd, unsigned long request, void* arg)
    {
        if (fd == kPpsFd) {
            if (request == PPS_GETPARAMS) {
                static_cast<pps_kparams*>(arg)->mode = ppsMode;
                return 0;
            }
            auto* data = static_cast<pps_fdata*>(arg);
            // A fetch with a zero timeout returns the current stamps at once. Any other timeout
            // blocks until a change or a signal comes; its length is not honoured.
            if (data->timeout.sec != 0 || data->timeout.nsec != 0) {
                Change c;
                if (!waitForChange(c))
                    return fail(errno);
                // The level picks which edge is stamped, and only that edge's sequence number
                // advances. A change sent to the PPS device must carry ppsUtcNs, since it is
                // dereferenced unchecked. A stamp 2 ms past a whole second splits into that second
                // and nsec 2'000'000.
                pps_ktime& stamp = c.dcd ? ppsInfo_.assert_tu : ppsInfo_.clear_tu;
                stamp.sec = *c.ppsUtcNs / kNsPerSecond;
                stamp.nsec = static_cast<std::int32_t>(*c.ppsUtcNs % kNsPerSecond);
                (c.dcd ? ppsInfo_.assert_sequence : ppsInfo_.clear_sequence) += static_cast<std::uint32_t>(c.counted);
            }
            // The reply carries the stamps of both edges, so the reader has to tell from the
            // sequence numbers which one is new.
            data->info = ppsInfo_;
            return 0;
        }
        switch (request) {
        case TIOCMGET:
            if (!hasModemLines)
                return fail(ENOTTY);
            *static_cast<int*>(arg) = dcd_ ? TIOCM_CD : 0;
            return 0;
        case TIOCGICOUNT:
            if (!countsChanges)
                return fail(EINVAL);
            // The count is a running total since the line was made, so the reader has to take the
            // difference between two readings.
            static_cast<serial_icounter_struct*>(arg)->dcd = dcdCount_;
            return 0;
        case TIOCMIWAIT: {
            if (!canWait)
                return fail(ENOTTY);
            // A count above zero means one change has already gone through. The first wait
            // therefore succeeds and the next fails, like a device pulled out while in use.
            if (failWaitWith != 0 && dcdCount_ > 0)
                return fail(failWaitWith);
            Change c;
            if (!waitForChange(c))
                return fail(errno);
            // Level and count change together after the wait. With counted = 2 the total rises by
            // two while the level shows only the final state, so a single edge cannot be read out
            // of it.
            dcd_ = c.dcd;
            dcdCount_ += c.counted;
            return 0;
        }
        default:
            return fail(ENOTTY);
        }
    }

    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::deque<Change> changes_;
    int dcdCount_ = 0;
    bool dcd_ = false;
    // Both sequence numbers start at 5, not 0. The first assert edge moves 5 to 6 and must be
    // reported as one change, which a reader taking the absolute number would get wrong.
    pps_kinfo ppsInfo_{5, 5, {}, {}, 0};
    std::int64_t monotonicNs_ = 0;
    std::int64_t utcNs_ = 0;
};

// What the reader hands over, from its own thread.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<core::PulseEdge> edges;
    std::optional<core::PulseLine> ended;

    platform::DcdReaderLinux::EdgeSink sink()
    {
        // Runs on the reader's thread and points into this object, so the reader must be stopped
        // before the object goes away.
        return [this](const core::PulseEdge& e) {
            const std::lock_guard lock(mutex);
            edges.push_back(e);
            changed.notify_all();
        };
    }
    platform::DcdReaderLinux::Ended end()
    {
        return [this](core::PulseLine why) {
            const std::lock_guard lock(mutex);
            ended = why;
            changed.notify_all();
        };
    }
    // The condition is checked under the lock before sleeping, so edges that arrived before the
    // call count too. After kPatience it returns false instead of hanging the test.
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPatience, [&] { return edges.size() >= count; });
    }
    bool waitForEnd()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPatience, [&] { return ended.has_value(); });
    }
};

// A file standing for the device, and a sysfs of our own.
struct Tree {
    // The process id keeps test processes running side by side out of each other's files. Within
    // one process the path is the same each time, so only one Tree may exist at once.
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("dcd-reader-test-" + std::to_string(getpid()));
    std::filesystem::path device = root / "ttyUSB0";
    Tree()
    {
        std::filesystem::create_directories(root / "sys");
        // The file has to exist, because canonical() throws on a path that does not.
        std::ofstream(device).put('\n');
    }
    ~Tree() { std::filesystem::remove_all(root); }
    // Lays out the links as sysfs does: class/tty/ttyUSB0/device/driver points to a directory
    // whose last component is the driver's name, such as cp210x.
    void driver(const std::string& name)
    {
        const auto tty = root / "sys/class/tty" / std::filesystem::canonical(device).filename() / "device";
        std::filesystem::create_directories(tty);
        std::filesystem::create_directories(root / "sys/bus/usb/drivers" / name);
        std::filesystem::create_directory_symlink(root / "sys/bus/usb/drivers" / name, tty / "driver");
    }
    // The path file ends in a newline, as the kernel writes it, so the lookup must match the
    // device path without it.
    void attachPps(const std::string& name, const std::string& path)
    {
        std::filesystem::create_directories(root / "sys/class/pps" / name);
        std::ofstream(root / "sys/class/pps" / name / "path") << path << '\n';
    }
    std::string sysfs() const { return (root / "sys").string(); }
};

// A whole second, so the millisecond offsets added in the tests are exactly the fraction of the
// second.
constexpr std::int64_t kUtc = 1'718'452'800 * kNsPerSecond;

TEST(DcdReaderLinux, EachWakeUpIsAnEdgeOnlyWhenTheDriverCountedOneChange)
{
    FakeLine line;
    Tree tree;
    platform::DcdReaderLinux reader(line.io(), tree.sysfs());
    Received got;
    ASSERT_EQ(reader.start(kPortFd, tree.device.string(), got.sink(), got.end()), core::PulseLine::Watched);
    // This tree has no PPS entry, so the edges come from the modem lines.
    EXPECT_FALSE(reader.kernelStamps());
    line.change({10 * kNsPerSecond, kUtc + 3 * kNsPerMs, true, 1, {}});
    line.change({10 * kNsPerSecond + 100 * kNsPerMs, kUtc + 103 * kNsPerMs, false, 1, {}});
    // An edge that came while the reader was between its count and its wait: two changes, no one edge.
    line.change({11 * kNsPerSecond + 100 * kNsPerMs, kUtc + 1103 * kNsPerMs, false, 2, {}});
    ASSERT_TRUE(got.waitFor(3));
    // The edges are read below without the mutex, which relies on the reader's thread having ended
    // here.
    reader.stop();
    // All three wake-ups are handed over. The third keeps its count of 2, which is how the
    // receiver learns that it is not one clean edge.
    const std::vector<core::PulseEdge> expected{
        {10 * kNsPerSecond, kUtc + 3 * kNsPerMs, true, 1, 0},
        {10 * kNsPerSecond + 100 * kNsPerMs, kUtc + 103 * kNsPerMs, false, 1, 0},
        {11 * kNsPerSecond + 100 * kNsPerMs, kUtc + 1103 * kNsPerMs, false, 2, 0}};
    EXPECT_EQ(got.edges, expected);
    EXPECT_FALSE(got.ended) << "stopped, not ended";
}

TEST(DcdReaderLinux, DriversThatCannotReportDcdGiveNoPulse)
{
    // The started column is what start() returns; ended is the reason given later from the
    // reader's thread, and is empty where watching never began. The cdc_acm row offers everything
    // a working line has, so only the driver's name can turn it down. The cp210x row passes
    // start() because its fault shows first in the wait.
    const struct {
        const char* what;
        const char* driver;
        bool hasModemLines, countsChanges, canWait;
        int failWaitWith;
        core::PulseLine started;
        std::optional<core::PulseLine> ended;
    } rows[] = {
        {"no modem lines (a pseudo-terminal)", "", false, true, true, 0, core::PulseLine::NoDcd, std::nullopt},
        {"no count of changes", "", true, false, true, 0, core::PulseLine::NoDcd, std::nullopt},
        {"a receiver on USB's own serial class", "cdc_acm", true, true, true, 0, core::PulseLine::NoDcd, std::nullopt},
        {"no wait for a change (cp210x)", "cp210x", true, true, false, 0, core::PulseLine::Watched,
         core::PulseLine::NoDcd},
        {"the device went away", "ftdi_sio", true, true, true, EIO, core::PulseLine::Watched,
         core::PulseLine::Unreadable},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FakeLine line;
        line.hasModemLines = row.hasModemLines;
        line.countsChanges = row.countsChanges;
        line.canWait = row.canWait;
        line.failWaitWith = row.failWaitWith;
        Tree tree;
        if (*row.driver) {
            tree.driver(row.driver);
            EXPECT_EQ(platform::ttyDriver(tree.sysfs(), tree.device.string()), row.driver);
        }
        platform::DcdReaderLinux reader(line.io(), tree.sysfs());
        Received got;
        ASSERT_EQ(reader.start(kPortFd, tree.device.string(), got.sink(), got.end()), row.started);
        EXPECT_EQ(reader.running(), row.started == core::PulseLine::Watched);
        // The failure is armed only after one change, so without this the reader would stay
        // blocked and never report an end.
        if (row.failWaitWith != 0)
            line.change({kNsPerSecond, kUtc, true, 1, {}});
        if (row.ended) {
            ASSERT_TRUE(got.waitForEnd());
            EXPECT_EQ(got.ended, row.ended);
        }
        // Also called where start() refused or the thread has already ended, so stop() has to
        // accept both.
        reader.stop();
        // Only the EIO row sends a change, so no row can produce more than one edge.
        EXPECT_LE(got.edges.size(), 1u);
    }
}

TEST(DcdReaderLinux, StopEndsAWaitNoEdgeComesTo)
{
    FakeLine line;
    Tree tree;
    platform::DcdReaderLinux reader(line.io(), tree.sysfs());
    Received got;
    ASSERT_EQ(reader.start(kPortFd, tree.device.string(), got.sink(), got.end()), core::PulseLine::Watched);
    // The thread sits in its wait; only the wake-up signal gets it out.
    auto stopped = std::async(std::launch::async, [&] { reader.stop(); });
    ASSERT_EQ(stopped.wait_for(kPatience), std::future_status::ready);
    EXPECT_FALSE(reader.running());
    // And it starts again on the next connect.
    ASSERT_EQ(reader.start(kPortFd, tree.device.string(), got.sink(), got.end()), core::PulseLine::Watched);
    // The first run was sent no change, so the edge awaited here can only come from the second.
    line.change({kNsPerSecond, kUtc, true, 1, {}});
    EXPECT_TRUE(got.waitFor(1));
    reader.stop();
}

TEST(DcdReaderLinux, TheKernelsPpsDeviceStampsTheEdgesWhereAttached)
{
    FakeLine line;
    Tree tree;
    // An entry for another port comes first, so the match has to be made on the path file's
    // content and not on the first device found.
    tree.attachPps("pps0", "/dev/ttyS0");
    tree.attachPps("pps3", std::filesystem::canonical(tree.device).string());
    EXPECT_EQ(platform::ppsDeviceFor(tree.sysfs(), std::filesystem::canonical(tree.device).string()), "/dev/pps3");
    platform::DcdReaderLinux reader(line.io(), tree.sysfs());
    Received got;
    ASSERT_EQ(reader.start(kPortFd, tree.device.string(), got.sink(), got.end()), core::PulseLine::Watched);
    EXPECT_TRUE(reader.kernelStamps());
    EXPECT_EQ(line.opened, std::vector<std::string>{"/dev/pps3"});
    // The reader wakes 80 µs after the edge; the kernel stamped the edge itself.
    const std::int64_t edgeUtc = kUtc + 2 * kNsPerMs;
    // The four times are the reader's own clocks at wake-up, then level and count, then the
    // kernel's stamp, which lies 80'000 ns before the UTC reading.
    line.change({20 * kNsPerSecond, edgeUtc + 80'000, true, 1, edgeUtc});
    line.change(
        {20 * kNsPerSecond + 100 * kNsPerMs, edgeUtc + 100 * kNsPerMs + 80'000, false, 1, edgeUtc + 100 * kNsPerMs});
    ASSERT_TRUE(got.waitFor(2));
    reader.stop();
    // The monotonic time is moved back by the same lag as the UTC time: woken at 20 s, 80'000 ns
    // late, the edge is placed at 20 s less 80'000 ns.
    EXPECT_EQ(got.edges[0], (core::PulseEdge{20 * kNsPerSecond - 80'000, edgeUtc, true, 1, 0}));
    EXPECT_EQ(got.edges[1].asserted, false);
    EXPECT_EQ(got.edges[1].utcNs, edgeUtc + 100 * kNsPerMs);

    // A device that captures the assert edge only cannot tell the pulse's width: the modem lines serve.
    FakeLine assertOnly;
    assertOnly.ppsMode = PPS_CAPTUREASSERT;
    platform::DcdReaderLinux other(assertOnly.io(), tree.sysfs());
    // The tree still lists pps3 for this port, so it is the capture mode that makes the reader
    // fall back.
    ASSERT_EQ(other.start(kPortFd, tree.device.string(), got.sink(), got.end()), core::PulseLine::Watched);
    EXPECT_FALSE(other.kernelStamps());
    other.stop();
}

TEST(DcdReaderLinux, APseudoTerminalHasNoDcdForTheKernel)
{
    testdata::Pty pty;
    ASSERT_FALSE(pty.slave().isEmpty());
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    const int fd = ::open(pty.slave().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    platform::DcdReaderLinux reader;
    Received got;
    EXPECT_EQ(reader.start(fd, pty.slave().toStdString(), got.sink(), got.end()), core::PulseLine::NoDcd);
    EXPECT_FALSE(reader.running());
    ::close(fd);
}

TEST(DcdPulseSource, WatchesTheLineOfThePortWhileItIsOpen)
{
    testdata::Pty pty;
    platform::SerialBytePort port([] { return std::int64_t{0}; });
    platform::DcdPulseSource pulse;
    int changes = 0;
    QObject::connect(&pulse, &platform::PulseSource::lineChanged, [&] { ++changes; });
    // The source is attached before the port opens, so opening alone has to start the watch.
    port.watchPulse(&pulse);
    ASSERT_TRUE(port.open(pty.slave()));
    EXPECT_EQ(pulse.line(), core::PulseLine::NoDcd) << "a pseudo-terminal has no DCD";
    EXPECT_EQ(pulse.bridge(), core::PulseBridge{});
    port.close();
    EXPECT_EQ(pulse.line(), core::PulseLine::None);
    // One signal for the change to NoDcd on opening and one for the return to None on closing.
    EXPECT_EQ(changes, 2);
}

} // namespace
