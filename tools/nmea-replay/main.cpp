// nmea-replay: a GPS receiver on a pseudo-terminal. It sends a capture, or the
// sentences of a made-up receiver, one burst per second of the real-time clock
// and byte by byte at the pace of the serial line.
#include "core/replay.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMillisecond = 1'000'000;

volatile std::sig_atomic_t gStop = 0;

void onSignal(int)
{
    gStop = 1;
}

const char kUsage[] = "usage: nmea-replay [OPTIONS] [FILE]\n"
                      "A GPS receiver on a pseudo-terminal. Prints the terminal's device and the\n"
                      "line SATTAKT_COM3=<device>, then sends FILE (a receiver capture; lines\n"
                      "starting with # are skipped) or a built-in receiver, one burst per second,\n"
                      "paced like the serial line. Nothing is sent while no one has the device open.\n"
                      "\n"
                      "  --scenario NAME  a built-in receiver instead of FILE (default: fix); it runs\n"
                      "                   until stopped:\n"
                      "                     fix     GGA, GSA and RMC of a good fix (implies --now)\n"
                      "                     no-fix  RMC with status V, time running (implies --now)\n"
                      "                     silent  sends nothing\n"
                      "  --loop           replay FILE forever\n"
                      "  --now            set each burst's times and dates to the second it is sent in\n"
                      "  --crlf           end every line with CR LF\n"
                      "  --baud B         line rate for the pacing and the terminal (default 4800)\n"
                      "  --fast F         everything F times faster (default 1)\n"
                      "  --hold           when the replay ends, stay open and silent until killed\n"
                      "                   (without it the device goes away: the receiver is unplugged)\n"
                      "  --trace FILE     per line sent: CLOCK_MONOTONIC ns of its first byte, a tab,\n"
                      "                   the line without its line end\n"
                      "  --help           this text\n"
                      "\n"
                      "Exit status: 0 at the end or on SIGINT/SIGTERM, 1 on errors, 2 on bad usage.\n";

struct Options {
    std::string file;
    std::optional<core::Scenario> scenario;
    bool loop = false;
    bool now = false;
    bool crlf = false;
    bool hold = false;
    double fast = 1.0;
    long baud = 4800;
    std::string trace;
};

struct Speed {
    long baud;
    speed_t code;
};

constexpr Speed kSpeeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

std::optional<speed_t> speedCode(long baud)
{
    for (const auto& speed : kSpeeds) {
        if (speed.baud == baud)
            return speed.code;
    }
    return std::nullopt;
}

int badUsage(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "nmea-replay: %s%s\nusage: nmea-replay [OPTIONS] [FILE]; see --help\n", what, detail.c_str());
    return 2;
}

// Fills `options`; returns -1 to go on, or the exit status.
int parseArguments(int argc, char** argv, Options& options)
{
    bool haveFile = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> value;
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        const auto takeValue = [&]() -> std::optional<std::string> {
            if (value)
                return value;
            if (i + 1 < argc)
                return std::string(argv[++i]);
            return std::nullopt;
        };
        const bool takesValue = arg == "--scenario" || arg == "--baud" || arg == "--fast" || arg == "--trace";
        if (value && !takesValue)
            return badUsage("no value expected: ", argv[i]);

        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--loop") {
            options.loop = true;
        } else if (arg == "--now") {
            options.now = true;
        } else if (arg == "--crlf") {
            options.crlf = true;
        } else if (arg == "--hold") {
            options.hold = true;
        } else if (takesValue) {
            const auto text = takeValue();
            if (!text)
                return badUsage("missing value for ", arg);
            if (arg == "--scenario") {
                options.scenario = core::scenarioNamed(*text);
                if (!options.scenario)
                    return badUsage("unknown scenario: ", *text);
            } else if (arg == "--baud") {
                char* end = nullptr;
                errno = 0;
                options.baud = std::strtol(text->c_str(), &end, 10);
                if (errno != 0 || end == text->c_str() || *end != '\0' || !speedCode(options.baud))
                    return badUsage("unsupported line rate: ", *text);
            } else if (arg == "--fast") {
                char* end = nullptr;
                options.fast = std::strtod(text->c_str(), &end);
                if (end == text->c_str() || *end != '\0' || !std::isfinite(options.fast) || options.fast <= 0
                    || options.fast > 1e6)
                    return badUsage("--fast needs a positive number: ", *text);
            } else {
                if (text->empty())
                    return badUsage("--trace needs a file name");
                options.trace = *text;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return badUsage("unknown option: ", arg);
        } else {
            if (haveFile)
                return badUsage("more than one FILE: ", arg);
            options.file = arg;
            haveFile = true;
        }
    }
    if (haveFile && options.scenario)
        return badUsage("give FILE or --scenario, not both");
    if (!haveFile && !options.scenario)
        options.scenario = core::Scenario::Fix;
    if (options.scenario)
        options.now = true;
    return -1;
}

