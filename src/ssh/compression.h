// The two zlib streams of a connection (RFC 4253 section 6.2).
#pragma once

#include <memory>

#include "primitives/buffer.h"

namespace kiv {

class ZlibStream;

// A stream runs on from packet to packet. After a failure it is of no further use.
class Deflater {
public:
    explicit Deflater(int level);
    ~Deflater();

    [[nodiscard]] bool Compress(ByteView from, Buffer& to);

private:
    std::unique_ptr<ZlibStream> m_stream;
};

class Inflater {
public:
    Inflater();
    ~Inflater();

    // Also fails when the payload grows far beyond what a packet could have held.
    [[nodiscard]] bool Uncompress(ByteView from, Buffer& to);

private:
    std::unique_ptr<ZlibStream> m_stream;
};

}  // namespace kiv
