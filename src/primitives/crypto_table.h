// The entry points of one libcrypto, under the names and with the signatures of its 0.9.8 interface.
#pragma once

#include <type_traits>

#include "primitives/crypto_shapes.h"
#include "primitives/crypto_slots.h"

namespace kiv::shape {

// Nothing can be passed for the argument, so nobody calls such a slot by mistake.
struct UnknownSignature;
using Uncalled = void(UnknownSignature);

struct EntryPoints {
#define KIV_DECLARE_SLOT(name, signature) std::add_pointer_t<signature> name = nullptr;
    KIV_CRYPTO_SLOTS(KIV_DECLARE_SLOT)
#undef KIV_DECLARE_SLOT
};

}  // namespace kiv::shape
