// The files of a test, which the component sees through Wine and the servers see directly. All text is UTF-8.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::test {

// Whatever fails throws, and so fails the test.
class Path {
public:
    enum class Side { Local, Remote };

    explicit Path(std::string unixPath, Side side = Side::Local) : m_unix(std::move(unixPath)), m_side(side) {}

    Path operator/(std::string_view name) const { return Path(m_unix + "/" + std::string(name), m_side); }

    [[nodiscard]] const std::string& Unix() const { return m_unix; }
    [[nodiscard]] std::string Windows() const;
    // What the component is given: the Windows form of a local path, the Unix form of a remote one.
    [[nodiscard]] std::string Text() const { return m_side == Side::Local ? Windows() : m_unix; }
    // As one word of a shell command.
    [[nodiscard]] std::string Quoted() const;
    [[nodiscard]] std::filesystem::path Native() const;

    // These two make the folders on the way, and return the path so that a file is named and made in one line.
    Path Write(std::string_view content) const;
    Path MakeFolder() const;

    [[nodiscard]] bool Exists() const;
    [[nodiscard]] uint64_t Size() const;
    [[nodiscard]] std::string Read(uint64_t offset = 0) const;
    [[nodiscard]] std::vector<std::string> Lines() const;
    // The entries of a folder, sorted.
    [[nodiscard]] std::vector<std::string> Names() const;

private:
    std::string m_unix;
    Side m_side;
};

// The folder of this test alone. It holds local/, remote/ (where every server starts its sessions) and temp/.
Path Scratch();
Path Local(std::string_view name = {});
Path Remote(std::string_view name = {});
Path TemporaryFolder();

// The same bytes for the same seed, with no period that could hide a misplaced block.
std::string RandomBytes(size_t size, uint32_t seed = 1);

// Names the first byte that differs instead of printing megabytes.
testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected);
testing::AssertionResult Holds(const Path& file, std::string_view expected);

std::vector<std::string> SplitLines(std::string_view text);

}  // namespace kiv::test
