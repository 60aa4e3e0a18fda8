#include "schedule.h"

#include <algorithm>
#include <cmath>

namespace replay {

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
    for (;;) {
        if (!options_.scenario && index == bursts_.size()) {
            if (!options_.loop || bursts_.empty())
                return true;
            index = 0;
        }
        if (!line_.readerPresent()) {
            line_.dropUnread();
            if (!waitForReader())
                return false;
            fresh = true;
        }

        // The first second whose burst starts once the line is free, never one
        // already gone; never the same second twice in a row (a wide jitter could
        // otherwise name it again). A clock set back by a second or more is
        // followed: the receiver's time is the PC's.
        receiver_.resync();
        const std::int64_t offset = offsets_.next();
        const std::int64_t now = clock_.monotonicNs();
        const std::int64_t from = receiver_.at(fresh ? now : std::max(now, lineFree_));
        std::int64_t second = floorSecond(from - offset + kSecondNs - 1);
        if (second == lastSecond)
            second += kSecondNs;
        lastSecond = second;

        const std::int64_t startNs = receiver_.monotonicAt(second + offset);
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

std::vector<std::string> Replay::linesFor(std::size_t index, std::int64_t second) const
{
    const UtcSecond at = utcSecond(second);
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

// Sends the lines byte by byte on an absolute schedule from `startNs`.
// Nothing: the clock said stop; false: the reader went away.
std::optional<bool> Replay::sendBurst(const std::vector<std::string>& lines, std::int64_t startNs)
{
    std::size_t byte = 0;
    std::size_t dropped = 0;
    bool readerGone = false;
    for (const auto& text : lines) {
        for (std::size_t k = 0; k < text.size() && !readerGone; ++k, ++byte) {
            if (!clock_.sleepUntil(startNs + byteOffset(byte)))
                return std::nullopt;
            if (!line_.readerPresent()) {
                readerGone = true;
                break;
            }
            switch (line_.write(text[k])) {
            case Line::Written::Sent:
                if (k == 0 && output_.trace) {
                    const std::string_view bare = withoutLineEnd(text);
                    *output_.trace << clock_.monotonicNs() << '\t' << bare << '\n' << std::flush;
                }
                break;
            case Line::Written::Dropped:
                ++dropped;
                break;
            case Line::Written::ReaderGone:
                readerGone = true;
                break;
            }
        }
        if (readerGone)
            break;
    }
    if (dropped > 0)
        note(std::to_string(dropped) + " bytes dropped, the reader does not read");
    lineFree_ = startNs + byteOffset(byte);
    return !readerGone;
}

std::int64_t Replay::byteOffset(std::size_t byte) const
{
    return std::llround(static_cast<double>(byte) * byteNs_ / options_.fast);
}

void Replay::note(const std::string& text) const
{
    if (output_.note)
        output_.note(text);
}

} // namespace replay
