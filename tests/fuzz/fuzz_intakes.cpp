// libFuzzer target: arbitrary port bytes through the sentence assembly, the
// normalising stage, the checksum gate, the time intake, the position intake,
// both position views and the decoder.
// Besides the sanitizers' findings it stops on any broken promise of those
// parts: bounded sentences and fields, UTF-8 labels, limits that cut nothing.
#include "core/display.h"
#include "core/normalize.h"
#include "core/numbers.h"
#include "core/position.h"
#include "core/sentence.h"
#include "core/text.h"
#include "core/time_sentence.h"
#include "core/windows1252.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view firstLine = input.substr(0, input.find('\n'));
    checkRoundTrip(firstLine);
    checkLocator(firstLine);

    core::SentenceAssembler assembler;
    core::PositionIntake intake;
    intake.begin();
    for (std::size_t i = 0; i < size; ++i) {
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
        // A new intake now and then, as the timer would start one.
        if (sentence.size() % 5 == 0)
            intake.begin();
    }
    return 0;
}
