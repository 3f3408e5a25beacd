// Converting a 1,024-byte record: a header of 16- and 32-bit fields and a name,
// then a table of 60 entries, as a typical stored header is laid out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "cseries/byte_swapping.h"

static const bs_data benchmark_header_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _4byte, _4byte, _2byte, _2byte,
	_2byte, _2byte, 32, _4byte, _4byte, // 64-byte header
	_bs_array_start, 60, _2byte, _2byte, _4byte, 4, _4byte, _bs_array_end, // 60 entries of 16 bytes
	_bs_array_end};

static void BM_byte_swap_data_1024_byte_record(benchmark::State &state)
{
	std::vector<uint8_t> record(1024);
	for (size_t index = 0; index < record.size(); ++index) record[index] = uint8_t(index);
	for (auto _ : state)
	{
		byte_swap_data("benchmark header", record.data(), 1024, 1, benchmark_header_bs_data);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * 1024);
}
BENCHMARK(BM_byte_swap_data_1024_byte_record);
