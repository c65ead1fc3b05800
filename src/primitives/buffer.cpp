/*
 * A byte queue for building and parsing SSH-style messages: writes append at m_writeOffset, reads
 * consume from m_readOffset, and the block grows or is compacted between them. Writes get their
 * room from Claim, and consuming reads go through ReadBytes. Errors don't throw but set a flag,
 * m_refused for writes and m_overrun for reads, so a caller can do a series of calls and check
 * once. Blocks are wiped before they are let go.
 */
#include "primitives/buffer.h"

#include <algorithm>
#include <new>
#include <utility>

#include "primitives/big_number.h"

namespace kiv {
namespace {

constexpr size_t kFirstCapacity = 256;
constexpr uint8_t kSignBit = 0x80;

template <typename Integer>
Integer FromBigEndian(ByteView bytes) {
    // No bytes give zero, which is what the integer reads return after an overrun.
    Integer value = 0;
    for (const uint8_t byte : bytes) value = static_cast<Integer>(value << 8 | byte);
    return value;
}

// Two's complement in place: invert every byte and add one from the right. The carry goes on only
// while a byte comes out as zero, so 00 01 00 becomes FF FF 00.
void Negate(std::span<uint8_t> number) {
    bool carry = true;
    for (size_t i = number.size(); i-- > 0;) {
        number[i] = static_cast<uint8_t>(~number[i] + (carry ? 1 : 0));
        carry = carry && number[i] == 0;
    }
}

}  // namespace

Buffer::Buffer(Buffer&& other) noexcept {
    *this = std::move(other);
}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this == &other) return *this;
    // Must come before the assignment, which frees the old block.
    Wipe(m_data.get(), m_capacity);
    m_data = std::move(other.m_data);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_readOffset = std::exchange(other.m_readOffset, 0);
    m_writeOffset = std::exchange(other.m_writeOffset, 0);
    m_overrun = std::exchange(other.m_overrun, false);
    m_refused = std::exchange(other.m_refused, false);
    return *this;
}

Buffer::~Buffer() {
    Wipe(m_data.get(), m_capacity);
}

uint8_t* Buffer::Data() {
    return m_data.get() + m_readOffset;
}

ByteView Buffer::View() const {
    return {m_data.get() + m_readOffset, Available()};
}

void Buffer::Clear() {
    // The block is kept and its bytes are not wiped here, only forgotten.
    m_readOffset = m_writeOffset = 0;
    m_overrun = m_refused = false;
}

void Buffer::Skip(size_t count) {
    ReadBytes(count);
}

void Buffer::TrimEnd(size_t count) {
    if (count > Available()) {
        m_overrun = true;
        return;
    }
    m_writeOffset -= count;
}

// Takes all of the count or nothing. The view points into the block, so it is good only until a
// later write moves or overwrites the data.
ByteView Buffer::ReadBytes(size_t count) {
    if (count > Available()) {
        m_overrun = true;
        return {};
    }
    const ByteView bytes = View().first(count);
    m_readOffset += count;
    return bytes;
}

uint8_t Buffer::ReadByte() {
    return FromBigEndian<uint8_t>(ReadBytes(sizeof(uint8_t)));
}

uint32_t Buffer::ReadUint32() {
    return FromBigEndian<uint32_t>(ReadBytes(sizeof(uint32_t)));
}

uint64_t Buffer::ReadUint64() {
    return FromBigEndian<uint64_t>(ReadBytes(sizeof(uint64_t)));
}

uint32_t Buffer::PeekUint32() const {
    // Too few bytes give 0 without setting m_overrun, so a caller that must tell this from a real
    // 0 has to check Available().
    return Available() < sizeof(uint32_t) ? 0 : FromBigEndian<uint32_t>(View().first(sizeof(uint32_t)));
}

std::string_view Buffer::ReadString() {
    const uint32_t length = ReadUint32();
    // The length has been consumed by now, even when the string is then refused.
    if (length > kMaxString) {
        m_overrun = true;
        return {};
    }
    return AsText(ReadBytes(length));
}

