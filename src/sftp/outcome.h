// How a connection attempt, an operation or a run ended.
#pragma once

#include <optional>
#include <string>

#include "primitives/error.h"

namespace kiv {

struct Result {
    Error error = Error::None;
    std::wstring text{};
};

// Empty until the end. Whoever waits for it shares the object that holds it, so a blocking call returns its own
// result whatever the host has started or destroyed in the events since.
using Outcome = std::optional<Result>;

inline Error ErrorOf(const Outcome& outcome) {
    return outcome ? outcome->error : Error::Unrecognized;
}

inline bool Succeeded(const Outcome& outcome) {
    return ErrorOf(outcome) == Error::None;
}

}  // namespace kiv
