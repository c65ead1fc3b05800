#include "sftp/read_ahead.h"

#include <algorithm>
#include <utility>

namespace kiv {
namespace {

constexpr uint32_t kMaxEmptyReplies = 3;

}  // namespace

std::optional<FileRange> ReadAhead::NextRequest(uint32_t blockSize) {
    FileRange range{m_readOffset, blockSize};
    if (!m_missing.empty()) {
        range = m_missing.front();
        m_missing.pop_front();
    } else {
        // Blocks that wait for an earlier one count too, or a server could fill our memory by withholding one.
        if (m_endSeen || m_blocks.size() >= m_depth) return std::nullopt;
        // While anything is in flight, nothing is asked for beyond one block past the announced end, or a small file
        // would cost a full pipeline of READs that all come back as the end of the file.
        if (m_inFlight != 0 && m_size && !m_beyondSize && m_readOffset > *m_size) return std::nullopt;
        m_blocks.push_back({range});
        m_readOffset += blockSize;
    }
    ++m_inFlight;
    return range;
}

Error ReadAhead::OnData(FileRange asked, ByteView data, const Writer& write) {
    const auto block = std::ranges::find_if(m_blocks, [&](const Block& candidate) {
        return asked.offset - candidate.range.offset < candidate.range.length;
    });
    if (block == m_blocks.end() || data.size() > asked.length) return Error::InvalidResponse;
    if (data.empty()) return OnEmptyData(*block, asked);

    --m_inFlight;
    const auto length = static_cast<uint32_t>(data.size());
    // It has grown, or its size was never the truth: from here on it is read to its end at the full depth.
    if (m_size && asked.offset + length > *m_size) m_beyondSize = true;
    block->received += length;
    if (length < asked.length) m_missing.push_back({asked.offset + length, asked.length - length});
    if (block == m_blocks.begin()) return WriteWhatIsDue(data, write);
    block->held.insert(block->held.end(), data.begin(), data.end());
    return Error::None;
}

void ReadAhead::OnEndOfFile() {
    // The block stays incomplete, so nothing behind it is ever written.
    --m_inFlight;
    m_endSeen = true;
}

bool ReadAhead::Contradicted() const {
    // Beyond the announced size it is only a file that grew while we were reading.
    if (m_size && m_position >= *m_size) return false;
    return std::ranges::any_of(m_blocks, [](const Block& block) { return !block.held.empty(); });
}

Error ReadAhead::OnEmptyData(Block& block, FileRange asked) {
    // Some servers mark the end of the file this way.
    if (m_size && asked.offset >= *m_size) {
        OnEndOfFile();
        return Error::None;
    }
    if (++block.emptyReplies > kMaxEmptyReplies) return Error::InvalidResponse;
    --m_inFlight;
    m_missing.push_back(asked);
    return Error::None;
}

Error ReadAhead::WriteWhatIsDue(ByteView data, const Writer& write) {
    Bytes held;
    while (!data.empty()) {
        if (!write(data)) return Error::CannotWriteLocalFile;
        m_position += data.size();
        if (m_blocks.front().received < m_blocks.front().range.length) break;
        m_blocks.pop_front();
        if (m_blocks.empty()) break;
        held = std::exchange(m_blocks.front().held, {});
        data = held;
    }
    return Error::None;
}

}  // namespace kiv
