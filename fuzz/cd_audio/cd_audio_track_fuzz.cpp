// CD track files: whatever the bytes, the reader gives 16-bit PCM of one or
// two channels whose samples come from inside the file, or refuses it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cd_audio/cd_audio.h"
#include "fuzz_support.h"
#include "sample_sounds.h"

void write_fuzz_seeds(void)
{
	std::vector<uint8_t> mono = write_wave_file_data(1, 22050, make_sample_tone(440, 64, 9000));
	std::vector<uint8_t> stereo = write_wave_file_data(2, 44100, make_sample_noise(64, 9000, 3));
	add_fuzz_seed("mono", mono.data(), mono.size());
	add_fuzz_seed("stereo", stereo.data(), stereo.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	cd_audio_track track;
	char error[128];
	if (!parse_cd_audio_track(data, int64_t(size), &track, error, int32_t(sizeof(error)))) return 0;
	if ((track.channels != 1 && track.channels != 2) || track.samples.size() % size_t(track.channels) != 0 ||
		track.samples.size() * 2 > size)
		std::abort();
	return 0;
}
