// Decides which ranges a download asks for, and puts the answers back in order.
#pragma once

#include <deque>
#include <functional>
#include <optional>

#include "primitives/bytes.h"
#include "primitives/error.h"

namespace kiv {

struct FileRange {
    uint64_t offset = 0;
    uint32_t length = 0;
};

// A server may answer in any order and with fewer bytes than it was asked for. Bytes are written only when all
// before them have been, so that an interrupted download leaves a true beginning of the file, which Resume can trust.
class ReadAhead {
public:
    // Returns whether all the bytes were written.
    using Writer = std::function<bool(ByteView)>;

    // `size` is what the server said of the file beforehand. Only an end-of-file reply ends the download, but
    // requests reach far beyond that size only once the file has proved longer.
    ReadAhead(uint64_t start, std::optional<uint64_t> size, size_t depth)
        : m_size(size), m_depth(depth), m_readOffset(start), m_position(start) {}

    // Nothing when enough has been asked for.
    std::optional<FileRange> NextRequest(uint32_t blockSize);

    [[nodiscard]] Error OnData(FileRange asked, ByteView data, const Writer& write);
    void OnEndOfFile();

    // The offset of the first byte that has not been written.
    [[nodiscard]] uint64_t Position() const { return m_position; }
    [[nodiscard]] bool Finished() const { return m_endSeen && m_inFlight == 0 && m_missing.empty(); }
    // Once finished: the server announced an early end and yet sent bytes from beyond it.
    [[nodiscard]] bool Contradicted() const;

private:
    struct Block {
        FileRange range;
        uint32_t received = 0;
        uint32_t emptyReplies = 0;
        Bytes held{};  // arrived ahead of its turn
    };

    [[nodiscard]] Error OnEmptyData(Block& block, FileRange asked);
    [[nodiscard]] Error WriteWhatIsDue(ByteView data, const Writer& write);

    std::optional<uint64_t> m_size;
    size_t m_depth;
    uint64_t m_readOffset;
    uint64_t m_position;
    size_t m_inFlight = 0;
    bool m_endSeen = false;
    bool m_beyondSize = false;   // bytes have come from past the announced size
    std::deque<Block> m_blocks;  // from the one being written to the last one asked for
    std::deque<FileRange> m_missing;
};

}  // namespace kiv
