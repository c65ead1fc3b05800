/*
 * Tests ReadAhead, which chooses the ranges of a file to request and hands the answers on in file
 * order. Transfer plays the server and the disk: Ask collects requests in inFlight, and Answer
 * serves one of them, appends what ReadAhead releases to "written" and asks again. By picking the
 * index and length of each answer, a test can produce any order and any short reads without a
 * connection.
 */
#include "sftp/read_ahead.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"

namespace kiv::test {
namespace {

constexpr uint32_t kBlock = 10;
constexpr size_t kDepth = 8;

// A download from a server whose answers the test chooses.
struct Transfer {
    Transfer(std::string content, uint64_t start, std::optional<uint64_t> announced)
        : file(std::move(content)), readAhead(start, announced, kDepth) {
        Ask();
    }

    // Runs until ReadAhead has nothing more to ask for at the moment, so inFlight is as full as it
    // may be after construction and after each answer with data.
    void Ask() {
        while (const auto range = readAhead.NextRequest(kBlock)) {
            inFlight.push_back(*range);
            ++asked;
        }
    }

    Error Answer(size_t index, size_t mostBytes = kBlock) {
        // A copy, because the erase on the next line destroys the element.
        const FileRange range = inFlight.at(index);
        inFlight.erase(inFlight.begin() + static_cast<ptrdiff_t>(index));
        if (range.offset >= file.size()) {
            readAhead.OnEndOfFile();
            return Error::None;
        }
        const auto data = file.substr(static_cast<size_t>(range.offset), std::min<size_t>(range.length, mostBytes));
        const Error error = readAhead.OnData(range, AsBytes(data), [this](ByteView block) {
            written += AsText(block);
            return true;
        });
        Ask();
        return error;
    }

    std::string file;
    ReadAhead readAhead;
    std::vector<FileRange> inFlight;
    std::string written;
    size_t asked = 0;
};

TEST(ReadAhead, WritesOnlyATrueBeginningWhateverTheOrderAndLengthOfTheAnswers) {
    for (uint32_t seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const std::string content = RandomBytes(seed, seed);
        const size_t start = random() % (content.size() + 1);
        // The seed is also the size, so seed 0 is an empty file, and the start may lie exactly at
        // the end. Odd seeds announce no size.
        Transfer transfer(content, start, seed % 2 == 0 ? std::optional(content.size()) : std::nullopt);

        while (!transfer.readAhead.Finished()) {
            // At least one request must be open while the transfer is unfinished, or it would wait
            // forever.
            ASSERT_THAT(transfer.inFlight.size(), testing::AllOf(testing::Gt(0U), testing::Le(kDepth)));
            const size_t index = random() % transfer.inFlight.size();
            // The limit is drawn from 1 to 20 but a range holds 10 bytes at most, so about half of
            // the answers are complete and the others fall short.
            ASSERT_EQ(transfer.Answer(index, 1 + random() % (2 * kBlock)), Error::None);
            ASSERT_TRUE(content.substr(start).starts_with(transfer.written));
        }
        EXPECT_TRUE(SameBytes(transfer.written, content.substr(start)));
        EXPECT_FALSE(transfer.readAhead.Contradicted());
    }
}

TEST(ReadAhead, AWithheldAnswerStopsTheAsking) {
    Transfer transfer(RandomBytes(1000), 0, 1000);
    // Index 1 leaves the oldest request waiting. The seven blocks behind it arrive but cannot be
    // written, and they still count towards the depth, so nothing new is asked for.
    for (size_t answered = 1; answered < kDepth; ++answered) transfer.Answer(1);
    EXPECT_EQ(transfer.inFlight.size(), 1U);

    transfer.Answer(0);
    EXPECT_EQ(transfer.written, transfer.file.substr(0, kDepth * kBlock));
    EXPECT_EQ(transfer.inFlight.size(), kDepth);
}

TEST(ReadAhead, AsksForNoMoreThanOneBlockPastTheAnnouncedEnd) {
    // The count is the number of blocks that hold the size, plus one that finds the end: 25 bytes
    // take 3 + 1 requests.
    for (const auto& [size, requests] : {std::pair{0U, 1U}, {9U, 2U}, {10U, 2U}, {25U, 4U}, {30U, 4U}}) {
        SCOPED_TRACE(size);
        Transfer transfer(RandomBytes(size), 0, size);
        while (!transfer.readAhead.Finished()) ASSERT_EQ(transfer.Answer(0), Error::None);
        EXPECT_EQ(transfer.written, transfer.file);
        EXPECT_EQ(transfer.asked, requests);
    }
    EXPECT_EQ(Transfer(RandomBytes(25), 0, std::nullopt).inFlight.size(), kDepth);
}

TEST(ReadAhead, AFileLongerThanAnnouncedIsReadToItsEndAtTheFullDepth) {
    for (const uint64_t announced : {0U, 20U}) {
        SCOPED_TRACE(announced);
        Transfer transfer(RandomBytes(1000), 0, announced);
        size_t deepest = 0;
        while (!transfer.readAhead.Finished()) {
            // Measured before each answer, this shows that reading beyond a size announced too low
            // does not fall back to one request at a time.
            deepest = std::max(deepest, transfer.inFlight.size());
            ASSERT_EQ(transfer.Answer(0), Error::None);
        }
        EXPECT_EQ(transfer.written, transfer.file);
        EXPECT_EQ(deepest, kDepth);
    }
}

TEST(ReadAhead, AFileThatGrowsAfterItsEndWasSeenIsNoContradiction) {
    Transfer transfer(RandomBytes(kBlock), 0, kBlock);
    transfer.Answer(0);
    transfer.Answer(0);
    // The end was already reported by the second answer. Bytes that appear afterwards must be
    // neither written nor taken for a contradiction.
    transfer.file = RandomBytes(100 * kBlock);
    while (!transfer.readAhead.Finished()) transfer.Answer(0);

    EXPECT_EQ(transfer.written, RandomBytes(kBlock));
    EXPECT_FALSE(transfer.readAhead.Contradicted());
}

}  // namespace
}  // namespace kiv::test
