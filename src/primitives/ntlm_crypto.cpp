#include "primitives/ntlm_crypto.h"

#include <algorithm>

#include "primitives/block64_ciphers.h"

namespace kiv {

void DesEncryptBlock(const CryptoBinding& binding, DesBlockView key, DesBlockView block,
                     std::span<uint8_t, shape::kDesBlockSize> result) {
    constexpr int kEncrypt = 1;
    shape::DesStorage schedule;
    ScheduleDesKey(*binding, key, schedule);
    shape::DesBlock data;
    std::ranges::copy(block, data);
    binding->DES_ecb_encrypt(&data, &data, schedule.Get(), kEncrypt);
    std::ranges::copy(data, result.begin());
    Wipe(data, sizeof(data));
}

std::optional<SecretBytes> Md4(const CryptoBinding& binding, ByteView data) {
    constexpr size_t kMd4Size = 16;
    shape::Md4Storage context;
    SecretBytes digest(kMd4Size);
    if (binding->MD4_Init(context.Get()) != 1 || binding->MD4_Update(context.Get(), data.data(), data.size()) != 1 ||
        binding->MD4_Final(digest.data(), context.Get()) != 1) {
        return std::nullopt;
    }
    return digest;
}

}  // namespace kiv
