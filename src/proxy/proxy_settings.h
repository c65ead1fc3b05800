// The proxy properties, as the host has set them.
#pragma once

#include <cstdint>

#include "primitives/com_bstr2.h"

namespace kiv {

// The numbers are those of the type library. A host may store any other number as well.
enum class ProxyType : int32_t {
    None = 0,
    Socks4 = 1,
    Socks5 = 2,
    WebStandard = 3,
    Relay = 4,
    Socks4a = 5,
    WebNtlmAuth = 6,
    WebIntegratedAuth = 8,
};

struct ProxySettings {
    static constexpr int32_t kDefaultProxyPort = 1080;

    CComBSTR2 m_proxyHostname;
    CComBSTR2 m_proxyLogin;
    CComBSTR2 m_proxyPassword;
    ProxyType m_proxyType = ProxyType::None;
    int32_t m_proxyPort = kDefaultProxyPort;
};

}  // namespace kiv
