/*
 * A fixed table ties each request kind to its wire type and its name, while a queue holds the
 * requests that await replies. Add appends under a rising id and Take removes by id, so replies
 * may come in any order and the rest stay sorted from oldest to newest, as OldestKind needs.
 */
#include "sftp/pending_requests.h"

#include <algorithm>
#include <array>

namespace kiv {
namespace {

struct RequestForm {
    SftpRequestKind kind;
    SftpType type;
    const wchar_t* name;
};

// Several kinds may share a wire type, such as Stat and StatParent, so a kind can't be recovered
// from its type.
constexpr auto kRequestForms = std::to_array<RequestForm>({
    {SftpRequestKind::Stat, SftpType::Stat, L"ATTRS"},
    {SftpRequestKind::StatParent, SftpType::Stat, L"ATTRS"},
    {SftpRequestKind::TargetEntry, SftpType::LStat, L"ATTRS"},
    {SftpRequestKind::Open, SftpType::Open, L"OPEN"},
    {SftpRequestKind::Write, SftpType::Write, L"WRITE"},
    {SftpRequestKind::Read, SftpType::Read, L"READ"},
    {SftpRequestKind::Close, SftpType::Close, L"CLOSE"},
    {SftpRequestKind::MkDir, SftpType::MkDir, L"MKDIR"},
    {SftpRequestKind::RmDir, SftpType::RmDir, L"RMDIR"},
    {SftpRequestKind::Rename, SftpType::Rename, L"RENAME"},
    {SftpRequestKind::Remove, SftpType::Remove, L"REMOVE"},
    {SftpRequestKind::Attributes, SftpType::Stat, L"LSTAT"},
    {SftpRequestKind::LinkAttributes, SftpType::LStat, L"LSTAT"},
    {SftpRequestKind::SetStat, SftpType::SetStat, L"SETSTAT"},
    {SftpRequestKind::Truncate, SftpType::FSetStat, L"FSETSTAT"},
    {SftpRequestKind::TruncatePath, SftpType::SetStat, L"SETSTAT"},
    {SftpRequestKind::RealPath, SftpType::RealPath, L"REALPATH"},
    {SftpRequestKind::OpenDir, SftpType::OpenDir, L"OPENDIR"},
    {SftpRequestKind::ReadDir, SftpType::ReadDir, L"READDIR"},
    {SftpRequestKind::Extended, SftpType::Extended, L"EXTENDED"},
});

const RequestForm& FormOf(SftpRequestKind kind) {
    // The result of the search is used unchecked, so every kind needs a row in the table.
    return *std::ranges::find(kRequestForms, kind, &RequestForm::kind);
}

}  // namespace

SftpType RequestType(SftpRequestKind kind) {
    return FormOf(kind).type;
}

const wchar_t* RequestName(SftpRequestKind kind) {
    return FormOf(kind).name;
}

uint32_t PendingRequests::Add(SftpRequestKind kind, FileRange range) {
    m_requests.push_back({m_nextRequestId, kind, range});
    // The counter moves on after the id is returned, which NewestId relies on: from 5, this
    // returns 5 and leaves 6.
    return m_nextRequestId++;
}

std::optional<PendingRequest> PendingRequests::Take(uint32_t id) {
    const auto found = std::ranges::find(m_requests, id, &PendingRequest::id);
    if (found == m_requests.end()) return std::nullopt;
    // Copied first, since erasing would leave a reference dangling. A second Take of the same id
    // then finds nothing.
    const PendingRequest request = *found;
    m_requests.erase(found);
    return request;
}

}  // namespace kiv
