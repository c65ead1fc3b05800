/*
 * Checks how answers to WRITEs in flight move the end of the confirmed bytes, and when a refusal
 * breaks the prefix. Each row gets a fresh set of five WRITEs, hands over its answers in order and
 * compares only the final state.
 */
#include "sftp/written_prefix.h"

#include <gtest/gtest.h>

namespace kiv::test {
namespace {

constexpr uint32_t kBlock = 10;

// Five WRITEs of one block each from offset 100, with ids 1 to 5.
WrittenPrefix FiveInFlight() {
    WrittenPrefix prefix;
    prefix.Start(100);
    for (uint32_t id = 1; id <= 5; ++id) prefix.Sent(id, {100 + (id - 1) * kBlock, kBlock});
    return prefix;
}

TEST(WrittenPrefix, EndsWhereTheFirstWriteThatIsNotConfirmedBegins) {
    const struct {
        std::vector<std::pair<uint32_t, bool>> answers;
        uint64_t end;
        bool broken;
    } cases[] = {
        {{}, 100, false},
        {{{1, true}, {2, true}}, 120, false},
        {{{2, true}, {3, true}}, 100, false},
        {{{2, true}, {3, true}, {1, true}}, 130, false},
        {{{1, true}, {2, false}, {3, true}, {4, true}, {5, true}}, 110, true},
        {{{5, true}, {4, true}, {3, false}, {2, true}, {1, true}}, 120, true},
        {{{1, false}, {2, true}}, 100, true},
        {{{1, true}, {7, false}}, 110, false},
    };
    // In the row 2, 3, 1 the last answer closes the gap, so the end jumps from 100 to 130. Id 7
    // was never sent, so its refusal breaks nothing.
    for (const auto& [answers, end, broken] : cases) {
        WrittenPrefix prefix = FiveInFlight();
        for (const auto& [id, written] : answers) prefix.Answered(id, written);
        EXPECT_EQ(prefix.End(), end);
        EXPECT_EQ(prefix.Broken(), broken);
    }
}

}  // namespace
}  // namespace kiv::test
