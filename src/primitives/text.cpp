#include "primitives/text.h"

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

}  // namespace kiv
