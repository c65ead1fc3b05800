// Gives the linked OpenSSL 3 the shape of the 0.9.8 interface. Only this folder calls OpenSSL by name.
#pragma once

#include "primitives/crypto_table.h"

namespace kiv::adapter {

// Every slot is filled but FIPS_mode and FIPS_mode_set. May be called any number of times.
shape::EntryPoints Start();

// Frees all that OpenSSL holds, before the module is unloaded. It cannot be started again.
void Stop();

}  // namespace kiv::adapter
