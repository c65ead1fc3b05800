// The two zlib streams of a connection (RFC 4253 section 6.2).
#pragma once

#include <memory>

#include "primitives/buffer.h"

struct z_stream_s;

namespace kiv {

// A stream runs on from packet to packet. After a failure it is of no further use.
class Deflater {
public:
    explicit Deflater(int level);
    ~Deflater();

    [[nodiscard]] bool Compress(ByteView from, Buffer& to);

private:
    std::unique_ptr<z_stream_s> m_stream;
};

class Inflater {
public:
    Inflater();
    ~Inflater();

    // Also fails when the payload grows far beyond what a packet could have held.
    [[nodiscard]] bool Uncompress(ByteView from, Buffer& to);

private:
    std::unique_ptr<z_stream_s> m_stream;
};

}  // namespace kiv
