// The fixture that runs a test under the linked library and again under the stand-in for a FIPS library file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fips_stand_in/paths.h"
#include "primitives/bytes.h"
#include "primitives/crypto_binding.h"

namespace kiv::test {

inline Bytes FromHex(std::string_view digits) {
    Bytes bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

inline std::string Hex(ByteView bytes) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string digits;
    for (const uint8_t byte : bytes) digits += {kDigits[byte / 16], kDigits[byte % 16]};
    return digits;
}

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
