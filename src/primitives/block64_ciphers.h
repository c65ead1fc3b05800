// The CBC ciphers with 64-bit blocks, through the library's low-level routines.
#pragma once

#include <array>

#include "primitives/cipher.h"

namespace kiv {

class Block64Cipher : public cryptoSSH2 {
public:
    using cryptoSSH2::cryptoSSH2;
    ~Block64Cipher() override;

protected:
    // The arguments that the library's CBC routines have in common. They update the vector.
    struct CbcCall {
        const uint8_t* source;
        uint8_t* destination;
        long length;
        shape::DesBlock* vector;
        int encrypt;
    };

private:
    [[nodiscard]] bool Start(ByteView key, ByteView vector, Direction direction) final;
    [[nodiscard]] bool Transform(uint8_t* destination, ByteView source, Direction direction) final;

    virtual void Schedule(ByteView key) = 0;
    virtual void RunCbc(const CbcCall& call) = 0;

    shape::DesBlock m_chain{};
};

class crypto2DES final : public Block64Cipher {
public:
    using Block64Cipher::Block64Cipher;

private:
    void Schedule(ByteView key) override;
    void RunCbc(const CbcCall& call) override;

    shape::DesStorage m_schedule;
};

class crypto2DES3 final : public Block64Cipher {
public:
    using Block64Cipher::Block64Cipher;

private:
    void Schedule(ByteView key) override;
    void RunCbc(const CbcCall& call) override;

    std::array<shape::DesStorage, 3> m_schedules;
};

class cryptoBF2 final : public Block64Cipher {
public:
    using Block64Cipher::Block64Cipher;

private:
    void Schedule(ByteView key) override;
    void RunCbc(const CbcCall& call) override;

    shape::BlowfishStorage m_schedule;
};

class cryptoCAST128 final : public Block64Cipher {
public:
    using Block64Cipher::Block64Cipher;

private:
    void Schedule(ByteView key) override;
    void RunCbc(const CbcCall& call) override;

    shape::CastStorage m_schedule;
};

// Makes the schedule from the first eight bytes of the key.
void ScheduleDesKey(const CryptoBindingTable& library, ByteView key, shape::DesStorage& schedule);

}  // namespace kiv
