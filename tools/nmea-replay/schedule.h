#pragma once
// The burst schedule: which second each burst names, when it starts, and its
// bytes one by one at the line's pace.
#include "bursts.h"
#include "options.h"
#include "pacing.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

// Where the receiver's bytes go: the pseudo-terminal, or a fake in tests.
class Line {
public:
    struct Written {
        // The bytes the reader's side took; the rest were dropped, as a real
        // line loses what a reader does not read.
        std::size_t taken = 0;
        bool readerGone = false; // the reader closed the device
    };
    virtual ~Line() = default;
    virtual std::string name() const = 0;
    virtual bool readerPresent() = 0;
    // Hands the bytes over in one write, as one read's worth for the reader.
    virtual Written write(std::string_view bytes) = 0;
    // Throws away what a reader that went away left unread, which would
    // otherwise greet the next reader (a real port does not do that).
    virtual void dropUnread() = 0;
    // Bytes sent that the reader has not taken yet; nothing when that cannot be
    // known.
    virtual std::optional<int> unread() = 0;
};

// What the replay tells besides the bytes.
struct ReplayOutput {
    std::ostream* trace = nullptr;                // see --trace; none: no trace
    std::function<void(const std::string&)> note; // a remark for the user
};

class Replay {
public:
    // The bursts of a capture, or none for a scenario. The options' seed (0
    // when unset) drives the jitter.
    Replay(const Options& options, Clock& clock, Line& line, std::vector<Burst> bursts, ReplayOutput output);

    // Sends until the replay ends; false when the clock said stop.
    bool run();

    // After the last burst: the reader is given time to take the last bytes,
    // which a hang-up would throw away.
    void finish();

private:
    // One write to the line: when it is due and which of the burst's bytes it carries.
    struct Write {
        std::int64_t dueNs;
        std::size_t from;
        std::size_t to;
    };

    std::vector<std::string> linesFor(std::size_t index, std::int64_t second) const;
    // The second the receiver names for `second`: --week-rollover's date, --jump's time.
    std::int64_t namedSecond(std::int64_t second) const;
    bool waitForReader();
    std::optional<bool> sendBurst(const std::vector<std::string>& lines, std::int64_t startNs);
    std::vector<Write> writesFor(const std::vector<std::string>& lines, std::int64_t startNs) const;
    std::int64_t byteOffset(std::size_t byte) const;
    std::int64_t scaled(std::int64_t ns) const;
    void note(const std::string& text) const;

    const Options& options_;
    Clock& clock_;
    Line& line_;
    std::vector<Burst> bursts_;
    ReplayOutput output_;
    ReceiverClock receiver_;
    BurstOffsets offsets_;
    double byteNs_;
    // When the last burst's bytes were all on the line (or, from a USB
    // receiver, all written), and when its last write was due.
    std::int64_t lineFree_ = 0;
    std::int64_t lastWriteNs_ = 0;
    // The first second sent, from which --jump-at counts.
    mutable std::optional<std::int64_t> firstSecond_;
};

} // namespace replay
