// The portable AES block function: bitsliced (four blocks per pass, no
// tables) beside the earlier 32-bit tables, 16 KiB as one record. ECB-style
// batches (the CTR of GCM) and one block at a time (CBC encryption).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "cipher/aes.h"
#include "platform/cpu_features.h"

namespace {

template <int Mode>  // 0 bitsliced batches, 1 bitsliced single blocks, 2 tables
void aesPortable16k(benchmark::State& st) {
    cpu::allowExtensions(false);
    unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    AES a;
    a.setKey(key, 16);
    // back to what the run asked for (PALLORIN_PORTABLE keeps them off)
    cpu::allowExtensions(std::getenv("PALLORIN_PORTABLE") == nullptr);
    std::vector<unsigned char> data(16384, 0x3c);
    for (auto _ : st) {
        if (Mode == 0) a.encryptBlocks(data.data(), data.data(), 1024);
        for (size_t i = 0; Mode != 0 && i < data.size(); i += 16) {
            if (Mode == 1) a.encrypt(data.data() + i, data.data() + i);
            else a.encryptByTables(data.data() + i, data.data() + i);
        }
        benchmark::DoNotOptimize(data.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(data.size()));
}

BENCHMARK(aesPortable16k<0>)->Name("aes128_portable_batches_16k/ours");
BENCHMARK(aesPortable16k<1>)->Name("aes128_portable_single_16k/ours");
BENCHMARK(aesPortable16k<2>)->Name("aes128_tables_16k/ours");

}  // namespace
