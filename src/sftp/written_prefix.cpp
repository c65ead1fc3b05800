#include "sftp/written_prefix.h"

#include <algorithm>

namespace kiv {

void WrittenPrefix::Answered(uint32_t id, bool written) {
    const auto write = std::ranges::find(m_writes, id, &Write::id);
    if (write == m_writes.end()) return;
    write->state = written ? State::Written : State::Failed;
    m_broken = m_broken || !written;
    // A failed WRITE stays at the front for good: nothing after it is confirmed.
    while (!m_writes.empty() && m_writes.front().state == State::Written) {
        m_end = m_writes.front().end;
        m_writes.pop_front();
    }
}

}  // namespace kiv
