// Numbers SFTP requests and remembers those whose replies are still wanted.
#pragma once

#include <deque>
#include <optional>
#include <utility>

#include "primitives/buffer.h"
#include "sftp/protocol.h"
#include "sftp/read_ahead.h"

namespace kiv {

// Why a request was sent, which decides who handles its reply.
enum class SftpRequestKind {
    Stat,
    StatParent,
    // An append's or a resume's look at a target that the server called missing: the entry itself, not where it leads.
    TargetEntry,
    Open,
    Write,
    Read,
    Close,
    MkDir,
    RmDir,
    Rename,
    Remove,
    Attributes,
    LinkAttributes,
    SetStat,
    // A failed upload's file, cut back to what the server confirmed: by its handle, or else by its path.
    Truncate,
    TruncatePath,
    RealPath,
    OpenDir,
    ReadDir,
    Extended,
};

SftpType RequestType(SftpRequestKind kind);
// As the text for a senseless reply names it.
const wchar_t* RequestName(SftpRequestKind kind);

struct PendingRequest {
    uint32_t id = 0;
    SftpRequestKind kind{};
    FileRange range;  // of a READ
};

// A reply with the request that it answers. The body has been read up to the id, or the code of a status.
struct SftpReply {
    // Asked after the fields have been read: the type is right and none of them was cut short.
    [[nodiscard]] bool Is(SftpType expected) const { return type == expected && !body.Overrun(); }
    [[nodiscard]] bool IsOk() const { return type == SftpType::Status && status == SftpStatus::Ok; }
    [[nodiscard]] bool IsEndOfFile() const { return status == SftpStatus::EndOfFile; }

    PendingRequest request;
    SftpType type;
    SftpStatus status;  // Ok for a reply of another type
    Buffer& body;
};

class PendingRequests {
public:
    explicit PendingRequests(uint32_t firstId) : m_nextRequestId(firstId) {}

    // Returns the id for the new request.
    uint32_t Add(SftpRequestKind kind, FileRange range);

    // Nothing for a reply that is late, repeated or was never asked for.
    std::optional<PendingRequest> Take(uint32_t id);

    [[nodiscard]] size_t Outstanding() const { return m_requests.size(); }
    // That of the request added last.
    [[nodiscard]] uint32_t NewestId() const { return m_nextRequestId - 1; }

    // Of the oldest request whose reply is due; there must be one.
    [[nodiscard]] SftpRequestKind OldestKind() const { return m_requests.front().kind; }

    // The ids are not used again, so the replies that are still on their way match nothing.
    void Forget() { m_requests.clear(); }
    std::deque<PendingRequest> TakeAll() { return std::exchange(m_requests, {}); }

private:
    uint32_t m_nextRequestId;
    std::deque<PendingRequest> m_requests;
};

}  // namespace kiv
