// The network queue's packet reader: whatever bytes arrive, in whatever
// pieces, every packet it yields lies within the reader's maximum and
// declares at least a header, and a damaged stream is reported, never read
// past.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "networking/network_queues.h"
#include "networking/packet_construction.h"

void write_fuzz_seeds(void)
{
	alignas(net_message_header) uint8_t packet[MAXIMUM_NETWORK_PACKET_SIZE];
	net_message_header *header = reinterpret_cast<net_message_header *>(packet);
	uint8_t data[124] = {};
	int32_t length = build_join_request_packet(header, NETWORK_SERVER_ADDRESS, "Seed", "word", data, sizeof(data));
	// The seed is in wire order: the reader is fed what a peer sends.
	std::vector<uint8_t> seed(packet, packet + length);
	std::swap(seed[0], seed[1]);
	std::swap(seed[2], seed[3]);
	seed.insert(seed.begin(), 200); // the first byte cuts the writes into pieces
	add_fuzz_seed("join_request", seed.data(), seed.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1) return 0;
	int32_t piece = data[0] + 1;
	network_queue queue;
	if (!new_network_queue("fuzz", &queue, 1024)) std::abort();
	alignas(net_message_header) uint8_t packet[512 + 16];
	std::memset(packet + 512, 0xEE, 16);
	size_t at = 1;
	bool corrupt = false;
	while (at < size && !corrupt)
	{
		int32_t count = int32_t(std::min<size_t>(size_t(piece), size - at));
		count = std::min(count, network_queue_free(&queue));
		if (count > 0 && !write_network_queue(data + at, count, &queue)) std::abort();
		at += size_t(count);
		int32_t before = network_queue_used(&queue);
		while (read_network_queue_packet(&queue, packet, 512, true, &corrupt))
		{
			int32_t length = (packet[2] << 8) | packet[3];
			if (length < 8 || length > 512 || network_queue_used(&queue) != before - length) std::abort();
			before -= length;
		}
		if (count == 0 && !corrupt) break;
	}
	for (int i = 512; i < 528; ++i)
		if (packet[i] != 0xEE) std::abort();
	dispose_network_queue(&queue);
	return 0;
}
