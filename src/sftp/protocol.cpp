/*
 * The status number is the index into the texts, so their order must follow codes 0 to 8; anything
 * higher gets the fallback text.
 */
#include "sftp/protocol.h"

#include <array>

namespace kiv {

std::wstring_view StatusText(SftpStatus status) {
    static constexpr std::array kTexts{
        L"OK",          L"End of file",   L"No such file or folder", L"Permission denied",     L"General failure",
        L"Bad message", L"No connection", L"Connection lost",        L"Operation unsupported",
    };
    const auto index = static_cast<size_t>(status);
    return index < kTexts.size() ? kTexts[index] : L"<unknown>";
}

}  // namespace kiv
