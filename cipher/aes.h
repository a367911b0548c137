// AES (FIPS 197): AES-NI where the CPU has it, else bitsliced code without
// tables (cipher/aes_bitsliced.h). The 32-bit lookup tables of the earlier
// portable form stay for the benchmark only (encryptByTables).
//
// A block is four little-endian 32-bit words, word j being column j of the
// state with row 0 in its low byte; round keys are stored the same way.
// The key storage holds the encryption schedule (Nr + 1 round keys) followed
// by the equivalent-inverse decryption schedule (FIPS 197 section 5.3.5); the
// two share the last encryption round key, (2 Nr + 1) round keys in all.
#pragma once
#include <cstdint>

#include "cipher/block_cipher.h"

class AES : public BlockCipher {
public:
    // The argument is not used: the key length given to setKey counts.
    explicit AES(int keyLen = 16);
    // Wipes the round keys and their bit planes.
    ~AES() override;
    AES(const AES&) = delete;
    AES& operator=(const AES&) = delete;
    void decrypt(void* out, const void* in) override;
    void encrypt(void* out, const void* in) override;
    // 16, 24 or 32 bytes; any other length returns false and changes nothing.
    bool setKey(const void* key, unsigned int len) override;
    int blockSize() const override { return 16; }
    // n blocks one after another (ECB), as n calls of encrypt would; out may
    // equal in. Modes that need many independent blocks (GCM's counter
    // blocks) use it to let the blocks overlap.
    void encryptBlocks(unsigned char* out, const unsigned char* in, unsigned n);
    // CBC encryption with the chaining value kept in a register where AES-NI
    // runs the rounds.
    void encryptCBC(void* iv, void* out, const void* in, unsigned long len) override;
    // The generic CBC decryption, with the blocks overlapped where AES-NI
    // runs them (CBC decryption, unlike encryption, has no chain to wait on).
    void decryptCBC(void* iv, void* out, const void* in, unsigned long len) override;

    // The encryption schedule for the AES-NI modes beside this class, with
    // nr its round count; null when the rounds run in software.
    const uint32_t* niSchedule(int& nr) const {
        nr = 2 * rounds + 2;
        return hardware ? encKey : nullptr;
    }

    // One block through the earlier table-driven rounds (secret-indexed
    // reads): kept to measure against, not used by the cipher.
    void encryptByTables(void* out, const void* in);

    // Fills the eight shared tables, which encryptByTables builds on first
    // use; they count as built when Tinv1[0] != 0.
    static void initMixTables();

    static uint32_t T1[256], T2[256], T3[256], T4[256];
    static uint32_t Tinv1[256], Tinv2[256], Tinv3[256], Tinv4[256];
    static const unsigned char SBOX[256];
    static const unsigned char SBOXINV[256];
    static const unsigned char RCON[10];

private:
    short rounds = 0;          // Nr/2 - 1 once keyed: double rounds per block
    uint32_t keys[29 * 4];     // the encryption schedule, and where AES-NI runs the decryption one
    uint32_t* encKey = nullptr;
    uint32_t* decKey = nullptr;  // null without AES-NI
    bool hardware = false;     // AES-NI rounds over the same schedules (x86-64)
    uint64_t planes[15 * 8];   // without AES-NI: the encryption round keys as bit planes
};
