// Sizes, files and faulty disks for the tests that move data.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/peers.h"

namespace kiv::test {

constexpr size_t kMegabyte = 1 << 20;
constexpr size_t kReadBlock = 32732;
constexpr size_t kWriteBlock = 32768;
// What a position of Lo = 0, Hi = 1 stands for.
constexpr uint64_t kFourGigabytes = uint64_t{1} << 32;

// Outside the ANSI code page, and in part outside the basic plane.
constexpr const char* kForeignName = "données-Привет-日本語-🙂.bin";

// The lines of a filtered server's log for one type of request.
std::vector<std::string> Requests(const Peer& server, const std::string& type);

// A file of `offset` bytes that take no room on the disk, followed by `tail`.
Path WriteSparse(const Path& file, uint64_t offset, std::string_view tail = {});

// In seconds since 1970. Times() gives the access and the modification time, with a blank between them.
void SetTimes(const Path& file, uint32_t accessed, uint32_t modified);
std::string Times(const Path& file);

// WriteFile on a disk that fills up at kDiskSize bytes: the write that gets there is short, and later ones fail.
constexpr size_t kDiskSize = 100'000;
BOOL WINAPI WriteToSmallDisk(HANDLE file, const void* data, DWORD size, DWORD* written, OVERLAPPED* at);
// ReadFile on a disk that cannot be read beyond kDiskSize bytes.
BOOL WINAPI ReadFromDamagedDisk(HANDLE file, void* data, DWORD size, DWORD* read, OVERLAPPED* at);

}  // namespace kiv::test
