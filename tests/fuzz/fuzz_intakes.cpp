// libFuzzer target: arbitrary port bytes through the sentence assembly, the
// normalising stage, the checksum gate, the time intake, the position intake,
// both position views and the decoder; and the same bytes, cut into chunks
// arriving at any time, through the arrival stamps and the receiver timing.
// Besides the sanitizers' findings it stops on any broken promise of those
// parts: bounded sentences and fields, UTF-8 labels, limits that cut nothing, a
// burst that starts after its own sentences, a delay measured from samples the
// rules refuse.
#include "core/arrival_stamps.h"
#include "core/burst.h"
#include "core/clock.h"
#include "core/display.h"
#include "core/normalize.h"
#include "core/numbers.h"
#include "core/position.h"
#include "core/receiver_timing.h"
#include "core/sentence.h"
#include "core/text.h"
#include "core/time_sentence.h"
#include "core/units.h"
#include "core/windows1252.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

bool validUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        }
        i += length;
    }
    return true;
}

// Characters as the labels count them: UTF-8 sequences, not bytes.
std::size_t characters(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) >> 6) != 0x2;
    return count;
}

void checkFix(const core::PositionFix& fix, std::string_view sentence)
{
    require(fix.latitude.size() >= 3 && fix.latitude.size() <= core::kLatitudeCapacity, "latitude length");
    require(fix.longitude.size() >= 3 && fix.longitude.size() <= core::kLongitudeCapacity, "longitude length");
    require(fix.northSouth.size() <= 1 && fix.eastWest.size() <= 1, "hemisphere length");
    require(fix.fixQuality == "1" || fix.fixQuality == "2" || fix.fixQuality == "4" || fix.fixQuality == "5",
            "fix quality");
    require(!fix.satellites.empty() && fix.satellites.size() <= core::kSatellitesCapacity, "satellites length");
    require(fix.altitude.size() <= core::kAltitudeCapacity, "altitude length");
    // The altitude is a piece of one field of this very sentence.
    require(fix.altitude.find(',') == std::string::npos, "altitude spans fields");
    require(sentence.find(fix.altitude) != std::string_view::npos, "altitude not from the sentence");

    // A fix from the intake never overflows.
    const auto locator = core::positionTexts(fix, core::PositionView::Locator);
    require(locator.label7.empty(), "locator view");
    require(validUtf8(locator.label5) && validUtf8(locator.label6), "locator view UTF-8");
    require(characters(locator.label5) == 6 || characters(locator.label5) == 7, "locator length");

    const auto latLon = core::positionTexts(fix, core::PositionView::LatLon);
    require(validUtf8(latLon.label5) && validUtf8(latLon.label6) && validUtf8(latLon.label7), "lat/lon UTF-8");
    require(latLon.label6 == locator.label6, "altitude line differs between views");
    // Nothing is cut: every field shows whole, behind its fixed text and sign.
    require(latLon.label5.find(core::windows1252ToUtf8(fix.latitude)) != std::string::npos, "latitude cut");
    require(latLon.label7.find(core::windows1252ToUtf8(fix.longitude)) != std::string::npos, "longitude cut");
    require(locator.label6.find(core::windows1252ToUtf8(fix.altitude)) != std::string::npos, "altitude cut");
    require(
        locator.label6.size() >= fix.satellites.size()
            && locator.label6.compare(locator.label6.size() - fix.satellites.size(), std::string::npos, fix.satellites)
                   == 0,
        "satellites cut");
}

// A real read from arbitrary text, written back with 15 digits, reads again
// as nearly the same number and never with an exponent.
void checkRoundTrip(std::string_view text)
{
    const auto reading = core::readReal(text, '.');
    if (!reading.complete || !std::isfinite(reading.value))
        return;
    const std::string written = core::significantText(reading.value, '.');
    require(written.find_first_of("eE") == std::string::npos, "exponent in plain text");
    const auto again = core::readReal(written, '.');
    require(again.complete, "written text does not read");
    require(std::fabs(again.value - reading.value) <= std::fabs(reading.value) * 1e-14, "15 digits lost precision");
}

