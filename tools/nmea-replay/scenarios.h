#pragma once
// The made-up receivers of the simulator.
#include "bursts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

enum class Scenario {
    Fix,    // a SiRF receiver with a good fix in Munich
    NoFix,  // a receiver whose clock runs but that has no fix
    Silent, // a receiver that sends nothing
};

// "fix", "no-fix" or "silent".
std::optional<Scenario> scenarioNamed(std::string_view name);

// What the scenario's receiver sends in the second `at`, each sentence ending
// in CR LF.
std::vector<std::string> scenarioBurst(Scenario scenario, const UtcSecond& at);

} // namespace replay
