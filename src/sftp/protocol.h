// The numbers of SFTP version 3 (draft-ietf-secsh-filexfer-02).
#pragma once

#include <cstdint>
#include <string_view>

namespace kiv {

enum class SftpType : uint8_t {
    Version = 2,
    Open = 3,
    Close = 4,
    Read = 5,
    Write = 6,
    LStat = 7,
    SetStat = 9,
    FSetStat = 10,
    OpenDir = 11,
    ReadDir = 12,
    Remove = 13,
    MkDir = 14,
    RmDir = 15,
    RealPath = 16,
    Stat = 17,
    Rename = 18,
    Status = 101,
    Handle = 102,
    Data = 103,
    Name = 104,
    Attrs = 105,
    Extended = 200,
    ExtendedReply = 201,
};

enum class SftpStatus : uint32_t { Ok = 0, EndOfFile = 1, NoSuchFile = 2, Failure = 4 };

constexpr uint32_t kOpenRead = 0x01;
constexpr uint32_t kOpenWrite = 0x02;
constexpr uint32_t kOpenCreate = 0x08;
constexpr uint32_t kOpenTruncate = 0x10;
constexpr uint32_t kOpenExclusive = 0x20;

constexpr size_t kMaxHandleLength = 256;

// What every server must accept as the data of one READ or WRITE.
constexpr uint32_t kMaxBlockSize = 32768;

// The part of a channel packet that is kept free for the header of a DATA reply.
constexpr uint32_t kReadMargin = 36;

// Our own words for a status. The text that the server sends with it is never shown.
std::wstring_view StatusText(SftpStatus status);

}  // namespace kiv
