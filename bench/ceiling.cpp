// The most that any single-threaded client could do here: only the socket, cipher, MAC and file work of a transfer.
// There is no protocol, no flow control and no message loop, and every call into the system moves a large batch.
// Usage: bench_ceiling <port> <send|receive> <file>. The file is a whole number of batches. Prints the seconds.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <winsock2.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "automation/handle.h"
#include "measure.h"

namespace kiv::bench {
namespace {

constexpr int kPacketSize = 32768;
constexpr int kMacSize = 20;
constexpr int kPacketsPerBatch = 64;
constexpr int kPlainBatchSize = kPacketsPerBatch * kPacketSize;
// 64 packets of 32788 bytes make 2098432, which is 1280 more than the plain batch, because a MAC
// follows each packet.
constexpr int kWireBatchSize = kPacketsPerBatch * (kPacketSize + kMacSize);

using UniqueSocket = UniqueHandle<SOCKET, closesocket>;

// aes192-ctr and hmac-sha1, with the MAC over the plain text as in SSH.
class Keys {
public:
    Keys() {
        // Both ends build the same array, so their keys agree. The cipher takes all 24 bytes as
        // its key and the first 16 as its counter block, and the MAC is keyed with the first 20.
        const std::array<uint8_t, 24> key{};
        // Counter mode XORs the data with a key stream, so the encrypting setup serves Open as
        // well as Seal.
        Require(EVP_EncryptInit(m_cipher.get(), EVP_aes_192_ctr(), key.data(), key.data()) == 1, "set up the cipher");
        Require(HMAC_Init_ex(m_mac.get(), key.data(), kMacSize, EVP_sha1(), nullptr) == 1, "set up the MAC");
    }

    // The key stream runs on from one packet to the next, so the receiver must open the packets in
    // exactly the order in which they were sealed.
    void Seal(const uint8_t* plain, uint8_t* wire) {
        Authenticate(plain, wire + kPacketSize);
        EVP_Cipher(m_cipher.get(), wire, plain, kPacketSize);
    }

    void Open(const uint8_t* wire, uint8_t* plain) {
        // The MAC covers the plain text, so decryption has to come before the check.
        EVP_Cipher(m_cipher.get(), plain, wire, kPacketSize);
        std::array<uint8_t, kMacSize> mac{};
        Authenticate(plain, mac.data());
        Require(CRYPTO_memcmp(mac.data(), wire + kPacketSize, kMacSize) == 0, "verify a MAC");
    }

private:
    void Authenticate(const uint8_t* plain, uint8_t* mac) {
        // A null key and digest restart the MAC with the key set in the constructor, which saves
        // setting up the key for each packet.
        HMAC_Init_ex(m_mac.get(), nullptr, 0, nullptr, nullptr);
        HMAC_Update(m_mac.get(), plain, kPacketSize);
        HMAC_Final(m_mac.get(), mac, nullptr);
    }

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> m_cipher{EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free};
    std::unique_ptr<HMAC_CTX, decltype(&HMAC_CTX_free)> m_mac{HMAC_CTX_new(), HMAC_CTX_free};
};

class Transfer {
public:
    explicit Transfer(u_short port) : m_socket(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port)};
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Require(connect(m_socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "connect");
    }

    void Send(const char* path) {
        const UniqueFile file(CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        DWORD size = 0;
        // At the end of the file ReadFile succeeds with a size of 0, and that ends the loop.
        while (ReadFile(file.Get(), m_plain.data(), kPlainBatchSize, &size, nullptr) && size == kPlainBatchSize) {
            for (int i = 0; i < kPacketsPerBatch; ++i) m_keys.Seal(PlainPacket(i), WirePacket(i));
            // A blocking send returns once it has taken the whole batch, so a smaller count is a
            // failure.
            Require(send(m_socket.Get(), Wire(), kWireBatchSize, 0) == kWireBatchSize, "send");
        }
        // Closes only the sending direction. The peer sees the end of the data, and this side can
        // still receive.
        shutdown(m_socket.Get(), SD_SEND);
        // A result of 0 means that the peer has closed its side too, so the measured time includes
        // the peer's work on the last batch.
        Require(recv(m_socket.Get(), Wire(), 1, 0) == 0, "hear that everything arrived");
    }

    void Receive(const char* path) {
        const UniqueFile file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        // The peer waits for this, so that nothing is already buffered when the clock starts.
        send(m_socket.Get(), "!", 1, 0);
        while (ReceiveBatch()) {
            for (int i = 0; i < kPacketsPerBatch; ++i) m_keys.Open(WirePacket(i), PlainPacket(i));
            DWORD size = 0;
            Require(WriteFile(file.Get(), m_plain.data(), kPlainBatchSize, &size, nullptr), "write the file");
        }
    }

private:
    // TCP keeps no message boundaries, so recv may return less than was asked for. The loop asks
    // for the remainder until a whole batch is in the buffer.
    bool ReceiveBatch() {
        for (int size = 0; size < kWireBatchSize;) {
            const int received = recv(m_socket.Get(), Wire() + size, kWireBatchSize - size, 0);
            if (received <= 0) return false;
            size += received;
        }
        return true;
    }

    char* Wire() { return reinterpret_cast<char*>(m_wire.data()); }
    uint8_t* PlainPacket(int index) { return m_plain.data() + index * kPacketSize; }
    // Packet 2 starts at byte 65576 here but at byte 65536 in the plain buffer, since two MACs
    // precede it.
    uint8_t* WirePacket(int index) { return m_wire.data() + index * (kPacketSize + kMacSize); }

    UniqueSocket m_socket;
    Keys m_keys;
    std::vector<uint8_t> m_plain = std::vector<uint8_t>(kPlainBatchSize);
    std::vector<uint8_t> m_wire = std::vector<uint8_t>(kWireBatchSize);
};

}  // namespace
}  // namespace kiv::bench

int main(int count, char** arguments) {
    using namespace kiv::bench;
    // Counting starts at 1 because element 0 is the program's name, so kArgumentCount is 4.
    enum Argument { kPort = 1, kDirection, kFile, kArgumentCount };
    Require(count == kArgumentCount, "understand the arguments");
    WSADATA winsock{};
    // Must come before the Transfer, whose constructor already opens a socket.
    Require(WSAStartup(MAKEWORD(2, 2), &winsock) == 0, "start Windows Sockets");

    Transfer transfer(static_cast<u_short>(std::atoi(arguments[kPort])));
    const auto move = std::string_view(arguments[kDirection]) == "send" ? &Transfer::Send : &Transfer::Receive;
    // The connection, the keys and the buffers are ready by now, so the clock covers the transfer
    // alone.
    std::printf("%f\n", SecondsOf([&] { (transfer.*move)(arguments[kFile]); }));
    return EXIT_SUCCESS;
}
