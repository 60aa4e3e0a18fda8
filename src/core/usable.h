#pragma once
// Whether a sentence is one the intakes act on: a time sentence with status
// "A" or "V", or a position sentence. The line-speed search and the link
// status go by it, whichever intake happens to read the sentence.
#include <string_view>

namespace core {

bool usableByIntakes(std::string_view sentence);

// Whether the time intake acts on a sentence: a time sentence with status "A"
// or "V". A receiver that sends none gets a status of its own.
bool usableByTimeIntake(std::string_view sentence);

} // namespace core
