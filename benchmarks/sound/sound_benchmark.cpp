// Sound throughput: decoding IMA4 packets (bytes of packets per second), one
// pass of the streaming thread over every channel while all eight play, and
// applying the variables of all eight channels as one manager update does. The
// thread's share of a core is the pass's time times ten passes a second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/platform_audio.h"
#include "sample_sounds.h"
#include "sound/sound_windows.h"
#include "sound_utils/adpcm.h"

namespace
{
struct playing_channels
{
	std::vector<int16_t> mono, stereo;
	sampled_sound_header mono_header = {}, stereo_header = {};
	bool ready = false;

	playing_channels()
	{
		if (!open_platform_audio_loopback_device(SOUND_SAMPLE_RATE) || !initialize_platform_sound() ||
			!initialize_platform_sound_for_new_map(false))
			return;
		mono = make_sample_noise(SOUND_SAMPLE_RATE * 60, 5000, 1);
		stereo = make_sample_noise(SOUND_SAMPLE_RATE * 120, 5000, 2);
		for (sampled_sound_header *header : {&mono_header, &stereo_header})
		{
			header->flags = _sound_is_ima_compressed_flag;
			header->bits_per_sample = 16;
			header->sample_rate = _sample_rate_22k;
		}
		mono_header.channels = 1;
		mono_header.sample_count = int32_t(mono.size());
		stereo_header.channels = 2;
		stereo_header.sample_count = int32_t(stereo.size());
		for (int16_t channel = 0; channel < TOTAL_NUMBER_OF_SOUND_CHANNELS; ++channel)
		{
			bool is_stereo = channel == STEREO_BACKGROUND_SOUND_CHANNEL;
			queue_platform_sound(channel, is_stereo ? &stereo_header : &mono_header,
				is_stereo ? stereo.data() : mono.data(), four_cc("bnch"));
		}
		ready = true;
	}

	~playing_channels()
	{
		dispose_platform_sound();
		close_platform_audio_device();
	}
};
}

static void BM_decode_ima4(benchmark::State &state)
{
	std::vector<uint8_t> packets = encode_sample_ima_packets(make_sample_tone(440, 64 * 4096, 12000));
	std::vector<int16_t> samples(NUMBER_OF_IMA_SAMPLES_PER_PACKET);
	for (auto _ : state)
	{
		for (size_t at = 0; at < packets.size(); at += SIZEOF_APPLE_IMA_PACKET_CHUNK)
			decompress_ima_packet(uint16_t(packets[at] << 8 | packets[at + 1]), packets.data() + at + 2, samples.data(),
				NUMBER_OF_IMA_SAMPLES_PER_PACKET);
		benchmark::DoNotOptimize(samples.data());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packets.size()));
}
BENCHMARK(BM_decode_ima4);

// The mixer runs a tenth of a second between passes, so every pass refills
// what has played, as the thread's passes do.
static void BM_streaming_pass_with_every_channel_playing(benchmark::State &state)
{
	playing_channels channels;
	if (!channels.ready)
	{
		state.SkipWithError("no loopback device");
		return;
	}
	std::vector<int16_t> block(2 * SOUND_SAMPLE_RATE / 10);
	for (auto _ : state)
	{
		state.PauseTiming();
		render_platform_audio_loopback(block.data(), SOUND_SAMPLE_RATE / 10);
		state.ResumeTiming();
		service_platform_sound_channels();
	}
}
BENCHMARK(BM_streaming_pass_with_every_channel_playing)->Unit(benchmark::kMicrosecond);

static void BM_apply_variables_to_every_channel(benchmark::State &state)
{
	playing_channels channels;
	if (!channels.ready)
	{
		state.SkipWithError("no loopback device");
		return;
	}
	sound_variables variables = {};
	variables.pitch = variables.effective_pitch = 256;
	int16_t volume = 0;
	for (auto _ : state)
	{
		volume = int16_t((volume + 7) % 257);
		for (int16_t channel = 0; channel < TOTAL_NUMBER_OF_SOUND_CHANNELS; ++channel)
		{
			variables.volume = variables.effective_volume = volume;
			variables.left_volume = volume;
			variables.right_volume = int16_t(256 - volume);
			set_platform_sound_channel_variables(channel, &variables, false);
		}
	}
}
BENCHMARK(BM_apply_variables_to_every_channel)->Unit(benchmark::kMicrosecond);
