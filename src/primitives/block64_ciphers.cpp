/*
 * Runs CBC for the ciphers with 64-bit blocks. The base class keeps the chaining block and checks
 * lengths, and each derived class supplies a key schedule and the library routine to run. Start
 * sets both chain and schedule, and every Transform leaves the chain ready for the next call, so
 * one stream can be processed in several pieces.
 */
#include "primitives/block64_ciphers.h"

#include <algorithm>

namespace kiv {

void ScheduleDesKey(const CryptoBindingTable& library, ByteView key, shape::DesStorage& schedule) {
    shape::DesBlock block;
    // The key must have at least eight bytes, as first() doesn't check.
    std::ranges::copy(key.first(sizeof(block)), block);
    // Key material has no parity, and NTLM makes a weak key of every short password.
    library.DES_set_key_unchecked(&block, schedule.Get());
    Wipe(block, sizeof(block));
}

Block64Cipher::~Block64Cipher() {
    Wipe(m_chain, sizeof(m_chain));
}

bool Block64Cipher::Start(ByteView key, ByteView vector, Direction /*direction*/) {
    // The vector must not be longer than the eight bytes of m_chain.
    std::ranges::copy(vector, m_chain);
    Schedule(key);
    return true;
}

bool Block64Cipher::Transform(uint8_t* destination, ByteView source, Direction direction) {
    // The routines would round a partial block up and run past the end.
    if (source.size() % sizeof(m_chain) != 0) return false;
    // The cast relies on Direction having the library's values, 1 to encrypt and 0 to decrypt.
    RunCbc({source.data(), destination, static_cast<long>(source.size()), &m_chain, static_cast<int>(direction)});
    return true;
}

void crypto2DES::Schedule(ByteView key) {
    ScheduleDesKey(Library(), key, m_schedule);
}

void crypto2DES::RunCbc(const CbcCall& call) {
    // DES_cbc_encrypt would leave the vector unchanged and break the chain between calls; the ncbc
    // routine updates it.
    Library().DES_ncbc_encrypt(call.source, call.destination, call.length, m_schedule.Get(), call.vector, call.encrypt);
}

// Takes bytes 0 to 7, 8 to 15 and 16 to 23 in turn, so the key must have 24 bytes.
void crypto2DES3::Schedule(ByteView key) {
    for (shape::DesStorage& schedule : m_schedules) {
        ScheduleDesKey(Library(), key, schedule);
        key = key.subspan(shape::kDesBlockSize);
    }
}

void crypto2DES3::RunCbc(const CbcCall& call) {
    // Encrypts with the first schedule, decrypts with the second and encrypts with the third, so
    // their order matters.
    Library().DES_ede3_cbc_encrypt(call.source, call.destination, call.length, m_schedules[0].Get(),
                                   m_schedules[1].Get(), m_schedules[2].Get(), call.vector, call.encrypt);
}

void cryptoBF2::Schedule(ByteView key) {
    Library().BF_set_key(m_schedule.Get(), static_cast<int>(key.size()), key.data());
}

void cryptoBF2::RunCbc(const CbcCall& call) {
    // This routine takes the vector as a plain byte pointer, hence the dereference.
    Library().BF_cbc_encrypt(call.source, call.destination, call.length, m_schedule.Get(), *call.vector, call.encrypt);
}

void cryptoCAST128::Schedule(ByteView key) {
    Library().CAST_set_key(m_schedule.Get(), static_cast<int>(key.size()), key.data());
}

void cryptoCAST128::RunCbc(const CbcCall& call) {
    Library().CAST_cbc_encrypt(call.source, call.destination, call.length, m_schedule.Get(), *call.vector,
                               call.encrypt);
}

}  // namespace kiv
