/*
 * Plays a movie over the whole screen by pulling decoded sound blocks and pictures from an open
 * platform movie in one loop. Sound goes into a queue that feeds an audio voice, while a picture
 * waits for its own time on the machine tick clock before it is scaled and copied to the screen.
 * That wait is also where the sound queue is topped up and where a press ends the movie. The entry
 * points narrow a map's slot to a name, the name to a path and the path to an open movie, giving
 * up with false on the way.
 */
#include "cutscenes/cutscenes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "cseries/assertions.h"
#include "cseries/files.h"
#include "cseries/system_utilities.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/services/shell_services.h"
#include "platform/platform_audio.h"
#include "platform/platform_files.h"
#include "platform/platform_input.h"
#include "platform/platform_movie.h"
#include "platform/platform_screen.h"
#include "platform/platform_time.h"
#include "sound/sound_manager.h"

namespace
{
constexpr int32_t MAXIMUM_MOVIE_VOLUME = 256;
// Sound decoded ahead of what the output has room for is kept up to this
// many samples, then dropped from the front (an output that does not play).
constexpr size_t MAXIMUM_PENDING_MOVIE_SAMPLES = 22050 * 4;

// A plain file name: no folder, drive or way up out of "cutscenes".
bool movie_name_is_plain(const char *name)
{
	// Null and empty are tested before strlen reads the name, and a name must be shorter than the
	// limit so that its terminator fits too.
	if (!name || !*name || std::strlen(name) >= CUTSCENE_MOVIE_NAME_LENGTH) return false;
	if (std::strpbrk(name, "\\/:")) return false;
	return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// The movie's real path among the game's cutscenes; false when it is not there.
bool find_cutscene_movie(const char *name, std::string *path)
{
	if (!movie_name_is_plain(name)) return false;
	char found[MAXIMUM_FILE_PATH_SIZE];
	if (find_game_file_named(found, _game_file_cutscenes, name) != _game_file_found) return false;
	return platform_resolve_path(found, path) == 0;
}

// Keys and clicks waiting from before the movie are not meant for it.
void drop_pending_presses(void)
{
	platform_take_input_event_procedure take = get_platform_input_hook();
	if (!take) return;
	int32_t key;
	// The count of 256 bounds the draining of one kind, so a hook that goes on reporting presses
	// cannot hold up the movie.
	for (int16_t kind : {_input_event_left_button_down, _input_event_right_button_down, _input_event_key_down,
			 _input_event_system_key_down})
		for (int n = 0; n < 256 && take(kind, &key); ++n)
		{
		}
}

// The window system's events are taken here (taking them pumps the window):
// a press that went to the window instead would never be seen.
bool movie_skipped(void)
{
	platform_take_input_event_procedure take = get_platform_input_hook();
	if (!take)
	{
		pump_platform_window_messages();
		return false;
	}
	int32_t key;
	// The first press found ends the test, so one call takes at most one event and leaves the
	// others waiting.
	return take(_input_event_key_down, &key) || take(_input_event_left_button_down, &key) ||
		take(_input_event_right_button_down, &key) || take(_input_event_system_key_down, &key);
}

uint32_t screen_pixel(uint32_t rgb, int16_t encoding)
{
	// For example 0xFF8040 becomes 31, 32 and 8 in 565, packed as 0xFC08; in 555 green keeps five
	// bits, 16, and the result is 0x7E08.
	uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
	switch (encoding)
	{
	case _bitmap_encoding_555: return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
	case _bitmap_encoding_565: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
	default: return 0xFF000000u | rgb;
	}
}

// The picture scaled (nearest pixel, keeping its shape) to fit the screen
// and centred on it.
void draw_movie_picture(const std::vector<uint32_t> &pixels, int32_t width, int32_t height)
{
	rectangle2d screen;
	get_screen_window_bounds(&screen);
	bitmap_definition *bitmap = lock_screen_for_drawing(&screen);
	if (!bitmap) return;
	int16_t encoding = bitmap->encoding;
	int32_t depth = encoding == _bitmap_encoding_555 || encoding == _bitmap_encoding_565 ? 2 : 4;
	// Another encoding is not drawn, but control still reaches the unlock below, which has to
	// match the lock.
	if (encoding == _bitmap_encoding_32bit || depth == 2)
	{
		int32_t screen_width = bitmap->width, screen_height = bitmap->height;
		// Scale = screen_width / width unless the height is the tighter fit.
		int64_t numerator = screen_width, denominator = width;
		// The two ratios are compared by cross-multiplying, without fractions. A 320x200 movie on
		// a 640x480 screen gives 480*320 = 153600 against 640*200 = 128000, so the width decides:
		// the picture is shown at 640x400 with 40 rows free above it.
		if (int64_t(screen_height) * width < int64_t(screen_width) * height)
		{
			numerator = screen_height;
			denominator = height;
		}
		int32_t shown_width = int32_t(width * numerator / denominator);
		int32_t shown_height = int32_t(height * numerator / denominator);
		int32_t left = (screen_width - shown_width) / 2, top = (screen_height - shown_height) / 2;
		for (int32_t y = 0; y < shown_height; ++y)
		{
			// Maps a shown row back to a source row. Because the shown height was rounded down,
			// the result stays below the movie's height; the same holds for columns.
			const uint32_t *source = pixels.data() + size_t(y * denominator / numerator) * size_t(width);
			uint8_t *row = bitmap_row_address(bitmap, top + y) + size_t(left) * size_t(depth);
			for (int32_t x = 0; x < shown_width; ++x)
			{
				uint32_t value = screen_pixel(source[x * denominator / numerator], encoding);
				if (depth == 2)
				{
					uint16_t half = uint16_t(value);
					std::memcpy(row + size_t(x) * 2, &half, 2);
				}
				else
				{
					std::memcpy(row + size_t(x) * 4, &value, 4);
				}
			}
		}
	}
	unlock_screen_for_drawing(bitmap);
	update_screen_window(nullptr, nullptr, &screen, &screen);
}

// The sound side of one playing movie; a voice of NONE means it plays silently. Both counts are of
// single samples over all channels, and added_samples is not reduced when blocks are dropped, so
// it still measures how long the sound lasts.
struct movie_sound
{
	int32_t voice = NONE;
	int32_t sample_rate = 0;
	int16_t channels = 0;
	std::deque<std::vector<int16_t>> pending;
	size_t pending_samples = 0;
	size_t added_samples = 0;
};

void feed_movie_sound(movie_sound *sound)
{
	if (sound->voice == NONE) return;
	// Played blocks are released first, since they count against the voice's limit tested by the
	// loop.
	release_played_platform_audio_blocks(sound->voice);
	while (!sound->pending.empty() &&
		platform_audio_voice_queued_blocks(sound->voice) < MAXIMUM_PLATFORM_AUDIO_VOICE_BUFFERS)
	{
		const std::vector<int16_t> &block = sound->pending.front();
		// The voice takes frames, hence the division by the channels. A refused block stays at the
		// front and is offered again on the next call.
		if (!queue_platform_audio_voice_block(
				sound->voice, block.data(), int32_t(block.size()) / sound->channels, sound->sample_rate))
			break;
		sound->pending_samples -= block.size();
		sound->pending.pop_front();
	}
	// An output that ran dry restarts with what is queued.
	if (platform_audio_voice_queued_blocks(sound->voice) > 0 && !platform_audio_voice_is_playing(sound->voice))
		play_platform_audio_voice(sound->voice);
}

void add_movie_sound(movie_sound *sound, std::vector<int16_t> &&samples)
{
	if (sound->voice == NONE || samples.empty()) return;
	sound->pending_samples += samples.size();
	sound->added_samples += samples.size();
	sound->pending.push_back(std::move(samples));
	// Whole blocks go, oldest first, until the rest fits; 88200 samples are two seconds of stereo
	// at 22050. A single block above the limit is dropped as well, which leaves the queue empty.
	while (sound->pending_samples > MAXIMUM_PENDING_MOVIE_SAMPLES)
	{
		sound->pending_samples -= sound->pending.front().size();
		sound->pending.pop_front();
	}
	feed_movie_sound(sound);
}

// When, from the movie's start, its sound ends.
int64_t sound_end_microseconds(const movie_sound *sound)
{
	if (sound->voice == NONE) return 0;
	// 88200 samples in stereo at 22050 give 88200 * 1000000 / 44100 = 2000000, two seconds.
	return int64_t(sound->added_samples) * 1000000 / (int64_t(sound->sample_rate) * sound->channels);
}

// Waits until the picture's time, feeding the sound; false when skipped.
bool wait_for_picture_time(uint32_t start, int64_t time, movie_sound *sound)
{
	for (;;)
	{
		if (movie_skipped()) return false;
		feed_movie_sound(sound);
		int64_t elapsed = int64_t(machine_tick_count() - start) * 1000;
		if (elapsed >= time) return true;
		// With 12000 microseconds left this asks for 13 ms and is cut to 5, so presses and sound
		// are served often during a long wait; with 300 left it sleeps 1 ms rather than 0.
		platform_sleep_milliseconds(uint32_t(std::min<int64_t>((time - elapsed) / 1000 + 1, 5)));
	}
}
}

bool play_map_cutscene(tag map, int16_t which_cutscene)
{
	vassert(which_cutscene >= 0 && which_cutscene < NUMBER_OF_CUTSCENE_MOVIE_TAGS,
		"which_cutscene>=0 && which_cutscene<NUMBER_OF_CUTSCENE_MOVIE_TAGS");
	mesh_header header;
	if (!read_mesh_header(map, &header)) return false;
	const char *name = header.cutscene_movie_names[which_cutscene];
	if (!name[0]) return false;
	bool first_movie = which_cutscene == 0 || !header.cutscene_movie_names[which_cutscene - 1][0];
	return play_cutscene_movie(name, first_movie, get_cutscene_movie_volume());
}

bool play_cutscene_movie(const char *name, bool first_movie, int16_t volume)
{
	std::string path;
	if (!find_cutscene_movie(name, &path))
	{
		// A name that is not plain, which includes a null one, is never passed to the format.
		log_message(nullptr, 0, "No cutscene movie %s", movie_name_is_plain(name) ? name : "(bad name)");
		return false;
	}
	char error[256] = "";
	platform_movie *movie = open_platform_movie(path.c_str(), error, int32_t(sizeof(error)));
	bool played = false;
	if (movie)
	{
		// The result is not looked at: a skipped movie still counts as played.
		play_cutscene_movie_frames(movie, first_movie, volume);
		close_platform_movie(movie);
		played = true;
	}
	else
	{
		log_message(nullptr, 0, "Failed to play movie %s, %s", name, error);
	}
	rgb_color black = {0, 0, 0, 0};
	clear_screen_to_color(&black);
	return played;
}

bool play_cutscene_movie_frames(platform_movie *movie, bool, int16_t volume)
{
	platform_movie_info info = get_platform_movie_info(movie);
	movie_sound sound;
	if (info.sample_rate > 0 && platform_audio_device_is_open())
	{
		sound.voice = new_platform_audio_voice(info.channels == 2);
		sound.sample_rate = info.sample_rate;
		sound.channels = info.channels;
		if (sound.voice != NONE)
			set_platform_audio_voice_gain(
				sound.voice, float(std::clamp<int32_t>(volume, 0, MAXIMUM_MOVIE_VOLUME)) / MAXIMUM_MOVIE_VOLUME);
	}
	drop_pending_presses();
	rgb_color black = {0, 0, 0, 0};
	clear_screen_to_color(&black);
	platform_movie_output output;
	char error[256] = "";
	// Taken after the presses are drained and the screen is cleared, so that this work does not
	// make the first pictures late.
	uint32_t start = machine_tick_count();
	bool finished = true;
	for (;;)
	{
		int16_t kind = read_platform_movie(movie, &output, error, int32_t(sizeof(error)));
		if (kind == _platform_movie_sound)
		{
			add_movie_sound(&sound, std::move(output.samples));
			continue;
		}
		// The end and a failure both leave finished true, so a movie that breaks off still holds
		// its last picture and plays out the sound it has.
		if (kind != _platform_movie_picture)
		{
			if (kind == _platform_movie_failed) log_message(nullptr, 0, "Movie stopped, %s", error);
			break;
		}
		if (!wait_for_picture_time(start, output.time, &sound))
		{
			finished = false;
			break;
		}
		draw_movie_picture(output.pixels, info.width, info.height);
	}
	// The last picture stays for its time while the sound plays out; an
	// output that does not play is not waited for past the sound's end.
	if (finished)
	{
		int64_t now = int64_t(machine_tick_count() - start) * 1000;
		int64_t end = std::max<int64_t>(now + info.frame_duration, sound_end_microseconds(&sound));
		finished = wait_for_picture_time(start, end, &sound);
	}
	// Reached after a skip as well as after the end, so the voice does not outlive this call.
	if (sound.voice != NONE)
	{
		stop_platform_audio_voice(sound.voice);
		delete_platform_audio_voice(sound.voice);
	}
	return finished;
}

bool cutscene_movie_exists(const char *name)
{
	std::string path;
	return find_cutscene_movie(name, &path);
}

int16_t get_cutscene_movie_volume(void)
{
	return int16_t(std::clamp<int32_t>(get_sound_preferences()->volume, 0, MAXIMUM_MOVIE_VOLUME));
}

void clear_screen_to_color(const rgb_color *color)
{
	rectangle2d screen;
	get_screen_rectangle(&screen);
	// Moved to the origin.
	screen = {0, 0, int16_t(screen.bottom - screen.top), int16_t(screen.right - screen.left)};
	if (bitmap_definition *bitmap = lock_screen_for_drawing(&screen))
	{
		fill_rectangle(bitmap, color, &screen, nullptr, 0, nullptr);
		unlock_screen_for_drawing(bitmap);
	}
	update_screen_window(nullptr, nullptr, &screen, &screen);
}
