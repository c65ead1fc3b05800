/*
 * Wraps a number of the crypto library and keeps the binding beside it, since every operation,
 * freeing included, goes through that library. Bytes pass in and out as unsigned big-endian
 * magnitudes, while comparisons respect the sign.
 */
#include "primitives/big_number.h"

#include <algorithm>
#include <utility>

namespace kiv {

// The number is made through m_binding, because the parameter has been moved from by then.
BigNumber::BigNumber(CryptoBinding binding)
    : m_binding(std::move(binding)), m_number(OwnNew(m_binding->BN_new(), m_binding->BN_clear_free)) {}

BigNumber::BigNumber(CryptoBinding binding, ByteView magnitude) : BigNumber(std::move(binding)) {
    // The delegated constructor has finished, so this throw still runs the destructor and frees
    // the number.
    if (!SetMagnitude(magnitude)) throw std::bad_alloc();
}

// Assigning member by member would let go of the old library before freeing its number.
BigNumber& BigNumber::operator=(BigNumber&& other) noexcept {
    m_binding.swap(other.m_binding);
    m_number.swap(other.m_number);
    return *this;
}

BigNumber BigNumber::CopyOf(const CryptoBinding& binding, const shape::Number* number) {
    if (!number) return BigNumber(binding);
    // Rounds up to whole bytes, so 9 bits take 2. Only the magnitude is copied; a sign is lost.
    SecretBytes magnitude(static_cast<size_t>(binding->BN_num_bits(number) + 7) / 8);
    binding->BN_bn2bin(number, magnitude.data());
    return {binding, magnitude};
}

bool BigNumber::SetMagnitude(ByteView magnitude) {
    return m_binding->BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), Get()) != nullptr;
}

bool BigNumber::SetHex(const char* digits) {
    shape::Number* number = Get();
    const int used = m_binding->BN_hex2bn(&number, digits);
    // The library stops at the first character that isn't a hex digit. "1G" uses one character and
    // is refused here, though the number has already been changed to 1.
    return used > 0 && digits[used] == '\0';
}

bool BigNumber::WriteMagnitude(std::span<uint8_t> destination) const {
    const size_t length = ByteCount();
    if (length > destination.size()) return false;
    std::ranges::fill(destination, 0);
    return std::cmp_equal(m_binding->BN_bn2bin(Get(), destination.last(length).data()), length);
}

size_t BigNumber::BitCount() const {
    return static_cast<size_t>(m_binding->BN_num_bits(Get()));
}

bool BigNumber::IsNegative() const {
    // Compares with a fresh zero, which is allocated, so this can throw std::bad_alloc.
    return *this < BigNumber(m_binding);
}

bool BigNumber::IsBitSet(size_t bit) const {
    return m_binding->BN_is_bit_set(Get(), static_cast<int>(bit)) != 0;
}

bool BigNumber::operator==(const BigNumber& other) const {
    return m_binding->BN_cmp(Get(), other.Get()) == 0;
}

bool BigNumber::operator<(const BigNumber& other) const {
    return m_binding->BN_cmp(Get(), other.Get()) < 0;
}

void BigNumber::MoveInto(shape::Number*& field) && {
    // The number the field held passes to this object and is freed with it. If the field was null,
    // Get() gives null afterwards.
    m_number.reset(std::exchange(field, m_number.release()));
}

}  // namespace kiv
