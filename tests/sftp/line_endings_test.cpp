#include "sftp/line_endings.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::test {
namespace {

constexpr std::string_view kText = "\na\r\n\r\r\nb\n\n\rc\r";

TEST(LineEndings, TheResultDoesNotDependOnWhereBlocksEnd) {
    for (size_t blockSize = 1; blockSize <= kText.size(); ++blockSize) {
        LineEndings up;
        LineEndings down;
        std::string remote;
        std::string local;
        for (size_t at = 0; at < kText.size(); at += blockSize) {
            const ByteView block = AsBytes(kText.substr(at, blockSize));
            remote += AsText(up.ToRemote(block, at + blockSize >= kText.size()));
            local += AsText(down.ToLocal(block));
        }
        EXPECT_EQ(remote, "\na\n\r\nb\n\n\rc\r") << blockSize;
        EXPECT_EQ(local, "\r\na\r\n\r\r\nb\r\n\r\n\rc\r") << blockSize;
    }
}

}  // namespace
}  // namespace kiv::test