std::int64_t clockNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kSecond + ts.tv_nsec;
}

// False when a signal asked to stop.
bool sleepUntil(std::int64_t monotonicNs)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(monotonicNs / kSecond);
    ts.tv_nsec = static_cast<long>(monotonicNs % kSecond);
    while (!gStop) {
        const int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        if (rc != EINTR)
            break;
    }
    return !gStop;
}

bool sleepFor(std::int64_t ns)
{
    return sleepUntil(clockNs(CLOCK_MONOTONIC) + ns);
}

// The receiver's clock: the real-time clock, or with --fast one that runs F
// times faster from the start. The schedule itself runs on CLOCK_MONOTONIC, so a
// clock that is set while we sleep cannot stretch a sleep; the mapping is taken
// again before every burst, so bursts follow the real-time clock wherever it goes.
class ReceiverClock {
public:
    explicit ReceiverClock(double fast)
        : fast_(fast)
    {
        anchor();
    }

    void resync()
    {
        if (fast_ == 1.0)
            anchor();
    }
    std::int64_t at(std::int64_t monotonicNs) const
    {
        return virtual0_ + std::llround(static_cast<double>(monotonicNs - monotonic0_) * fast_);
    }
    std::int64_t monotonicAt(std::int64_t virtualNs) const
    {
        return monotonic0_ + std::llround(static_cast<double>(virtualNs - virtual0_) / fast_);
    }

private:
    void anchor()
    {
        virtual0_ = clockNs(CLOCK_REALTIME);
        monotonic0_ = clockNs(CLOCK_MONOTONIC);
    }
    double fast_;
    std::int64_t virtual0_ = 0;
    std::int64_t monotonic0_ = 0;
};

std::int64_t floorSecond(std::int64_t ns)
{
    return (ns >= 0 ? ns : ns - (kSecond - 1)) / kSecond * kSecond;
}

