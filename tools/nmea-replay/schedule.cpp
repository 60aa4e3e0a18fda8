#include "schedule.h"

#include "core/text.h"

#include <algorithm>
#include <cmath>

namespace replay {

namespace {

using core::twoDigits;

// A USB serial bridge hands over what came in at most this often ...
constexpr std::int64_t kBridgeLatencyNs = 16 * kMillisecondNs;
// ... and at once when a USB packet is full (64 bytes, 2 of them its status).
constexpr std::size_t kBridgePacketBytes = 62;
// A USB receiver writes its sentences this far apart.
constexpr std::int64_t kUsbSentenceNs = 1 * kMillisecondNs;
// Further back than this a queueing receiver does not catch up: its clock was set.
constexpr std::int64_t kQueueCatchUpNs = 60 * kSecondNs;

// The instant at or before `ns` that is a whole number of `step`s since 1970.
std::int64_t floorToStep(std::int64_t ns, std::int64_t step)
{
    return (ns >= 0 ? ns : ns - (step - 1)) / step * step;
}

std::size_t bytesIn(const std::vector<std::string>& lines)
{
    std::size_t n = 0;
    for (const auto& line : lines)
        n += line.size();
    return n;
}

} // namespace

Replay::Replay(const Options& options, Clock& clock, Line& line, std::vector<Burst> bursts, ReplayOutput output)
    : options_(options)
    , clock_(clock)
    , line_(line)
    , bursts_(std::move(bursts))
    , output_(std::move(output))
    , receiver_(clock, options.fast)
    , offsets_(options.delayMs, options.jitterMs, options.seed.value_or(0))
    , byteNs_(10.0 * kSecondNs / static_cast<double>(options.baud))
{ }

bool Replay::run()
{
    bool fresh = true; // (re)start as soon as a burst can, not after the line is free
    std::optional<std::int64_t> lastSecond;
    std::size_t index = 0;
    const bool queues = options_.scenario && scenarioQueues(*options_.scenario);
    // A second, or with --rate the part of one between two bursts.
    const std::int64_t step = kSecondNs / options_.rate;
    for (;;) {
        if (!options_.scenario && index == bursts_.size()) {
            if (!options_.loop || bursts_.empty())
                return true;
            index = 0;
        }
        if (!options_.keepSending && !line_.readerPresent()) {
            line_.dropUnread();
            if (!waitForReader())
                return false;
            fresh = true;
        }

        // The first second (or --rate step) whose burst starts once the line is
        // free, never one already gone; never the same one twice in a row (a wide
        // jitter could otherwise name it again). A clock set back by a second or more is
        // followed: the receiver's time is the PC's. Writes that trail the line
        // (a bridge's) do not hold the receiver up.
        receiver_.resync();
        const std::int64_t offset = offsets_.next();
        const std::int64_t now = clock_.monotonicNs();
        const std::int64_t trailing = std::max<std::int64_t>(0, lastWriteNs_ - lineFree_);
        const std::int64_t from = receiver_.at(fresh ? now : std::max(lineFree_, now - trailing));
        std::int64_t second = floorToStep(from - offset + step - 1, step);
        if (second == lastSecond)
            second += step;
        std::int64_t startNs = receiver_.monotonicAt(second + offset);

        // A receiver that queues makes every second's burst and sends it when
        // the line is free, unless its output buffer has no room for it then.
        if (queues && !fresh && lastSecond && *lastSecond + step <= second && second - *lastSecond <= kQueueCatchUpNs) {
            const double byteNs = byteNs_ / options_.fast;
            const std::size_t size = bytesIn(linesFor(index, *lastSecond));
            std::int64_t queued = *lastSecond + step;
            for (; queued < second; queued += step) {
                const std::int64_t madeNs = receiver_.monotonicAt(queued + offset);
                const auto waiting = static_cast<std::size_t>(
                    std::max<double>(0, std::ceil(static_cast<double>(lineFree_ - madeNs) / byteNs)));
                if (waiting + size <= kOutputBufferBytes)
                    break;
                const UtcSecond at = utcSecond(queued);
                note("burst of " + twoDigits(at.hour) + ":" + twoDigits(at.minute) + ":" + twoDigits(at.second)
                     + " dropped, the receiver's output buffer is full");
            }
            second = queued;
            startNs = std::max(receiver_.monotonicAt(second + offset), lineFree_);
        }
        lastSecond = second;

        const auto lines = linesFor(index, second);
        if (!clock_.sleepUntil(startNs))
            return false;
        if (output_.trace)
            *output_.trace << startNs << "\tburst " << second + offset << '\n' << std::flush;
        const auto sent = sendBurst(lines, startNs);
        if (!sent)
            return false;
        if (!*sent) {
            // The reader went away mid-burst: nothing moves on until one comes
            // back, then this burst goes out again, whole.
            note("reader gone from " + line_.name());
            fresh = true;
            continue;
        }
        fresh = false;
        ++index;
    }
}

void Replay::finish()
{
    const std::int64_t nextSecond = receiver_.monotonicAt(floorSecond(receiver_.at(lineFree_)) + kSecondNs);
    if (!clock_.sleepUntil(std::max(nextSecond, lineFree_ + 100 * kMillisecondNs)))
        return;
    if (!line_.readerPresent())
        return;
    const std::int64_t deadline = clock_.monotonicNs() + 2 * kSecondNs;
    for (;;) {
        const auto unread = line_.unread();
        // Unknown (the reader holds the device exclusively): the time above has to do.
        if (!unread || *unread <= 0 || clock_.monotonicNs() >= deadline)
            return;
        if (!clock_.sleepUntil(clock_.monotonicNs() + 5 * kMillisecondNs))
            return;
    }
}

std::int64_t Replay::namedSecond(std::int64_t second) const
{
    if (!firstSecond_)
        firstSecond_ = second;
    std::int64_t named = second - std::int64_t{options_.rolloverCycles} * 1024 * 7 * 86'400 * kSecondNs;
    if (options_.jumpSeconds != 0 && second - *firstSecond_ < std::int64_t{options_.jumpAtMinute} * 60 * kSecondNs)
        named -= std::int64_t{options_.jumpSeconds} * kSecondNs;
    return named;
}

std::vector<std::string> Replay::linesFor(std::size_t index, std::int64_t second) const
{
    const UtcSecond at = utcSecond(namedSecond(second));
    std::vector<std::string> lines;
    if (options_.scenario) {
        lines = scenarioBurst(*options_.scenario, at);
    } else {
        for (const auto& line : bursts_[index].lines)
            lines.push_back(options_.now ? retime(line, at) : line);
    }
    if (options_.crlf) {
        for (auto& line : lines)
            line = withCrLf(line);
    }
    return lines;
}

// Waits until someone has the device open; false when the clock said stop.
bool Replay::waitForReader()
{
    bool told = false;
    while (!line_.readerPresent()) {
        if (!told) {
            note("waiting for a reader on " + line_.name());
            told = true;
        }
        if (!clock_.sleepUntil(clock_.monotonicNs() + 10 * kMillisecondNs))
            return false;
    }
    if (told)
        note("reader on " + line_.name());
    return true;
}

// Sends the lines on an absolute schedule from `startNs`, in the writes the
// delivery makes. Nothing: the clock said stop; false: the reader went away.
std::optional<bool> Replay::sendBurst(const std::vector<std::string>& lines, std::int64_t startNs)
{
    std::string bytes;
    std::vector<std::size_t> lineStarts;
    for (const auto& text : lines) {
        lineStarts.push_back(bytes.size());
        bytes += text;
    }
    std::size_t dropped = 0;
    bool readerGone = false;
    std::size_t nextLine = 0; // the first line whose first byte is still to go
    for (const Write& write : writesFor(lines, startNs)) {
        if (!clock_.sleepUntil(write.dueNs))
            return std::nullopt;
        if (!options_.keepSending && !line_.readerPresent()) {
            readerGone = true;
            break;
        }
        const Line::Written written = line_.write(std::string_view(bytes).substr(write.from, write.to - write.from));
        if (written.readerGone && !options_.keepSending) {
            readerGone = true;
            break;
        }
        const std::size_t taken = written.readerGone ? 0 : std::min(written.taken, write.to - write.from);
        dropped += write.to - write.from - taken;
        for (; nextLine < lines.size() && lineStarts[nextLine] < write.to; ++nextLine) {
            if (output_.trace && lineStarts[nextLine] < write.from + taken) {
                const std::string_view bare = withoutLineEnd(lines[nextLine]);
                *output_.trace << clock_.monotonicNs() << '\t' << bare << '\n' << std::flush;
            }
        }
        lastWriteNs_ = write.dueNs;
    }
    if (dropped > 0) {
        const bool present = line_.readerPresent();
        note(std::to_string(dropped) + " bytes dropped, "
             + (present ? "the reader does not read" : "no one has the device open"));
    }
    const bool usb = options_.delivery == Delivery::UsbSentence || options_.delivery == Delivery::UsbBurst;
    lineFree_ = usb ? lastWriteNs_ : startNs + byteOffset(bytes.size());
    return !readerGone;
}

std::vector<Replay::Write> Replay::writesFor(const std::vector<std::string>& lines, std::int64_t startNs) const
{
    std::vector<Write> writes;
    const std::size_t total = bytesIn(lines);
    switch (options_.delivery) {
    case Delivery::Uart:
        for (std::size_t k = 0; k < total; ++k)
            writes.push_back({startNs + byteOffset(k), k, k + 1});
        break;
    case Delivery::Bridge: {
        // A byte is in the bridge once its stop bit is; every latency tick
        // hands over what has come, a full packet goes at once.
        const std::int64_t tick = scaled(kBridgeLatencyNs);
        std::int64_t nextTick = startNs + tick;
        std::size_t from = 0;
        for (std::size_t k = 0; k < total; ++k) {
            const std::int64_t in = startNs + byteOffset(k + 1);
            for (; nextTick < in; nextTick += tick) {
                if (k > from) {
                    writes.push_back({nextTick, from, k});
                    from = k;
                }
            }
            if (k + 1 - from == kBridgePacketBytes) {
                writes.push_back({in, from, k + 1});
                from = k + 1;
            }
        }
        if (from < total)
            writes.push_back({nextTick, from, total});
        break;
    }
    case Delivery::UsbSentence: {
        std::size_t from = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            writes.push_back(
                {startNs + static_cast<std::int64_t>(i) * scaled(kUsbSentenceNs), from, from + lines[i].size()});
            from += lines[i].size();
        }
        break;
    }
    case Delivery::UsbBurst:
        if (total > 0)
            writes.push_back({startNs, 0, total});
        break;
    }
    return writes;
}

std::int64_t Replay::byteOffset(std::size_t byte) const
{
    return std::llround(static_cast<double>(byte) * byteNs_ / options_.fast);
}

std::int64_t Replay::scaled(std::int64_t ns) const
{
    return std::llround(static_cast<double>(ns) / options_.fast);
}

void Replay::note(const std::string& text) const
{
    if (output_.note)
        output_.note(text);
}

} // namespace replay