// The locator on arbitrary texts: whatever they read as, a result or the
// platform's overflow, never undefined behaviour.
void checkLocator(std::string_view text)
{
    std::string_view parts[4];
    for (auto& part : parts) {
        const auto bar = text.find('|');
        part = text.substr(0, bar);
        text = bar == std::string_view::npos ? std::string_view{} : text.substr(bar + 1);
    }
    try {
        const std::string locator = core::maidenheadLocator(parts[0], parts[1], parts[2], parts[3]);
        require(validUtf8(locator), "locator UTF-8");
    } catch (const std::overflow_error&) { }
}

bool rmcOrGga(std::string_view sentence)
{
    return sentence.size() >= 7 && core::isUpper(sentence[1]) && sentence[1] != 'P' && core::isUpper(sentence[2])
           && (sentence.substr(3, 4) == "RMC," || sentence.substr(3, 4) == "GGA,");
}

// What the stage makes of an assembled sentence: still one bounded sentence
// with its line end, settled in one pass, its checksum as right as it was.
void checkNormalized(std::string_view received, std::string_view normalized)
{
    require(normalized.size() <= core::SentenceAssembler::kMaxLength, "normalised beyond the assembly limit");
    require(normalized.size() <= received.size() + core::kNormalizedGrowth, "normalised grew too much");
    require(normalized.front() == '$' && normalized.back() == '\n', "normalised sentence bounds");
    require((normalized[normalized.size() - 2] == '\r') == (received[received.size() - 2] == '\r'), "line end changed");
    require(core::normalizeSentence(normalized) == normalized, "normalising twice changed it");
    require(core::checksumMatches(normalized) == core::checksumMatches(received), "checksum changed its verdict");
    require(rmcOrGga(received) || normalized == received, "other sentence rewritten");
}

// The choices the timing run makes (chunk sizes, arrival steps, the PC clock's
// answers), read from the input's end backwards so the fuzzer steers them
// while the bytes themselves are read from the front.
class Choices {
public:
    explicit Choices(std::string_view input)
        : input_(input)
    { }
    std::uint8_t byte()
    {
        if (input_.empty())
            return 0;
        const auto b = static_cast<std::uint8_t>(input_[input_.size() - 1 - next_ % input_.size()]);
        ++next_;
        return b;
    }
    std::uint32_t word()
    {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = w << 8 | byte();
        return w;
    }

private:
    std::string_view input_;
    std::size_t next_ = 0;
};

// A monotonic clock counts from boot: centuries of ns stay far from overflow.
constexpr std::int64_t kLatestStampNs = std::int64_t{1} << 61;

std::int64_t bounded(std::int64_t ns)
{
    return std::clamp<std::int64_t>(ns, 0, kLatestStampNs);
}

