// A big number of the crypto library.
#pragma once

#include "primitives/bytes.h"
#include "primitives/crypto_binding.h"
#include "primitives/library_ptr.h"

namespace kiv {

// Wiped when it is freed. Like the standard containers, the constructors throw std::bad_alloc.
class BigNumber {
public:
    // Zero.
    explicit BigNumber(CryptoBinding binding);
    // The bytes are read as an unsigned big-endian number.
    BigNumber(CryptoBinding binding, ByteView magnitude);
    BigNumber(BigNumber&&) noexcept = default;
    BigNumber& operator=(BigNumber&& other) noexcept;

    // A copy of a number inside one of the library's structures; a missing one gives zero.
    static BigNumber CopyOf(const CryptoBinding& binding, const shape::Number* number);

    [[nodiscard]] bool SetMagnitude(ByteView magnitude);
    [[nodiscard]] bool SetHex(const char* digits);
    // Big-endian, filled with zeros on the left. False when the number is too long for the destination.
    [[nodiscard]] bool WriteMagnitude(std::span<uint8_t> destination) const;

    [[nodiscard]] size_t BitCount() const;
    [[nodiscard]] size_t ByteCount() const { return (BitCount() + 7) / 8; }
    [[nodiscard]] bool IsZero() const { return BitCount() == 0; }
    [[nodiscard]] bool IsNegative() const;
    [[nodiscard]] bool IsBitSet(size_t bit) const;
    bool operator==(const BigNumber& other) const;
    bool operator<(const BigNumber& other) const;

    [[nodiscard]] const CryptoBinding& Binding() const { return m_binding; }
    [[nodiscard]] shape::Number* Get() const { return m_number.get(); }
    // Hands the number to one of the library's structures, and frees the one that was in the field.
    void MoveInto(shape::Number*& field) &&;

private:
    CryptoBinding m_binding;
    LibraryPtr<shape::Number> m_number;
};

}  // namespace kiv
