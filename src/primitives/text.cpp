#include "primitives/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "primitives/code_page.h"

namespace kiv {
namespace {

std::string Narrow(UINT codePage, std::wstring_view text) {
    std::string bytes(NarrowInto(codePage, text), '\0');
    bytes.resize(NarrowInto(codePage, text, bytes.data(), bytes.size()));
    return bytes;
}

std::wstring Widen(UINT codePage, std::string_view bytes) {
    std::wstring text(WidenInto(codePage, bytes), L'\0');
    text.resize(WidenInto(codePage, bytes, text.data(), text.size()));
    return text;
}

constexpr char32_t kEscapes = 0xDC00;
constexpr char32_t kHighSurrogates = 0xD800;
constexpr char32_t kLowSurrogates = 0xDC00;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kFirstSupplementary = 0x10000;

struct Decoded {
    char32_t codePoint;
    size_t length;
};

// The character at the start of `bytes`, if they begin with one in well-formed UTF-8 (RFC 3629): no overlong form,
// no surrogate, nothing beyond U+10FFFF.
std::optional<Decoded> DecodeUtf8(std::string_view bytes) {
    const auto lead = static_cast<uint8_t>(bytes.front());
    if (lead < 0x80) return Decoded{lead, 1};
    struct Form {
        uint8_t mask;
        uint8_t pattern;
        size_t length;
        char32_t smallest;
    };
    static constexpr std::array kForms{Form{0xE0, 0xC0, 2, 0x80}, Form{0xF0, 0xE0, 3, 0x800},
                                       Form{0xF8, 0xF0, 4, kFirstSupplementary}};
    const auto form = std::ranges::find_if(kForms, [lead](const Form& f) { return (lead & f.mask) == f.pattern; });
    if (form == kForms.end() || bytes.size() < form->length) return std::nullopt;
    char32_t codePoint = lead & static_cast<uint8_t>(~form->mask);
    for (const char byte : bytes.substr(1, form->length - 1)) {
        const auto next = static_cast<uint8_t>(byte);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const bool surrogate = codePoint >= kHighSurrogates && codePoint <= kLastSurrogate;
    if (codePoint < form->smallest || codePoint > kLastCodePoint || surrogate) return std::nullopt;
    return Decoded{codePoint, form->length};
}

void AppendUtf16(std::wstring& text, char32_t codePoint) {
    if (codePoint < kFirstSupplementary) {
        text += static_cast<wchar_t>(codePoint);
        return;
    }
    codePoint -= kFirstSupplementary;
    text += static_cast<wchar_t>(kHighSurrogates + (codePoint >> 10));
    text += static_cast<wchar_t>(kLowSurrogates + (codePoint & 0x3FF));
}

void AppendUtf8(std::string& bytes, char32_t codePoint) {
    const auto put = [&bytes](char32_t value) { bytes += static_cast<char>(value); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < kFirstSupplementary) {
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    } else {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace

std::string ToAnsi(std::wstring_view text) {
    return Narrow(CP_ACP, text);
}

std::string ToUtf8(std::wstring_view text) {
    return Narrow(CP_UTF8, text);
}

std::wstring FromAnsi(std::string_view bytes) {
    return Widen(CP_ACP, bytes);
}

std::wstring FromUtf8(std::string_view bytes) {
    return Widen(CP_UTF8, bytes);
}

std::wstring FromRemoteName(std::string_view bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const auto decoded = DecodeUtf8(bytes);
        if (decoded) {
            AppendUtf16(text, decoded->codePoint);
        } else {
            // Only bytes from 0x80 up can fail to decode, so the escape is always one of U+DC80 to U+DCFF.
            text += static_cast<wchar_t>(kEscapes + static_cast<uint8_t>(bytes.front()));
        }
        bytes.remove_prefix(decoded ? decoded->length : 1);
    }
    return text;
}

std::string ToRemoteName(std::wstring_view text) {
    constexpr char32_t kFirstEscape = kEscapes + 0x80;
    constexpr char32_t kLastEscape = kEscapes + 0xFF;
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        const bool paired = unit >= kHighSurrogates && unit < kLowSurrogates && i + 1 < text.size() &&
                            text[i + 1] >= kLowSurrogates && text[i + 1] <= kLastSurrogate;
        if (paired) {
            unit = kFirstSupplementary + ((unit - kHighSurrogates) << 10) + (text[++i] - kLowSurrogates);
        } else if (unit >= kFirstEscape && unit <= kLastEscape) {
            bytes += static_cast<char>(unit - kEscapes);
            continue;
        } else if (unit >= kHighSurrogates && unit <= kLastSurrogate) {
            unit = kReplacement;
        }
        AppendUtf8(bytes, unit);
    }
    return bytes;
}

}  // namespace kiv
