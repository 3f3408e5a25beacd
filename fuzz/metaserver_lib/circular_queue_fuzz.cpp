// The circular byte queue driven by a script of writes, reads and peeks and
// checked against a plain model: every accepted operation moves exactly its
// bytes, every refused one changes nothing, and the count always agrees.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "fuzz_support.h"
#include "metaserver_lib/common/circular_queue.h"

void write_fuzz_seeds(void)
{
	const uint8_t script[] = {7, 0x05, 0x10, 0x83, 0x45, 0x0F, 0x90, 0x81, 0x03};
	add_fuzz_seed("mixed", script, sizeof(script));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1) return 0;
	int32_t queue_size = 1 + data[0] % 64;
	circular_queue *queue = new_circular_queue("fuzz", queue_size);
	if (!queue) std::abort();
	std::deque<uint8_t> model;
	uint8_t next = 0;
	for (size_t i = 1; i < size; ++i)
	{
		// Top two bits: write, read, peek; the rest a count.
		int32_t kind = data[i] >> 6;
		int32_t count = data[i] & 0x3F;
		if (kind == 0 || kind == 3)
		{
			std::vector<uint8_t> bytes(size_t(count) + 1);
			for (int32_t j = 0; j < count; ++j) bytes[size_t(j)] = next++;
			bool fits = int32_t(model.size()) + count <= queue_size - 1;
			if (write_circular_queue(queue, bytes.data(), count) != fits) std::abort();
			if (fits)
				model.insert(model.end(), bytes.begin(), bytes.begin() + count);
			else
				next = uint8_t(next - count);
		}
		else
		{
			bool consume = kind == 1;
			std::vector<uint8_t> out(size_t(count) + 1);
			bool enough = count <= int32_t(model.size());
			if (read_circular_queue(queue, out.data(), count, consume) != enough) std::abort();
			if (enough)
			{
				if (!std::equal(out.begin(), out.begin() + count, model.begin())) std::abort();
				if (consume) model.erase(model.begin(), model.begin() + count);
			}
		}
		if (bytes_in_circular_queue(queue) != int32_t(model.size())) std::abort();
	}
	dispose_circular_queue(queue);
	return 0;
}
