#include "support/files.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "primitives/bytes.h"
#include "primitives/text.h"
#include "support/peers.h"

namespace kiv::test {

std::string Path::Windows() const {
    std::string path = "Z:" + m_unix;
    std::ranges::replace(path, '/', '\\');
    return path;
}

std::string Path::Quoted() const {
    std::string word = "'";
    for (const char c : m_unix) word += c == '\'' ? std::string(R"('\'')") : std::string(1, c);
    return word + "'";
}

std::filesystem::path Path::Native() const {
    return FromUtf8(Windows());
}

Path Path::Write(std::string_view content) const {
    std::filesystem::create_directories(Native().parent_path());
    std::ofstream file(Native(), std::ios::binary);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file.flush()) throw std::runtime_error("cannot write " + m_unix);
    return *this;
}

Path Path::MakeFolder() const {
    std::filesystem::create_directories(Native());
    return *this;
}

bool Path::Exists() const {
    return std::filesystem::exists(Native());
}

uint64_t Path::Size() const {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(Native().c_str(), GetFileExInfoStandard, &data)) {
        throw std::runtime_error("cannot find " + m_unix);
    }
    return MakeUInt64(data.nFileSizeLow, data.nFileSizeHigh);
}

std::string Path::Read(uint64_t offset) const {
    std::string content(static_cast<size_t>(Size() - offset), '\0');
    std::ifstream file(Native(), std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    if (!file.read(content.data(), static_cast<std::streamsize>(content.size()))) {
        throw std::runtime_error("cannot read " + m_unix);
    }
    return content;
}

std::vector<std::string> Path::Lines() const {
    return SplitLines(Read());
}

std::vector<std::string> Path::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Native())) {
        names.push_back(ToUtf8(entry.path().filename().native()));
    }
    std::ranges::sort(names);
    return names;
}

Path Scratch() {
    return Path(LauncherSetting(L"KIV_TEST_SCRATCH"));
}

Path Local(std::string_view name) {
    const Path folder = Scratch() / "local";
    return name.empty() ? folder : folder / name;
}

Path Remote(std::string_view name) {
    const Path folder(Scratch().Unix() + "/remote", Path::Side::Remote);
    return name.empty() ? folder : folder / name;
}

Path TemporaryFolder() {
    return Scratch() / "temp";
}

std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(size + sizeof(uint64_t), '\0');
    for (size_t at = 0; at < size; at += sizeof(uint64_t)) {
        const uint64_t word = generator();
        std::memcpy(&bytes[at], &word, sizeof word);
    }
    bytes.resize(size);
    return bytes;
}

testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
    if (actual == expected) return testing::AssertionSuccess();
    constexpr size_t kShown = 24;
    const auto at = static_cast<size_t>(std::ranges::mismatch(actual, expected).in1 - actual.begin());
    return testing::AssertionFailure() << actual.size() << " bytes where " << expected.size() << " were expected; at "
                                       << at << " stands " << testing::PrintToString(actual.substr(at, kShown))
                                       << " instead of " << testing::PrintToString(expected.substr(at, kShown));
}

testing::AssertionResult Holds(const Path& file, std::string_view expected) {
    if (!file.Exists()) return testing::AssertionFailure() << file.Unix() << " does not exist";
    return SameBytes(file.Read(), expected);
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::istringstream stream{std::string(text)};
    for (std::string line; std::getline(stream, line);) {
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace kiv::test
