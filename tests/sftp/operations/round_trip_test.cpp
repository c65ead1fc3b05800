/*
 * Sends random content to several kinds of server and back, and checks the bytes on both sides.
 * RoundTrip holds the shared step: upload, look at the remote file, download, look at the copy;
 * its tests differ in what they set before connecting, such as compression, buffer size, rekeying
 * or a narrow window. One more test samples the process's memory from inside Progress events.
 * RateLimit runs each of its tests once per direction, times a transfer, and changes the rate or
 * aborts from a Progress handler while the call is still running.
 */
#include <windows.h>

#include <psapi.h>

#include "support/component_test.h"
#include "support/transfers.h"

namespace kiv::test {
namespace {

class RoundTrip : public ComponentTest {
protected:
    RoundTrip() { Set(&Sftp::put_Blocking, true); }

    // The remote file is checked before it is fetched again, so damage that the upload does and
    // the download undoes can't pass unnoticed.
    void ExpectRoundTrip(const std::string& content) {
        EXPECT_EQ(Run(&Sftp::PutFile, Local("source").Write(content), kForeignName), Error::None);
        EXPECT_TRUE(Holds(Remote(kForeignName), content));
        EXPECT_EQ(Run(&Sftp::GetFile, Local("copy"), kForeignName), Error::None);
        EXPECT_TRUE(Holds(Local("copy"), content));
    }
};

TEST_F(RoundTrip, WorksWithEveryServer) {
    uint32_t seed = 0;
    for (const char* kind : {"openssh", "dropbear", "proftpd", "asyncssh_server"}) {
        SCOPED_TRACE(kind);
        Connect(StartPeer(kind));
        // The new seed gives each server other content. The local copy of the pass before is still
        // there, and with equal content it would hide a download that wrote nothing. The odd byte
        // keeps the length off every even block size.
        ExpectRoundTrip(RandomBytes(5 * kMegabyte + 1, ++seed));
        // A file that isn't there yet is made exclusively, and one that is is opened without being made, which every
        // server must allow.
        EXPECT_EQ(Run(&Sftp::AppendData, "appended", "new"), Error::None);
        EXPECT_EQ(Run(&Sftp::AppendData, " twice", "new"), Error::None);
        Set(&Sftp::put_Resume, true);
        EXPECT_EQ(Run(&Sftp::PutData, "resu", "newer"), Error::None);
        // The file already holds the first four letters. Had this call added its whole text, the
        // result would be "resuresumed".
        EXPECT_EQ(Run(&Sftp::PutData, "resumed", "newer"), Error::None);
        Set(&Sftp::put_Resume, false);
        EXPECT_TRUE(Holds(Remote("new"), "appended twice"));
        EXPECT_TRUE(Holds(Remote("newer"), "resumed"));
        EXPECT_EQ(Run(&Sftp::ListNames, "."), Error::None);
        EXPECT_THAT(SplitLines(Get(&Sftp::get_ListItem)), testing::Contains(kForeignName));
        for (const char* name : {kForeignName, "new", "newer"}) EXPECT_EQ(Run(&Sftp::DeleteFile, name), Error::None);
    }
}

TEST_F(RoundTrip, WorksCompressed) {
    Set(&Sftp::put_Compression, 6);
    // Uncompressed, the file would not get through.
    Connect(StartPeer("openssh").BehindRelay({{"cut_up", "1000000"}, {"cut_down", "1000000"}}));
    // The 200,000 random bytes hardly shrink but stay below the relay's 1,000,000; the long run of
    // one letter shrinks to a small fraction.
    ExpectRoundTrip(RandomBytes(200'000) + std::string(5 * kMegabyte, 'a'));
}

TEST_F(RoundTrip, SurvivesNewKeysEveryMegabyte) {
    for (const int compression : {0, 6}) {
        SCOPED_TRACE(compression);
        // A server for each pass, so that its log tells of one compression setting only.
        const Peer server = StartPeer("openssh", {{"config", "RekeyLimit 1M\nLogLevel DEBUG1"}});
        Require(m_sftp->Disconnect());
        Set(&Sftp::put_Compression, compression);
        Connect(server);
        ExpectRoundTrip(RandomBytes(12 * kMegabyte, static_cast<uint32_t>(compression)));

        const auto log = server.File("log").Lines();
        // Random bytes don't compress, so at either setting about 12 MB pass each way. With new
        // keys due at every megabyte, more than 8 exchanges is a cautious bound.
        EXPECT_THAT(log, testing::Contains(testing::HasSubstr("SSH2_MSG_NEWKEYS received")).Times(testing::Gt(8)));
        EXPECT_THAT(log,
                    testing::Contains(testing::HasSubstr(compression ? "compression: zlib@" : "compression: none")));
    }
}

TEST_F(RoundTrip, WorksWithAnyBufferSize) {
    const Peer server = StartPeer("openssh");
    for (const int size : {37, 1000, 32769, 131072}) {
        SCOPED_TRACE(size);
        Set(&Sftp::put_BufferSize, size);
        Connect(server);
        // Forty buffers' worth for each size: 1,480 bytes at 37, and 5,242,880 at 131072.
        ExpectRoundTrip(RandomBytes(static_cast<size_t>(size) * 40));
    }
}

TEST_F(RoundTrip, WorksThroughANarrowChannel) {
    Connect(StartPeer("asyncssh_server", {{"window", "5000"}, {"max_packet", "1024"}}));
    // At 1024 bytes a packet the upload takes at least 196 packets, and it uses up a window of
    // 5000 forty times over, so it has to wait for the server to reopen it.
    ExpectRoundTrip(RandomBytes(200'000));
}

// Returns 0 if the query fails, since the counters start zeroed. The caller checks its first
// sample for that.
size_t WorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
}

TEST_F(RoundTrip, MemoryStaysBoundedWhenTheServerGrantsMuchAndReadsSlowly) {
    constexpr size_t kFileSize = 96 * kMegabyte;
    Connect(StartPeer("asyncssh_server", {{"window", "2000000000"}}).BehindRelay({{"up_rate", "40000000"}}));
    // Taken once connected, so that what the connection itself needs doesn't count as growth.
    const size_t idle = WorkingSet();
    size_t peak = 0;
    m_events.On("Progress", [&](auto&) { peak = std::max(peak, WorkingSet()); });

    EXPECT_EQ(Run(&Sftp::PutFile, WriteSparse(Local("source"), kFileSize, "end"), "a"), Error::None);
    EXPECT_EQ(Run(&Sftp::GetFile, Local("copy"), "a"), Error::None);
    Shell("cmp local/source local/copy");
    EXPECT_GT(idle, 0U);
    // Holding the whole file, or even half of it, would break this bound, which is 32 MB above the
    // idle level.
    EXPECT_LT(peak, idle + kFileSize / 3);
}

// A slow machine only makes a transfer take longer, so these put no upper bound on the time.
class RateLimit : public ComponentTest, public testing::WithParamInterface<const char*> {
protected:
    RateLimit() { Connect(); }

    // Measures only the call itself; making the content and comparing it stay outside the two
    // clock readings.
    std::chrono::milliseconds TimeTransfer(size_t size) {
        const std::string content = RandomBytes(size);
        const bool upload = GetParam() == std::string_view("Up");
        (upload ? Local("a") : Remote("a")).Write(content);

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Run(upload ? &Sftp::PutFile : &Sftp::GetFile, Local("a"), "a"), Error::None);
        const auto time = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(Holds(upload ? Remote("a") : Local("a"), content));
        return std::chrono::duration_cast<std::chrono::milliseconds>(time);
    }

    // Waits for the first event with a nonzero count, so the transfer has begun at the old rate,
    // and sets the new one only once.
    void ChangeRateInMidTransfer(int rate) {
        m_events.On("Progress", [this, rate](const LiveEvent& event) {
            if (event.Number(0) > 0 && Get(&Sftp::get_MaxTransferRate) != rate) Set(&Sftp::put_MaxTransferRate, rate);
        });
    }
};
INSTANTIATE_TEST_SUITE_P(, RateLimit, testing::Values("Up", "Down"), [](const auto& test) { return test.param; });

TEST_P(RateLimit, HoldsATransferBack) {
    Set(&Sftp::put_MaxTransferRate, 200'000);
    // At 200,000 a second this takes about 2 seconds; the bound leaves half a second for a burst
    // at the start.
    EXPECT_GE(TimeTransfer(400'000), 1500ms);
    EXPECT_GE(Get(&Sftp::get_TransferTime), 1);
    // 400,000 bytes in the shortest time allowed above, 1.5 seconds, make about 266,667 a second,
    // just under this limit.
    EXPECT_THAT(Get(&Sftp::get_TransferRate), testing::AllOf(testing::Gt(0), testing::Lt(270'000)));
}

TEST_P(RateLimit, CanBeSetInMidTransfer) {
    ChangeRateInMidTransfer(500'000);
    // At the new rate the whole would take 3 seconds. Half of that is left for what passes before
    // the first event sets it.
    EXPECT_GE(TimeTransfer(1'500'000), 1500ms);
}

// A full pipeline would hold 700 KB of the upload, and more of the download than passes while the test waits.
TEST_P(RateLimit, LeavesLittleInFlightForAnAbortToWaitFor) {
    const bool upload = GetParam() == std::string_view("Up");
    (upload ? Local("a") : Remote("a")).Write(RandomBytes(4 * kMegabyte));
    Set(&Sftp::put_MaxTransferRate, 50'000);
    m_events.On("Progress", [&](const LiveEvent& event) {
        if (event.Number(0) > 50'000) m_sftp->Abort();
    });
    EXPECT_EQ(Run(upload ? &Sftp::PutFile : &Sftp::GetFile, Local("a"), "a"), Error::MethodAborted);
    // The abort comes soon after 50,000 bytes, so the receiving side may hold some more than that,
    // but far less than the 4 MB.
    EXPECT_LT((upload ? Remote("a") : Local("a")).Read().size(), 200'000U);
}

// At the first rate the transfer would take longer than the test waits.
TEST_P(RateLimit, CanBeRaisedOrLiftedInMidTransfer) {
    // A rate of 0 means no limit.
    for (const int rate : {10'000'000, 0}) {
        Set(&Sftp::put_MaxTransferRate, 50'000);
        ChangeRateInMidTransfer(rate);
        TimeTransfer(5 * kMegabyte);
    }
}

}  // namespace
}  // namespace kiv::test
