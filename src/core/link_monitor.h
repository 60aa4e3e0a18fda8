#pragma once
// Watches the receiver's link while the port is open: whether bytes come at
// all, whether any of them make a sentence the intakes can use, whether time
// sentences are among them, and which line speed to try while nothing makes
// sense. Times are on one monotonic scale in ns; the caller says when things
// happen and shows what changes.
#include "core/time_sentence.h"
#include "core/units.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace core {

class LinkMonitor {
public:
    enum class Status {
        Ok,
        Silent,          // no byte for kSilenceNs
        NoUsableData,    // bytes, but no sentence the intakes can use for kNoUsableDataNs
        NoTimeSentences, // usable sentences, but no time sentence for kNoUsableDataNs
    };

    static constexpr std::int64_t kSilenceNs = msToNs(3000);
    static constexpr std::int64_t kNoUsableDataNs = msToNs(10000);
    // Bytes read for this long without a usable sentence: the next line speed.
    static constexpr std::int64_t kSpeedTrialNs = msToNs(3000);
    // An intake whose sentences span more arrival time than this without one it
    // can use gives up until its next turn: one burst of a receiver that sends
    // once a second, and half a burst for the wobble of its timing.
    static constexpr std::int64_t kIntakeSpanNs = msToNs(1500);
    // Receivers talk at one of a few standard speeds; the port opens at the first.
    static constexpr std::array<int, 6> kLineSpeeds = {4800, 9600, 19200, 38400, 57600, 115200};

    // The port has opened: the first line speed, every span counted from now.
    void connected(std::int64_t nowNs);

    // Bytes have arrived at the port, whether or not an intake reads them; the
    // last came at arrivalNs. The new status when this ends a silence.
    std::optional<Status> bytesArrived(std::int64_t arrivalNs, std::int64_t nowNs);

    // A byte an intake has read, and whether it closed a sentence. The line
    // speed to switch to when the bytes read since the last usable sentence (or
    // the last switch) span kSpeedTrialNs; the byte that closes a sentence
    // waits for what the sentence is.
    std::optional<int> byteRead(std::int64_t arrivalNs, bool closedSentence);

    // A sentence an intake has read, in the layout the intakes know, with
    // which sentences give the time on this line. The new status when this
    // sentence is what the status was waiting for.
    std::optional<Status> sentenceRead(std::string_view sentence, std::int64_t nowNs, const TimeSources& sources = {});

    // The watch's regular look: the new status when it has changed.
    std::optional<Status> check(std::int64_t nowNs);

    Status status() const { return status_; }
    int lineSpeed() const { return kLineSpeeds[speedIndex_]; }

private:
    Status status_ = Status::Ok;
    std::int64_t connectedNs_ = 0;
    std::int64_t lastByteNs_ = 0;
    std::int64_t lastUsableNs_ = 0;
    std::int64_t lastTimeSentenceNs_ = 0;
    std::size_t speedIndex_ = 0;
    // Arrival of the first byte read since the last usable sentence or speed change.
    std::optional<std::int64_t> unusableSinceNs_;
};

} // namespace core