core::UtcSecond utcSecond(std::int64_t virtualNs)
{
    const time_t seconds = static_cast<time_t>(floorSecond(virtualNs) / kSecond);
    tm t{};
    gmtime_r(&seconds, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// Linux reports POLLHUP on the master while no one has the slave open, but only
// once the slave has been opened and closed at least once: see openTerminal.
bool readerAbsent(int master)
{
    pollfd fd{master, 0, 0};
    return ::poll(&fd, 1, 0) == 1 && (fd.revents & (POLLHUP | POLLERR)) != 0;
}

// Bytes a reader left unread stay in the slave's input when it closes and would
// greet the next reader, which a real port does not do. Only the slave side can
// drop them.
void dropUnread(const std::string& slave)
{
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    tcflush(fd, TCIFLUSH);
    ::close(fd);
}

struct Terminal {
    int master = -1;
    std::string slave;
};

std::optional<Terminal> openTerminal(speed_t speed)
{
    Terminal terminal;
    terminal.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (terminal.master < 0 || grantpt(terminal.master) != 0 || unlockpt(terminal.master) != 0) {
        std::fprintf(stderr, "nmea-replay: no pseudo-terminal: %s\n", std::strerror(errno));
        return std::nullopt;
    }
    const char* name = ptsname(terminal.master);
    if (!name) {
        std::fprintf(stderr, "nmea-replay: no pseudo-terminal name: %s\n", std::strerror(errno));
        return std::nullopt;
    }
    terminal.slave = name;

    // Open the slave once ourselves: it gets raw mode at the line rate like a
    // receiver's port, and from its close on the master reports POLLHUP until a reader
    // opens it (before any open it reports nothing).
    const int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios mode{};
    if (fd < 0 || tcgetattr(fd, &mode) != 0) {
        std::fprintf(stderr, "nmea-replay: %s: %s\n", name, std::strerror(errno));
        return std::nullopt;
    }
    cfmakeraw(&mode);
    cfsetispeed(&mode, speed);
    cfsetospeed(&mode, speed);
    mode.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(fd, TCSANOW, &mode) != 0) {
        std::fprintf(stderr, "nmea-replay: %s: %s\n", name, std::strerror(errno));
        return std::nullopt;
    }
    ::close(fd);
    if (!readerAbsent(terminal.master))
        std::fprintf(stderr, "nmea-replay: warning: %s does not report a missing reader\n", name);
    return terminal;
}

// Waits until someone has the slave open; false when a signal asked to stop.
bool waitForReader(const Terminal& terminal)
{
    bool told = false;
    while (readerAbsent(terminal.master)) {
        if (!told) {
            std::fprintf(stderr, "nmea-replay: waiting for a reader on %s\n", terminal.slave.c_str());
            told = true;
        }
        if (!sleepFor(10 * kMillisecond))
            return false;
    }
    if (told)
        std::fprintf(stderr, "nmea-replay: reader on %s\n", terminal.slave.c_str());
    return !gStop;
}

std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return bytes.str();
}

class Replay {
public:
    Replay(const Options& options, const Terminal& terminal, std::vector<core::Burst> bursts, std::FILE* trace)
        : options_(options)
        , terminal_(terminal)
        , bursts_(std::move(bursts))
        , trace_(trace)
        , clock_(options.fast)
        , byteNs_(10.0 * kSecond / static_cast<double>(options.baud))
    { }

    // Sends until the replay ends; false when a signal stopped it.
    bool run()
    {
        bool fresh = true; // (re)start at the second after a reader came
        std::size_t index = 0;
        for (;;) {
            if (!options_.scenario && index == bursts_.size()) {
                if (!options_.loop || bursts_.empty())
                    return true;
                index = 0;
            }
            if (readerAbsent(terminal_.master)) {
                dropUnread(terminal_.slave);
                if (!waitForReader(terminal_))
                    return false;
                fresh = true;
            }

            clock_.resync();
            const std::int64_t now = clockNs(CLOCK_MONOTONIC);
            std::int64_t start;
            if (fresh) {
                start = floorSecond(clock_.at(now)) + kSecond;
            } else {
                // The next second the line is free, never one already gone.
                const std::int64_t free = clock_.at(std::max(now, lineFree_));
                start = floorSecond(free + kSecond - 1);
            }
            const core::UtcSecond second = utcSecond(start);
            std::vector<std::string> lines;
            if (options_.scenario) {
                lines = core::scenarioBurst(*options_.scenario, second);
            } else {
                for (const auto& line : bursts_[index].lines)
                    lines.push_back(options_.now ? core::retime(line, second) : line);
            }
            if (options_.crlf) {
                for (auto& line : lines)
                    line = core::withCrLf(line);
            }

            const std::int64_t startNs = clock_.monotonicAt(start);
            if (!sleepUntil(startNs))
                return false;
            const auto sent = sendBurst(lines, startNs);
            if (!sent)
                return false;
            if (!*sent) {
                // The reader went away mid-burst: nothing moves on until one
                // comes back, then this burst goes out again, whole.
                std::fprintf(stderr, "nmea-replay: reader gone from %s\n", terminal_.slave.c_str());
                fresh = true;
                continue;
            }
            fresh = false;
            ++index;
        }
    }

