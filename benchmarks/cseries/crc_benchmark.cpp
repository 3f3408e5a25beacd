// CRC-32 throughput over a 1 MB buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cseries/crc.h"
#include "tag_files/tag_crc.h"

// The fixed seed gives both benchmarks, and each run, the same 1,048,576 bytes, so their figures
// can be compared. Each byte is the low 8 bits of one generator output.
static std::vector<uint8_t> megabyte_of_noise(void)
{
	std::mt19937 generator(1106);
	std::vector<uint8_t> buffer(1 << 20);
	for (uint8_t &byte : buffer) byte = uint8_t(generator());
	return buffer;
}

// The core library's CRC, which builds and frees its table on every call.
static void BM_calculate_crc_of_data(benchmark::State &state)
{
	std::vector<uint8_t> buffer = megabyte_of_noise();
	for (auto _ : state) benchmark::DoNotOptimize(calculate_crc_of_data(buffer.data(), int32_t(buffer.size())));
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_calculate_crc_of_data);

static void BM_crc32_checksum_buffer(benchmark::State &state)
{
	std::vector<uint8_t> buffer = megabyte_of_noise();
	for (auto _ : state)
	{
		// Started afresh on each pass, since the checksum call updates it in place. Without that,
		// each pass would carry on from the previous result.
		uint32_t crc;
		crc32_new(&crc);
		benchmark::DoNotOptimize(crc32_checksum_buffer(&crc, buffer.data(), int32_t(buffer.size())));
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}
BENCHMARK(BM_crc32_checksum_buffer);
