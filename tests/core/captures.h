#pragma once
// The real receiver captures shipped with the tests.
#include "support/files.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace testdata {

inline const std::vector<std::string>& captureNames()
{
    static const std::vector<std::string> names = {
        "bu353s4",     "haicom-305N",   "tn200",        "holux-gm-210", "et-332",   "sl869",          "garmin-10x",
        "telit-he910", "bu353-glonass", "ublox-lea-4h", "quectel",      "hp58534a", "ericsson-gru04",
    };
    return names;
}

// A file of the captures' folder. One that cannot be read fails the test that
// asked for it: read as empty, a row that expects nothing of it would pass.
inline std::string readCaptureFile(const std::string& file)
{
    const std::string path = std::string(SATTAKT_NMEA_DIR) + "/" + file;
    auto bytes = support::readFile(path);
    if (!bytes)
        throw std::runtime_error("cannot read " + path);
    return *std::move(bytes);
}

// The capture's bytes.
inline std::string readCapture(const std::string& name)
{
    return readCaptureFile(name + ".log");
}

// What gpsd made of the capture: each sentence echoed, then the JSON reports it
// gave (gpsd's regression output).
inline std::string readGpsdReport(const std::string& name)
{
    return readCaptureFile(name + ".log.chk");
}

} // namespace testdata
