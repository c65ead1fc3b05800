/*
 * Feeds SFTP byte streams, cut into pieces of a chosen size, to the assembler and compares the
 * packets that come out. Each piece is used up before the next is fed, and every finished packet
 * is handed back for reuse.
 */
#include "ssh/sftp_assembler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace kiv::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

// Length 5 covers the type byte 2 and four bytes of body. The streams start with it because the
// assembler refuses any other type as the first packet. The s suffix keeps the NULs.
const std::string kVersion = "\0\0\0\5\2vvvv"s;

// Each packet as its type and its body.
std::vector<std::string> Assemble(std::string_view stream, size_t pieceSize) {
    SftpAssembler assembler;
    std::vector<std::string> packets;
    for (size_t start = 0; start < stream.size(); start += pieceSize) {
        assembler.Feed(AsBytes(stream.substr(start, pieceSize)));
        // One piece can hold several packets or just part of one, in which case Take yields
        // nothing yet.
        while (assembler.HasBytes()) {
            // Drops the packets found so far, so a refusal reads the same wherever it happens.
            if (!assembler.AssembleSftpPacket()) return {"broken"};
            if (auto packet = assembler.Take()) {
                packets.push_back(std::to_string(packet->type) + std::string(AsText(packet->body.View())));
                assembler.Recycle(std::move(*packet));
            }
        }
    }
    return packets;
}

TEST(SftpFraming, PacketsComeOutWholeHoweverTheStreamIsCut) {
    const std::string stream = kVersion + "\0\0\0\1\x65"s + "\0\0\0\4\x67xyz"s;
    // The stream is 9 + 5 + 8 = 22 bytes long, so the cuts run from single bytes to all of it at
    // once.
    for (size_t pieceSize = 1; pieceSize <= stream.size(); ++pieceSize) {
        EXPECT_THAT(Assemble(stream, pieceSize), ElementsAre("2vvvv", "101", "103xyz")) << pieceSize;
    }
}

TEST(SftpFraming, WhatCannotBeAPacketIsRefused) {
    for (const std::string& stream :
         {kVersion + "\0\0\0\0\x65"s, kVersion + "\x7F\0\0\0\x65"s, "hi\n" + kVersion, "\0\0\0\5\x65vvvv"s}) {
        EXPECT_THAT(Assemble(stream, stream.size()), ElementsAre("broken"));
    }
}

}  // namespace
}  // namespace kiv::test
