// A COM string that also hands out its text as the narrow bytes that the protocols need.
#pragma once

#include <string_view>

#include "automation/bstr.h"
#include "primitives/bytes.h"

namespace kiv {

// It holds passwords, so the string and the narrow copy are wiped whenever it lets go of them. Constructors and
// assignments throw std::bad_alloc; conversions never throw.
class CComBSTR2 : public Bstr {
public:
    CComBSTR2() = default;
    // That many NUL characters; a null string for 0.
    explicit CComBSTR2(int length);
    // A null pointer gives a null string. Narrow text is in the thread's ANSI code page.
    explicit CComBSTR2(const wchar_t* text);
    explicit CComBSTR2(const char* text);
    explicit CComBSTR2(std::wstring_view text) : Bstr(text) {}
    explicit CComBSTR2(Bstr text) : Bstr(std::move(text)) {}
    CComBSTR2(const CComBSTR2& other) : Bstr(other) {}
    CComBSTR2(CComBSTR2&& other) noexcept = default;
    CComBSTR2& operator=(const CComBSTR2& other);
    CComBSTR2& operator=(CComBSTR2&& other) noexcept;
    CComBSTR2& operator=(std::wstring_view text);
    ~CComBSTR2();

    // The result ends with a NUL and lasts until the next conversion or assignment. A failure gives the empty text.
    [[nodiscard]] std::string_view ToAnsiLen() const;
    [[nodiscard]] std::string_view ToUtf8Len() const;
    [[nodiscard]] const char* ToAnsi() const { return ToAnsiLen().data(); }
    [[nodiscard]] const char* ToUtf8() const { return ToUtf8Len().data(); }

    // Leaves a null string when memory runs out.
    void FromUtf8(std::string_view bytes);

private:
    void Replace(Bstr text) noexcept;
    [[nodiscard]] std::string_view Narrow(UINT codePage) const;

    mutable SecretBytes m_narrow;
};

}  // namespace kiv
