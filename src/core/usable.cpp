#include "core/usable.h"

#include "core/time_sentence.h"

namespace core {

bool usableByIntakes(std::string_view sentence)
{
    return sentence.find("$GPGGA") != std::string_view::npos || usableByTimeIntake(sentence);
}

bool usableByTimeIntake(std::string_view sentence)
{
    return readTimeSentence(sentence).kind != TimeReading::Kind::Dropped;
}

} // namespace core