// A burst of GGA and RMC naming `second` (seconds since midnight, a day
// after `day` once it passes midnight), checksums right: valid time sentences
// around the day change that arbitrary bytes rarely spell.
std::string burstNaming(std::int64_t second, int day)
{
    const auto withChecksum = [](const std::string& body) {
        char tail[8];
        std::snprintf(tail, sizeof tail, "*%02X\r\n", core::nmeaChecksum(body));
        return "$" + body + tail;
    };
    const std::int64_t inDay = second % 86400;
    const int dayOfMonth = 1 + static_cast<int>((day + second / 86400) % 28);
    char time[16];
    std::snprintf(time, sizeof time, "%02d%02d%02d.000", static_cast<int>(inDay / 3600),
                  static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
    char date[8];
    std::snprintf(date, sizeof date, "%02d1226", dayOfMonth);
    return withChecksum(std::string("GPGGA,") + time + ",5230.0000,N,01322.0000,E,1,08,1.0,34.0,M,45.0,M,,")
           + withChecksum(std::string("GPRMC,") + time + ",A,5230.0000,N,01322.0000,E,0.0,0.0," + date + ",,,A");
}

// The bytes arrive in chunks at any time, forwards, backwards, after long
// silences, and go through the stamps into the receiver timing as the port and
// the window pass them; the time sentences among them are taken as fixes.
void checkTiming(std::string_view input)
{
    Choices choose(input);
    static constexpr std::array<int, 6> kBauds{4800, 9600, 19200, 38400, 57600, 115200};
    int baud = kBauds[choose.byte() % kBauds.size()];
    std::int64_t now = bounded(static_cast<std::int64_t>(choose.word()) << (choose.byte() % 30));

    // The PC clock: UTC a fixed distance from the monotonic clock, now and
    // then off by some more; synchronised or not, as the input says.
    std::int64_t utcOffsetNs = static_cast<std::int64_t>(choose.word()) * core::kNsPerMs;
    std::size_t synchronisedReads = 0; // those the timing asked for while it might measure
    bool askingStatus = false;
    core::ReceiverTiming timing([&] {
        const std::uint8_t answer = choose.byte();
        core::PcClockReading reading;
        reading.monotonicNs = now;
        reading.utcNs = now + utcOffsetNs + (answer & 0x70 ? 0 : static_cast<std::int64_t>(choose.word()) - (1 << 30));
        reading.synchronised = (answer & 0x3) != 0;
        synchronisedReads += reading.synchronised && !askingStatus;
        return reading;
    });
    const std::uint8_t delay = choose.byte();
    if (delay % 4 == 0)
        timing.useStored({delay - 128, core::DelaySource::Measured});
    else if (delay % 4 == 1)
        timing.useForRun(delay - 128);

    core::ArrivalStamper stamper;
    stamper.restart(now, baud);
    if (choose.byte() % 8 == 0)
        stamper.deliversAtOnce();
    timing.watchFrom(now);
    bool stampsOnArrival = stamper.stampsOnArrival();
    core::SentenceAssembler assembler;

    // Generated bursts begin a little before midnight and cross it; most come
    // in step with the seconds they name, so the delay can be measured.
    const std::int64_t firstGeneratedSecond = 86400 - 1 - choose.byte() % 4;
    std::int64_t generatedBursts = 0;
    std::optional<std::int64_t> inStepFromNs;
    // Now and then a clean receiver: nothing but those bursts, long enough to measure its delay.
    const bool cleanReceiver = choose.byte() % 16 == 0;
    const int rounds = cleanReceiver ? static_cast<int>(core::DelayMeasurement::kMinimum) * 3 : 4096;
    const int day = choose.byte() % 28;

    const auto took = [&](std::string_view received, std::int64_t sentenceStartNs) {
        std::string storage;
        const auto sentence = core::sentenceForIntakes(received, storage);
        if (!sentence)
            return;
        const core::TimeReading reading = core::readTimeSentence(*sentence);
        if (reading.kind == core::TimeReading::Kind::NoFix)
            timing.noFix();
        if (reading.kind != core::TimeReading::Kind::Fix)
            return;
        const auto observed = timing.observedBurstStartNs(reading);
        require(!observed || *observed <= sentenceStartNs, "burst starts after its own time sentence");
        timing.fixTaken(reading, sentenceStartNs);
        const std::int64_t seen = observed.value_or(sentenceStartNs);
        const std::int64_t estimate = timing.burstStartNs(reading, sentenceStartNs);
        require(estimate > seen - core::kNsPerSecond && estimate < seen + core::kNsPerSecond,
                "phase estimate a second or more from the burst seen");
        timing.trust(reading, now);
        timing.sinceNamedSecondMs(reading, sentenceStartNs, now);
        // A pulse's edge begins a second a burst starts after, within a second and the room the numbering leaves.
        const auto start = timing.namedSecondStart(reading, sentenceStartNs, now);
        require(!start.pulse
                    || (start.monotonicNs
                            > seen - core::kNsPerSecond - core::PulseNumbering::kAgreeNs - 128 * core::kNsPerMs
                        && start.monotonicNs < seen + core::PulseNumbering::kAgreeNs + 128 * core::kNsPerMs),
                "the pulse's edge a second or more from its burst");
    };

    std::size_t position = 0;
    for (int round = 0; position < input.size() && round < rounds; ++round) {
        const std::uint8_t how = choose.byte();
        std::string generated;
        std::string_view bytes;
        if (cleanReceiver || how % 8 == 0) {
            generated = burstNaming(firstGeneratedSecond + generatedBursts++, day);
            bytes = generated;
        } else {
            const std::size_t size = how % 8 == 1 ? 1 + choose.byte() * 4 : 1 + choose.byte() % 64;
            bytes = input.substr(position, size);
            position += bytes.size();
        }

        // 15: at the line's pace, or in step with the seconds.
        const std::uint8_t step = cleanReceiver ? 15 : choose.byte();
        const std::int64_t lineNs = static_cast<std::int64_t>(bytes.size()) * core::byteTimeNs(baud);
        switch (step % 16) {
        case 0:
        case 1: // a quiet gap, up to a second and a half
            now = bounded(now + lineNs + static_cast<std::int64_t>(choose.byte()) * 6 * core::kNsPerMs);
            break;
        case 2: // backwards
            now = bounded(now - static_cast<std::int64_t>(choose.word() >> 8) * 1000);
            break;
        case 3: // a long silence: up to three days
            now = bounded(now + (static_cast<std::int64_t>(choose.word()) << 16));
            break;
        case 4: // taken at once with the chunk before
            break;
        case 5: // another line speed, as the search switches
            baud = kBauds[choose.byte() % kBauds.size()];
            stamper.restart(now, baud);
            timing.watchFrom(now);
            assembler.reset();
            break;
        default:
            if (!generated.empty()) { // whole, a second after the one before
                if (!inStepFromNs) {
                    inStepFromNs = now - (generatedBursts - 1) * core::kNsPerSecond + core::kNsPerSecond;
                    // A PC clock that puts these bursts some way around their seconds, before or after.
                    if (choose.byte() % 2 == 0)
                        utcOffsetNs = firstGeneratedSecond * core::kNsPerSecond
                                      + (static_cast<std::int64_t>(choose.byte()) * 5 - 100) * core::kNsPerMs
                                      - *inStepFromNs;
                }
                now = bounded(*inStepFromNs + (generatedBursts - 1) * core::kNsPerSecond);
            } else { // at the line's pace, give or take a little
                now = bounded(now + lineNs + (static_cast<std::int64_t>(step) - 128) * 10'000);
            }
            break;
        }

        // The receiver's pulse: for a clean receiver a second before each burst
        // that named it, 250 ms later, and now and then an edge of the input's own.
        if (!generated.empty() && inStepFromNs && choose.byte() % 4 != 0) {
            const std::int64_t edge = now - 250 * core::kNsPerMs + static_cast<std::int64_t>(choose.byte()) * 100;
            timing.pulseEdge({edge, edge + utcOffsetNs, true, 1, 0});
            timing.pulseEdge({edge + 100 * core::kNsPerMs, edge + utcOffsetNs + 100 * core::kNsPerMs, false, 1, 0});
            timing.pulseStatus(now);
        } else if (how % 16 == 7) {
            const std::uint8_t kind = choose.byte();
            const std::int64_t edge = bounded(now + (static_cast<std::int64_t>(choose.word()) - (1 << 15)) * 50'000);
            timing.pulseEdge({edge, edge + utcOffsetNs, (kind & 1) != 0, kind % 5 == 0 ? 2 : 1,
                              kind % 7 == 0 ? static_cast<std::int64_t>(choose.word()) : 0});
            timing.pulseStatus(now);
        }

        const core::ArrivalStamper::Chunk chunk = stamper.chunk(bytes.size(), now);
        if (chunk.waited)
            continue;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::int64_t stamp = chunk.stampOf(i);
            if (stamper.stampsOnArrival() != stampsOnArrival) {
                stampsOnArrival = stamper.stampsOnArrival();
                timing.watchFrom(stamp);
            }
            timing.arrived(bytes[i], stamp);
            if (assembler.feed(bytes[i], stamp))
                took(assembler.sentence(), assembler.startNs());
        }

        timing.lineFull(now);
        askingStatus = true;
        timing.measurement(now);
        askingStatus = false;
        timing.pcMinusGpsNs(now, (now + utcOffsetNs) / core::kNsPerMs);
        if (const auto measured = timing.takeMeasured()) {
            // Only accepted samples, each from a burst at most 20 ms before and under a
            // second after its second, on a clock said to be synchronised.
            require(measured->ms >= core::DelayMeasurement::kEarliestNs / core::kNsPerMs
                        && measured->ms < core::DelayMeasurement::kLatestNs / core::kNsPerMs,
                    "measured delay outside what a burst can give");
            require(synchronisedReads >= core::DelayMeasurement::kMinimum, "delay measured on an unsynchronised clock");
            synchronisedReads = 0;
        }
        if (step == 0xFF)
            timing.forget(now);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view firstLine = input.substr(0, input.find('\n'));
    checkRoundTrip(firstLine);
    checkLocator(firstLine);
    checkTiming(input);

    core::SentenceAssembler assembler;
    core::PositionIntake intake;
    intake.begin();
    // The window's watch of the line sees every byte; nmea-decode of a capture without RMC knows it.
    core::TimeSentenceWatch watch;
    core::DecodeSettings withoutRmc;
    withoutRmc.withoutRmc = true;
    core::DisplayState decoded;
    for (std::size_t i = 0; i < size; ++i) {
        watch.arrived(input[i]);
        if (!assembler.feed(input[i], static_cast<std::int64_t>(i)))
            continue;
        const std::string& received = assembler.sentence();
        require(received.size() >= 2 && received.size() <= core::SentenceAssembler::kMaxLength, "sentence length");
        require(received.front() == '$' && received.back() == '\n', "sentence bounds");
        checkNormalized(received, core::normalizeSentence(received));
        // The intakes read the sentence as the one gate hands it on, as in the window; a
        // damaged sentence reaches nothing.
        std::string storage;
        const auto forIntakes = core::sentenceForIntakes(received, storage);
        if (!forIntakes) {
            require(core::statedChecksum(received).has_value(), "sentence without checksum refused");
            require(core::decodeSentence(received, core::DecodeSettings{}).empty(), "damaged sentence decoded");
            continue;
        }
        const std::string_view sentence = *forIntakes;

        const auto time = core::readTimeSentence(sentence);
        if (time.kind == core::TimeReading::Kind::Fix)
            require(core::timeLabelText(time.hour, time.minute).size() >= 5, "time label");
        // ZDA and GNS where the receiver sends no RMC: an RMC reads as before, a fix names a real time of day.
        for (const core::TimeSources sources : {watch.sources(), core::TimeSources{true, std::nullopt}}) {
            const auto fromSources = core::readTimeSentence(sentence, sources);
            if (time.kind != core::TimeReading::Kind::Dropped)
                require(fromSources.kind == time.kind && fromSources.second == time.second, "RMC read otherwise");
            else if (fromSources.kind == core::TimeReading::Kind::Fix)
                require(core::isRealTimeOfDay(fromSources), "ZDA or GNS fix without a real time of day");
            if (fromSources.kind != core::TimeReading::Kind::Fix)
                require(!watch.superseded(fromSources), "a reading without fix passed over");
        }

        switch (intake.take(sentence)) {
        case core::PositionIntake::Outcome::Counted:
            require(sentence.find("$GPGGA") == std::string::npos, "position sentence counted");
            break;
        case core::PositionIntake::Outcome::Taken:
            checkFix(intake.fix(), sentence);
            break;
        case core::PositionIntake::Outcome::Dropped:
            break;
        }
        core::decodeSentence(received, core::DecodeSettings{});
        core::decodeSentence(received, withoutRmc, decoded);
        // A new intake now and then, as the timer would start one.
        if (sentence.size() % 5 == 0)
            intake.begin();
    }
    return 0;
}
