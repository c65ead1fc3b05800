// The growable byte buffer of the whole system, with the wire encodings of RFC 4251.
#pragma once

#include <optional>
#include <string_view>

#include "primitives/bytes.h"

namespace kiv {

class BigNumber;

// Failures are sticky, so that a whole message is read or written first and checked once: a read that finds too
// little gives zero or nothing and sets Overrun(); a write that is refused adds nothing and sets Refused().
// Views into the buffer last until the next write. The memory is wiped before it is freed.
class Buffer {
public:
    static constexpr size_t kMaxReservation = 0x100000;
    static constexpr size_t kMaxCapacity = 0xA00000;
    static constexpr size_t kMaxString = 0x40000;

    Buffer() = default;
    explicit Buffer(ByteView content) { Append(content); }
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    ~Buffer();

    [[nodiscard]] size_t Available() const { return m_writeOffset - m_readOffset; }
    [[nodiscard]] bool Empty() const { return Available() == 0; }
    // The unread bytes. After an append a NUL lies just past them.
    [[nodiscard]] uint8_t* Data();
    [[nodiscard]] ByteView View() const;
    [[nodiscard]] bool Overrun() const { return m_overrun; }
    [[nodiscard]] bool Refused() const { return m_refused; }

    // Empties the buffer and forgets both kinds of failure.
    void Clear();
    void Skip(size_t count);
    void TrimEnd(size_t count);

    ByteView ReadBytes(size_t count);
    uint8_t ReadByte();
    uint32_t ReadUint32();
    uint64_t ReadUint64();
    [[nodiscard]] uint32_t PeekUint32() const;
    std::string_view ReadString();
    // The next line without its LF or CR LF. An incomplete line is no overrun: it stays unread.
    std::optional<std::string_view> ReadLine();
    // Returns the byte length of the number on the wire.
    size_t ReadMpint(BigNumber& number);

    // Room for the caller to fill, or null when refused.
    [[nodiscard]] uint8_t* Extend(size_t count);
    void Append(ByteView bytes);
    void AppendText(std::string_view text) { Append(AsBytes(text)); }
    void WriteByte(uint8_t value);
    void WriteUint32(uint32_t value);
    void WriteUint64(uint64_t value);
    void WriteString(ByteView bytes);
    void WriteText(std::string_view text) { WriteString(AsBytes(text)); }
    void WriteMpint(const BigNumber& number);

private:
    [[nodiscard]] bool MakeRoom(size_t count);
    [[nodiscard]] uint8_t* Claim(size_t count, bool withinLimit);
    void AppendPieces(ByteView head, ByteView body);

    std::unique_ptr<uint8_t[]> m_data;
    size_t m_capacity = 0;
    size_t m_readOffset = 0;
    size_t m_writeOffset = 0;
    bool m_overrun = false;
    bool m_refused = false;
};

}  // namespace kiv
