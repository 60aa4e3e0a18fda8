// The captures' times and positions as shown, against what gpsd made of the
// same sentences (its .chk report beside each capture): an independent reader
// of the same bytes, so a wrong sign, a lost hundred of longitude or a wrong
// date shows here even where the golden files were written with the fault.
#include "captures.h"
#include "core/display.h"
#include "core/normalize.h"
#include "core/sentence.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One of gpsd's time-position reports: "time":"2014-12-31T03:07:19.000Z" and
// the position then known.
struct Report {
    std::string date;   // 2014-12-31
    std::string second; // 03:07:19
    double lat = 0;
    double lon = 0;
    double altitude = std::nan(""); // above sea level; NaN when gpsd had none
};

// The whole text as a number; NaN, which no comparison passes, when it is none.
double number(std::string_view text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        ADD_FAILURE() << "not a number: " << text;
        return std::nan("");
    }
    return value;
}

// The JSON value of `key` in a one-line object, up to the next "," or "}".
std::optional<std::string_view> jsonValue(std::string_view object, std::string_view key)
{
    const std::string quoted = "\"" + std::string(key) + "\":";
    const auto at = object.find(quoted);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view value = object.substr(at + quoted.size());
    value = value.substr(0, value.find_first_of(",}"));
    if (value.size() >= 2 && value.front() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

// gpsd's reports that name an instant and a position, by the instant as a
// sentence writes it in the intakes' layout: "030719.000".
std::map<std::string, std::vector<Report>> gpsdReports(const std::string& capture)
{
    std::map<std::string, std::vector<Report>> reports;
    const std::string text = testdata::readGpsdReport(capture);
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (jsonValue(line, "class") != "TPV")
            continue;
        const auto time = jsonValue(line, "time");
        const auto lat = jsonValue(line, "lat");
        const auto lon = jsonValue(line, "lon");
        if (!time || !lat || !lon || time->size() != 24)
            continue;
        Report report{std::string(time->substr(0, 10)), std::string(time->substr(11, 8)), number(*lat), number(*lon)};
        if (const auto altitude = jsonValue(line, "altMSL"))
            report.altitude = number(*altitude);
        const std::string instant =
            std::string(time->substr(11, 2)) + std::string(time->substr(14, 2)) + std::string(time->substr(17, 6));
        reports[instant].push_back(report);
    }
    return reports;
}

std::vector<std::string_view> fields(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// How much of a coordinate the shown text may lack: it is cut, not rounded, to
// six decimals of a degree, after minutes with more than four decimals were cut
// to four.
double shortfallBound(std::string_view receivedField)
{
    const auto point = receivedField.find('.');
    const bool minutesCut = point != std::string_view::npos && receivedField.size() - point - 1 > 4;
    return 1e-6 + (minutesCut ? 1e-4 / 60 : 0) + 1e-9; // gpsd rounds its nine decimals
}

void expectAgrees(double shown, double gpsd, double bound, const char* what)
{
    EXPECT_EQ(std::signbit(shown), std::signbit(gpsd)) << what << " " << shown << " gpsd " << gpsd;
    const double shortfall = std::fabs(gpsd) - std::fabs(shown);
    EXPECT_GE(shortfall, -1e-9) << what << " " << shown << " rounded up from gpsd's " << gpsd;
    EXPECT_LE(shortfall, bound) << what << " " << shown << " far from gpsd's " << gpsd;
}

TEST(GpsdAgreement, ShownTimesAndPositionsAreWhatGpsdReadInTheSameSentences)
{
    for (const auto& capture : testdata::captureNames()) {
        SCOPED_TRACE(capture);
        const auto reports = gpsdReports(capture);
        std::vector<std::string> shown;    // instants with a line, in order
        std::set<std::string> withoutGpsd; // of those, the ones gpsd reported nothing for
        const std::string bytes = testdata::readCapture(capture);
        core::DecodeSettings settings;
        settings.withoutRmc = !core::captureHoldsRmc(bytes);
        core::DisplayState state;
        core::SentenceAssembler assembler;
        for (const char byte : bytes) {
            if (!assembler.feed(byte))
                continue;
            const std::string& received = assembler.sentence();
            const auto lines = core::decodeSentence(received, settings, state);
            if (lines.empty())
                continue;
            // Only RMC, GGA, ZDA and GNS give lines; their time is the first field.
            std::string storage;
            const std::string instant(fields(*core::sentenceForIntakes(received, storage), ',').at(1));
            for (const auto& line : lines) {
                const auto columns = fields(line, '\t');
                if (columns[0] != "time" && columns[0] != "position")
                    continue;
                SCOPED_TRACE(line);
                if (shown.empty() || shown.back() != instant)
                    shown.push_back(instant);
                const auto found = reports.find(instant);
                if (found == reports.end()) {
                    withoutGpsd.insert(instant);
                    continue;
                }
                for (const Report& report : found->second) {
                    if (columns[0] == "time") {
                        ASSERT_EQ(columns.size(), 4u);
                        // A GNS names no date.
                        if (columns[2] != "2000-00-00") {
                            EXPECT_EQ(columns[2], report.date);
                        }
                        EXPECT_EQ(columns[3], report.second);
                        continue;
                    }
                    // position: locator, "Höhe: 59   Satelliten: 08", "Lat: -37.784788", "  Lon: 175.314896"
                    ASSERT_EQ(columns.size(), 5u);
                    const auto receivedFields = fields(received, ',');
                    ASSERT_GT(receivedFields.size(), 4u);
                    expectAgrees(number(columns[3].substr(5)), report.lat, shortfallBound(receivedFields[2]), "lat");
                    expectAgrees(number(columns[4].substr(7)), report.lon, shortfallBound(receivedFields[4]), "lon");
                    // Whole metres, as received.
                    if (!std::isnan(report.altitude)) {
                        EXPECT_EQ(number(fields(columns[2], ' ').at(1)), std::trunc(report.altitude)) << "altitude";
                    }
                }
            }
        }
        // gpsd reports a receiver's second once it has seen that second's
        // sentences; at the very start and end of a capture it may not have.
        for (const auto& instant : withoutGpsd)
            EXPECT_TRUE(instant == shown.front() || instant == shown.back()) << "gpsd has no report at " << instant;
    }
}

} // namespace
