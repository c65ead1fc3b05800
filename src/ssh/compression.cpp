#include "ssh/compression.h"

#define ZLIB_CONST
#include <zlib.h>

namespace kiv {
namespace {

constexpr uInt kPieceSize = 16384;
constexpr size_t kMaxPayload = 0x100000;

// A stream whose start failed makes every step fail, so the start needs no check of its own.
bool Run(int (*step)(z_stream*, int), z_stream& stream, ByteView from, Buffer& to) {
    stream.next_in = from.data();
    stream.avail_in = static_cast<uInt>(from.size());
    do {
        stream.next_out = to.Extend(kPieceSize);
        if (stream.next_out == nullptr) return false;
        stream.avail_out = kPieceSize;
        const int result = step(&stream, Z_PARTIAL_FLUSH);
        to.TrimEnd(stream.avail_out);
        // Z_BUF_ERROR only says that nothing was left to do.
        if ((result != Z_OK && result != Z_BUF_ERROR) || to.Available() > kMaxPayload) return false;
    } while (stream.avail_out == 0);
    return stream.avail_in == 0;
}

}  // namespace

Deflater::Deflater(int level) : m_stream(std::make_unique<z_stream>()) {
    deflateInit(m_stream.get(), level);
}

Deflater::~Deflater() {
    deflateEnd(m_stream.get());
}

bool Deflater::Compress(ByteView from, Buffer& to) {
    return Run(deflate, *m_stream, from, to);
}

Inflater::Inflater() : m_stream(std::make_unique<z_stream>()) {
    inflateInit(m_stream.get());
}

Inflater::~Inflater() {
    inflateEnd(m_stream.get());
}

bool Inflater::Uncompress(ByteView from, Buffer& to) {
    return Run(inflate, *m_stream, from, to);
}

}  // namespace kiv
