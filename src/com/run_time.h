// The compiler's run-time libraries are linked into the module, and were written for programs that end with their
// process. This lets them leave nothing behind when a host unloads the module and goes on running.
#pragma once

namespace kiv {

// Frees what they keep for as long as the module is loaded. Only for the moment when it is unloaded.
void ReleaseRunTime();

}  // namespace kiv
