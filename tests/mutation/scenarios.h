// The conversations that get corrupted, by layer.
#pragma once

#include <vector>

#include "mutation/trial.h"

namespace kiv::test {

// Writes the files that every conversation finds on the server.
void MakeRemoteFiles(const Path& folder);

// Starts whatever real peers the layer's scenarios need.
std::vector<Scenario> ScenariosOf(const std::string& layer);

}  // namespace kiv::test
