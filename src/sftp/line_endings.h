// Converts line endings for AscII transfers, one block at a time.
#pragma once

#include "primitives/bytes.h"

namespace kiv {

// One object serves one transfer in one direction. Each result lasts until the next call.
class LineEndings {
public:
    // CR LF becomes LF. A CR at the end of a block is kept back until the next block shows what follows it.
    ByteView ToRemote(ByteView block, bool lastBlock);
    // An LF without a CR before it gets one.
    ByteView ToLocal(ByteView block);

private:
    Bytes m_converted;
    bool m_carriedCR = false;
};

}  // namespace kiv
