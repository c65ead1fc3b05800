#include "primitives/com_bstr2.h"

#include <algorithm>

#include "primitives/code_page.h"

namespace kiv {
namespace {

Bstr Blank(size_t length) {
    Bstr text = Bstr::Adopt(SysAllocStringLen(nullptr, static_cast<UINT>(length)));
    if (!text.Get()) throw std::bad_alloc();
    std::fill_n(text.Get(), length, L'\0');
    return text;
}

Bstr Widen(UINT codePage, std::string_view bytes) {
    const size_t length = WidenInto(codePage, bytes);
    Bstr text = Blank(length);
    if (WidenInto(codePage, bytes, text.Get(), length) != length) throw std::bad_alloc();
    return text;
}

}  // namespace

CComBSTR2::CComBSTR2(int length) : Bstr(length == 0 ? Bstr() : Blank(static_cast<UINT>(length))) {}

CComBSTR2::CComBSTR2(const wchar_t* text) : Bstr(text ? Bstr(text) : Bstr()) {}

CComBSTR2::CComBSTR2(const char* text) : Bstr(text ? Widen(CP_THREAD_ACP, text) : Bstr()) {}

CComBSTR2& CComBSTR2::operator=(const CComBSTR2& other) {
    if (this != &other) Replace(CopyOf(other.Get()));
    m_narrow = SecretBytes();
    return *this;
}

CComBSTR2& CComBSTR2::operator=(CComBSTR2&& other) noexcept {
    Replace(Adopt(other.Detach()));
    m_narrow = SecretBytes();
    return *this;
}

CComBSTR2& CComBSTR2::operator=(std::wstring_view text) {
    *this = CComBSTR2(text);
    return *this;
}

CComBSTR2::~CComBSTR2() {
    Replace({});
}

std::string_view CComBSTR2::ToAnsiLen() const {
    return Narrow(CP_ACP);
}

std::string_view CComBSTR2::ToUtf8Len() const {
    return Narrow(CP_UTF8);
}

void CComBSTR2::FromUtf8(std::string_view bytes) try { Replace(Widen(CP_UTF8, bytes)); } catch (const std::bad_alloc&) {
    Replace({});
}

void CComBSTR2::Replace(Bstr text) noexcept {
    Wipe(Get(), SysStringByteLen(Get()));
    Bstr::operator=(std::move(text));
}

std::string_view CComBSTR2::Narrow(UINT codePage) const try {
    m_narrow = SecretBytes();
    const size_t length = NarrowInto(codePage, View());
    if (length == 0) return "";
    m_narrow.resize(length + 1);
    auto* bytes = reinterpret_cast<char*>(m_narrow.data());
    return {bytes, NarrowInto(codePage, View(), bytes, length)};
} catch (const std::bad_alloc&) {
    return "";
}

}  // namespace kiv
