// The byte budgets behind MaxTransferRate.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kiv {

// The budget of one direction. It grows by one quantum on every tick.
class RateLimit {
public:
    static constexpr int32_t kTicksPerSecond = 10;

    // A rate that leaves less than a byte for each tick means no limit.
    void Set(int32_t bytesPerSecond) {
        m_rateQuantum = static_cast<size_t>(std::max(bytesPerSecond / kTicksPerSecond, 0));
        m_budget = m_rateQuantum;
    }

    // An idle connection saves up one second's worth at most, so that a pause does not buy an unlimited burst.
    void Tick() { m_budget = std::min(m_budget + m_rateQuantum, m_rateQuantum * kTicksPerSecond); }

    [[nodiscard]] bool Limited() const { return m_rateQuantum != 0; }
    [[nodiscard]] bool Spent() const { return Limited() && m_budget == 0; }
    [[nodiscard]] size_t Allowance(size_t wanted) const { return Limited() ? std::min(wanted, m_budget) : wanted; }
    [[nodiscard]] bool PassesInASecond(size_t count) const {
        return !Limited() || count <= m_rateQuantum * kTicksPerSecond;
    }
    void Spend(size_t count) { m_budget -= std::min(count, m_budget); }

private:
    size_t m_rateQuantum = 0;
    size_t m_budget = 0;
};

}  // namespace kiv