std::optional<std::string_view> Buffer::ReadLine() {
    const size_t end = AsText(View()).find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    // The line feed is consumed but not returned. For "ab\r\n" four bytes are read, three kept,
    // and the carriage return is cut off next. An unfinished line consumes nothing.
    std::string_view line = AsText(ReadBytes(end + 1).first(end));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

size_t Buffer::ReadMpint(BigNumber& number) {
    // Sets an earlier overrun aside so that the check below sees only this read, then puts it
    // back. The result 0 can mean failure or an empty number.
    const bool earlierOverrun = std::exchange(m_overrun, false);
    const std::string_view magnitude = ReadString();
    const bool read = !m_overrun && number.SetMagnitude(AsBytes(magnitude));
    m_overrun = earlierOverrun || !read;
    return read ? magnitude.size() : 0;
}

// Leaves room for the count and one byte more.
bool Buffer::MakeRoom(size_t count) {
    if (Empty()) m_readOffset = m_writeOffset = 0;
    // Strictly less, so one byte stays free for the NUL of AppendPieces. With 256 bytes and
    // nothing stored, 255 fit, while 256 make the block grow to 512.
    if (m_writeOffset + count < m_capacity) return true;

    const size_t unread = Available();
    const size_t needed = unread + count + 1;
    if (needed > kMaxCapacity) return false;

    // Moving to the front only after half the block was consumed keeps the cost of an append linear.
    if (needed <= m_capacity && (m_readOffset > m_capacity / 2 || m_capacity == kMaxCapacity)) {
        // At kMaxCapacity the move can start from a small offset and the ranges can overlap, hence
        // memmove.
        std::memmove(m_data.get(), Data(), unread);
    } else {
        const size_t capacity = std::clamp(std::max(needed, 2 * m_capacity), kFirstCapacity, kMaxCapacity);
        std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[capacity]);
        if (!data) return false;
        std::ranges::copy(View(), data.get());
        // Only after the copy, which still reads the old block, and before m_capacity changes,
        // which gives its size.
        Wipe(m_data.get(), m_capacity);
        m_data = std::move(data);
        m_capacity = capacity;
    }
    m_readOffset = 0;
    m_writeOffset = unread;
    return true;
}

uint8_t* Buffer::Claim(size_t count, bool withinLimit) {
    // The limit is tested first, so an oversized count never reaches the sums in MakeRoom. A
    // refusal leaves the stored data as it was.
    if (!withinLimit || !MakeRoom(count)) {
        m_refused = true;
        return nullptr;
    }
    m_writeOffset += count;
    return m_data.get() + m_writeOffset - count;
}

// The room is not cleared, so the caller must fill it, and before the next write, which may move
// the block.
uint8_t* Buffer::Extend(size_t count) {
    return Claim(count, count <= kMaxReservation);
}

// Both pieces or neither. The NUL after them counts towards the limit.
void Buffer::AppendPieces(ByteView head, ByteView body) {
    // The pieces must not point into this buffer, because making room can move or wipe what they
    // refer to.
    uint8_t* room = Claim(head.size() + body.size(), body.size() < kMaxReservation);
    if (!room) return;
    room = std::copy_n(head.data(), head.size(), room);
    room = std::copy_n(body.data(), body.size(), room);
    *room = 0;
}

void Buffer::Append(ByteView bytes) {
    AppendPieces({}, bytes);
}

void Buffer::WriteByte(uint8_t value) {
    Append({&value, 1});
}

void Buffer::WriteUint32(uint32_t value) {
    Append(BigEndian(value));
}

void Buffer::WriteUint64(uint64_t value) {
    // One call for both halves, so a refusal can't leave half a number behind.
    AppendPieces(BigEndian(HighDword(value)), BigEndian(LowDword(value)));
}

void Buffer::WriteString(ByteView bytes) {
    AppendPieces(BigEndian(static_cast<uint32_t>(bytes.size())), bytes);
}

void Buffer::WriteMpint(const BigNumber& number) try {
    // Zero is written as an empty string, four zero bytes in all. This also ensures that bytes[1]
    // exists below.
    if (number.IsZero()) return WriteString({});

    // The extra byte in front starts as zero and gives the sign a place. 128 is 00 80 and keeps
    // both bytes, 127 is 00 7F and shrinks to 7F, and -128 becomes FF 80 and shrinks to 80.
    SecretBytes bytes(number.ByteCount() + 1);
    if (!number.WriteMagnitude(bytes)) {
        m_refused = true;
        return;
    }
    if (number.IsNegative()) Negate(bytes);
    // The first byte is only the sign, and is left out when the next one shows the same.
    const bool signRepeats = (bytes[0] & kSignBit) == (bytes[1] & kSignBit);
    WriteString(ByteView(bytes).subspan(signRepeats ? 1 : 0));
} catch (const std::bad_alloc&) {
    // Both the temporary bytes and the zero made by IsNegative can fail to allocate; nothing has
    // been appended then.
    m_refused = true;
}

}  // namespace kiv
