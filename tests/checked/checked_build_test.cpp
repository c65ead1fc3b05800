/*
 * Commits heap and language faults on purpose in death tests and expects the process to end with
 * the message of the check that caught them. The last test commits none: it compares the count of
 * live blocks before, during and after many small allocations.
 */
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "checked/live_blocks.h"

namespace kiv::test {
namespace {

// Hides a value from the compiler, which would otherwise refuse or remove these deliberate faults.
template <typename T>
[[gnu::noipa]] T Opaque(T value) {
    return value;
}

[[gnu::noipa]] char Read(const void* address) {
    return *static_cast<const volatile char*>(address);
}

TEST(CheckedBuild, CatchesReadingOneBytePastABlock) {
    // A read leaves no trace for free to find, so even the 13-byte block must end right at its
    // guard page.
    for (const size_t size : {13, 4096, 70001}) {
        const std::vector<char> block(size);
        Read(&block.back());
        EXPECT_DEATH(Read(block.data() + size), "heap overrun");
    }
}

TEST(CheckedBuild, CatchesWritingOneBytePastABlockOfALinkedLibrary) {
    const auto overrun = [](size_t size) {
        auto* block = static_cast<char*>(OPENSSL_malloc(size));
        block[size] = 0;
        OPENSSL_free(block);
    };
    // Padding follows the 13 bytes, so the write lands there and is found on free; 16 bytes leave
    // none, and the write itself faults.
    EXPECT_DEATH(overrun(13), "write past the end");
    EXPECT_DEATH(overrun(16), "heap overrun");
}

TEST(CheckedBuild, CatchesUseAfterFreeAndDoubleFree) {
    void* block = std::malloc(24);
    std::free(Opaque(block));
    // A heap that reused memory at once could hand out the freed block again here, and the faults
    // below would go unseen.
    const std::vector<char> sameSize(24);
    EXPECT_DEATH(Read(block), "use after free");
    EXPECT_DEATH(std::free(block), "not live");
}

TEST(CheckedBuild, CatchesUndefinedBehaviourAndMisuseOfTheLibrary) {
    EXPECT_DEATH(Opaque(Opaque(INT_MAX) + 1), "undefined behaviour");
    EXPECT_DEATH(Opaque(std::vector<int>(1)[1]), "Assertion");
}

TEST(CheckedBuild, CountsLiveBlocksAlsoBeyondThoseItCanGuard) {
    constexpr size_t kBlocks = 70000;
    const size_t before = kivLiveHeapBlocks();
    {
        std::vector<std::unique_ptr<int>> blocks(kBlocks);
        for (auto& block : blocks) block = std::make_unique<int>();
        // The extra block is the vector's own array of pointers.
        EXPECT_EQ(kivLiveHeapBlocks(), before + kBlocks + 1);
    }
    EXPECT_EQ(kivLiveHeapBlocks(), before);
}

}  // namespace
}  // namespace kiv::test
