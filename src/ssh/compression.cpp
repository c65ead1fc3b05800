#include "ssh/compression.h"

#define ZLIB_CONST
#include <zlib.h>

#include <new>
#include <vector>

namespace kiv {

// zlib keeps what passed through it last, and that may be the password. So its memory is ours, and is wiped.
class ZlibStream : public z_stream {
public:
    ZlibStream() : z_stream{.zalloc = Allocate, .zfree = [](void*, void*) {}, .opaque = this} {}

private:
    static void* Allocate(void* self, uInt count, uInt size) try {
        return static_cast<ZlibStream*>(self)->m_blocks.emplace_back(size_t{count} * size).data();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }

    std::vector<SecretBytes> m_blocks;
};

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

Deflater::Deflater(int level) : m_stream(std::make_unique<ZlibStream>()) {
    deflateInit(m_stream.get(), level);
}

Deflater::~Deflater() {
    deflateEnd(m_stream.get());
}

bool Deflater::Compress(ByteView from, Buffer& to) {
    return Run(deflate, *m_stream, from, to);
}

Inflater::Inflater() : m_stream(std::make_unique<ZlibStream>()) {
    inflateInit(m_stream.get());
}

Inflater::~Inflater() {
    inflateEnd(m_stream.get());
}

bool Inflater::Uncompress(ByteView from, Buffer& to) {
    return Run(inflate, *m_stream, from, to);
}

}  // namespace kiv
