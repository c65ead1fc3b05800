// The HTTP CONNECT handshake, with each of its three ways to log on.
#pragma once

#include <memory>
#include <string_view>

#include "proxy/handshake.h"

namespace kiv {

std::unique_ptr<Handshake> MakeBasicHandshake(Tunnel tunnel);
std::unique_ptr<Handshake> MakeNtlmHandshake(Tunnel tunnel, std::wstring_view workstation);
// NTLM as the current Windows logon. The tunnel's login and password are not used.
std::unique_ptr<Handshake> MakeIntegratedHandshake(Tunnel tunnel);

}  // namespace kiv
