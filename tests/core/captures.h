#pragma once
// The real receiver captures shipped with the tests.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testdata {

inline const std::vector<std::string>& captureNames()
{
    static const std::vector<std::string> names = {
        "bu353s4",    "haicom-305N", "tn200",         "holux-gm-210", "et-332",  "sl869",
        "garmin-10x", "telit-he910", "bu353-glonass", "ublox-lea-4h", "quectel",
    };
    return names;
}

inline std::string readCapture(const std::string& name)
{
    std::ifstream in(std::string(SATTAKT_NMEA_DIR) + "/" + name + ".log", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace testdata
