// Follows the WRITEs of an upload, answered in any order, to the end of what the server has confirmed without a gap.
#pragma once

#include <cstdint>
#include <deque>

#include "sftp/read_ahead.h"

namespace kiv {

class WrittenPrefix {
public:
    // Where the first WRITE goes.
    void Start(uint64_t offset) { m_end = offset; }
    // Each WRITE goes where the one before it ended.
    void Sent(uint32_t id, FileRange range) { m_writes.push_back({id, range.offset + range.length}); }
    void Answered(uint32_t id, bool written);

    // The end of what the server has confirmed, with every byte before it.
    [[nodiscard]] uint64_t End() const { return m_end; }
    // A WRITE has failed, so the file may hold bytes behind a gap.
    [[nodiscard]] bool Broken() const { return m_broken; }

private:
    enum class State { InFlight, Written, Failed };

    struct Write {
        uint32_t id;
        uint64_t end;
        State state = State::InFlight;
    };

    uint64_t m_end = 0;
    bool m_broken = false;
    std::deque<Write> m_writes;  // from the first that is not confirmed
};

}  // namespace kiv