    // After the last burst: the reader is given time to take the last bytes,
    // which a hang-up would throw away.
    void finish()
    {
        const std::int64_t nextSecond = clock_.monotonicAt(floorSecond(clock_.at(lineFree_)) + kSecond);
        if (!sleepUntil(std::max(nextSecond, lineFree_ + 100 * kMillisecond)))
            return;
        if (readerAbsent(terminal_.master))
            return;
        const int fd = ::open(terminal_.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return; // held exclusively: the time above has to do
        const std::int64_t deadline = clockNs(CLOCK_MONOTONIC) + 2 * kSecond;
        int unread = 0;
        while (ioctl(fd, FIONREAD, &unread) == 0 && unread > 0 && clockNs(CLOCK_MONOTONIC) < deadline
               && sleepFor(5 * kMillisecond)) { }
        ::close(fd);
    }

private:
    // Sends the lines byte by byte on an absolute schedule from `startNs`.
    // Nothing: a signal stopped it; false: the reader went away.
    std::optional<bool> sendBurst(const std::vector<std::string>& lines, std::int64_t startNs)
    {
        std::size_t byte = 0;
        std::size_t dropped = 0;
        bool readerGone = false;
        for (const auto& line : lines) {
            for (std::size_t k = 0; k < line.size() && !readerGone; ++k, ++byte) {
                if (!sleepUntil(startNs + byteOffset(byte)))
                    return std::nullopt;
                if (readerAbsent(terminal_.master)) {
                    readerGone = true;
                    break;
                }
                const ssize_t n = ::write(terminal_.master, &line[k], 1);
                if (n == 1) {
                    if (k == 0)
                        traceLine(line, clockNs(CLOCK_MONOTONIC));
                } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                    ++dropped; // the reader is not reading; a real line would lose them too
                } else {
                    readerGone = true;
                }
            }
            if (readerGone)
                break;
        }
        if (dropped > 0)
            std::fprintf(stderr, "nmea-replay: %zu bytes dropped, the reader does not read\n", dropped);
        lineFree_ = startNs + byteOffset(byte);
        return !readerGone;
    }

    std::int64_t byteOffset(std::size_t byte) const
    {
        return std::llround(static_cast<double>(byte) * byteNs_ / options_.fast);
    }

    void traceLine(std::string_view line, std::int64_t ns)
    {
        if (!trace_)
            return;
        const std::string_view text = core::withoutLineEnd(line);
        std::fprintf(trace_, "%lld\t%.*s\n", static_cast<long long>(ns), static_cast<int>(text.size()), text.data());
        std::fflush(trace_);
    }

    const Options& options_;
    const Terminal& terminal_;
    std::vector<core::Burst> bursts_;
    std::FILE* trace_;
    ReceiverClock clock_;
    double byteNs_;
    std::int64_t lineFree_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const int status = parseArguments(argc, argv, options); status >= 0)
        return status;

    std::vector<core::Burst> bursts;
    if (!options.scenario) {
        const auto capture = readFile(options.file);
        if (!capture) {
            std::fprintf(stderr, "nmea-replay: %s: %s\n", options.file.c_str(), std::strerror(errno));
            return 1;
        }
        bursts = core::groupIntoBursts(*capture);
    }
    std::FILE* trace = nullptr;
    if (!options.trace.empty()) {
        trace = std::fopen(options.trace.c_str(), "w");
        if (!trace) {
            std::fprintf(stderr, "nmea-replay: %s: %s\n", options.trace.c_str(), std::strerror(errno));
            return 1;
        }
    }

    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const auto terminal = openTerminal(*speedCode(options.baud));
    if (!terminal)
        return 1;
    std::printf("%s\nSATTAKT_COM3=%s\n", terminal->slave.c_str(), terminal->slave.c_str());
    std::fflush(stdout);

    bool hold = options.hold;
    if (options.scenario == core::Scenario::Silent) {
        hold = true;
    } else {
        Replay replay(options, *terminal, std::move(bursts), trace);
        if (replay.run())
            replay.finish();
    }
    while (hold && !gStop)
        sleepFor(200 * kMillisecond);

    ::close(terminal->master);
    if (trace)
        std::fclose(trace);
    return 0;
}
