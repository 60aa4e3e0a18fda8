#pragma once
// Whether a sentence is one the intakes act on: a time sentence the time
// intake reads, or a position sentence. The line-speed search and the link
// status go by it, whichever intake happens to read the sentence.
#include "core/time_sentence.h"

#include <string_view>

namespace core {

bool usableByIntakes(std::string_view sentence, const TimeSources& sources = {});

// Whether the time intake acts on a sentence: a time sentence with status "A"
// or "V" (or, from a receiver without RMC, a ZDA or GNS it reads; see
// readTimeSentence). A receiver that sends none gets a status of its own.
bool usableByTimeIntake(std::string_view sentence, const TimeSources& sources = {});

} // namespace core
