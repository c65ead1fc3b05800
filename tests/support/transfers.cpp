#include "support/transfers.h"

#include "primitives/bytes.h"

namespace kiv::test {
namespace {

uint64_t Position(HANDLE file, const OVERLAPPED* at) {
    if (at) return MakeUInt64(at->Offset, at->OffsetHigh);
    LARGE_INTEGER position{};
    SetFilePointerEx(file, {}, &position, FILE_CURRENT);
    return static_cast<uint64_t>(position.QuadPart);
}

}  // namespace

std::vector<std::string> Requests(const Peer& server, const std::string& type) {
    auto lines = server.File("requests").Lines();
    std::erase_if(lines, [&](const std::string& line) { return line.substr(0, line.find(' ')) != type; });
    return lines;
}

Path WriteSparse(const Path& file, uint64_t offset, std::string_view tail) {
    const Path piece = (Scratch() / "tail").Write(tail);
    Shell("truncate -s " + std::to_string(offset) + " " + file.Quoted() + "; cat " + piece.Quoted() + " >>" +
          file.Quoted());
    return file;
}

void SetTimes(const Path& file, uint32_t accessed, uint32_t modified) {
    Shell("touch -a -d @" + std::to_string(accessed) + " " + file.Quoted() + "; touch -m -d @" +
          std::to_string(modified) + " " + file.Quoted());
}

std::string Times(const Path& file) {
    return Shell("stat -c '%X %Y' " + file.Quoted());
}

BOOL WINAPI WriteToSmallDisk(HANDLE file, const void* data, DWORD size, DWORD* written, OVERLAPPED* at) {
    const uint64_t position = Position(file, at);
    if (position < kDiskSize) return WriteFile(file, data, std::min(size, DWORD(kDiskSize - position)), written, at);
    *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

BOOL WINAPI ReadFromDamagedDisk(HANDLE file, void* data, DWORD size, DWORD* read, OVERLAPPED* at) {
    if (Position(file, at) + size <= kDiskSize) return ReadFile(file, data, size, read, at);
    *read = 0;
    SetLastError(ERROR_CRC);
    return FALSE;
}

}  // namespace kiv::test
