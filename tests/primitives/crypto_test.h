// The fixture that runs a test under the linked library and again under the stand-in for a FIPS library file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fips_stand_in/paths.h"
#include "primitives/bytes.h"
#include "primitives/crypto_binding.h"
#include "support/hex.h"

namespace kiv::test {

class CryptoTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_EQ(LoadCryptoBinding(GetParam()), Error::None);
        m_binding = CurrentCryptoBinding();
        // From here on, whatever strays from its own binding to the current one meets another library.
        ASSERT_EQ(LoadCryptoBinding(), Error::None);
    }

    // The same library with one function replaced.
    template <typename Function>
    [[nodiscard]] CryptoBinding With(Function* shape::EntryPoints::*slot,
                                     std::type_identity_t<Function>* replacement) const {
        const auto table = std::make_shared<CryptoBindingTable>(*m_binding);
        (*table).*slot = replacement;
        return table;
    }

    CryptoBinding m_binding;
};

}  // namespace kiv::test

#define KIV_TEST_UNDER_BOTH_LIBRARIES(suite)                             \
    using suite = CryptoTest;                                            \
    INSTANTIATE_TEST_SUITE_P(, suite, testing::Values("", kFipsStandIn), \
                             [](const auto& test) { return test.index == 0 ? "Linked" : "FipsFile"; })
