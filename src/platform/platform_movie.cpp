/*
 * Opens a movie from a path or from memory through FFmpeg and hands out its pictures and sound one
 * piece at a time. Both open functions end in open_movie, which finds the streams, opens the
 * decoders and checks the sizes. Each read call first drains the decoder that got the last packet,
 * then reads on until a packet gives output, and at the end of the file flushes both decoders.
 * Pictures come out as 0xRRGGBB pixels and sound as interleaved 16-bit samples.
 */
#include "platform/platform_movie.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Pictures larger than this are refused before anything is decoded.
constexpr int32_t MAXIMUM_MOVIE_DIMENSION = 4096;
constexpr int32_t MEMORY_READ_BUFFER_SIZE = 4096;
// The only container cutscenes come in.
constexpr const char *MOVIE_FORMAT_NAME = "smk";
// Marks an absent stream, and also serves receive and convert_sound as the return value for no
// output. Real stream indices aren't negative, so it matches no packet.
constexpr int NONE_STREAM = -1;

// A read cursor over the caller's bytes, which are not copied: they must stay valid until the
// movie is closed. The position stays within 0..size.
struct memory_source
{
	const uint8_t *data;
	int64_t size;
	int64_t position;
};
}

// Owns everything it points to except a memory movie's bytes. The I/O context holds the address of
// the memory member, so the struct must not be moved.
struct platform_movie
{
	AVFormatContext *format;
	AVIOContext *io; // memory movies only
	memory_source memory;
	AVCodecContext *video;
	AVCodecContext *audio;
	int video_stream;
	int audio_stream;
	AVPacket *packet;
	AVFrame *frame;
	// The decoder waiting to be drained after the last packet sent to it.
	AVCodecContext *draining;
	bool flushed;
	platform_movie_info info;
};

namespace
{
// Writes the text, followed by FFmpeg's reason when the code isn't 0, cut to fit the buffer. With
// a null or empty buffer it does nothing.
void say(char *error, int32_t error_size, const char *text, int code = 0)
{
	if (!error || error_size <= 0) return;
	if (code == 0)
	{
		std::snprintf(error, size_t(error_size), "%s", text);
		return;
	}
	char reason[AV_ERROR_MAX_STRING_SIZE] = "";
	av_strerror(code, reason, sizeof(reason));
	std::snprintf(error, size_t(error_size), "%s (%s)", text, reason);
}

int read_memory(void *opaque, uint8_t *buffer, int size)
{
	memory_source *source = static_cast<memory_source *>(opaque);
	int64_t left = source->size - source->position;
	if (left <= 0) return AVERROR_EOF;
	int count = int(std::min<int64_t>(left, size));
	std::memcpy(buffer, source->data + source->position, size_t(count));
	source->position += count;
	return count;
}

int64_t seek_memory(void *opaque, int64_t offset, int whence)
{
	memory_source *source = static_cast<memory_source *>(opaque);
	int64_t base = 0;
	switch (whence & ~AVSEEK_FORCE)
	{
	case AVSEEK_SIZE: return source->size;
	case SEEK_SET: base = 0; break;
	case SEEK_CUR: base = source->position; break;
	case SEEK_END: base = source->size; break;
	default: return -1;
	}
	int64_t position = base + offset;
	// Standing exactly at the end is allowed; the next read then reports the end of the data.
	if (position < 0 || position > source->size) return -1;
	source->position = position;
	return position;
}

AVCodecContext *open_decoder(const AVStream *stream, char *error, int32_t error_size)
{
	const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
	if (!codec)
	{
		say(error, error_size, "the movie's coding has no decoder");
		return nullptr;
	}
	AVCodecContext *context = avcodec_alloc_context3(codec);
	if (!context) return nullptr;
	int result = avcodec_parameters_to_context(context, stream->codecpar);
	if (result >= 0) result = avcodec_open2(context, codec, nullptr);
	if (result < 0)
	{
		say(error, error_size, "the movie's decoder refused it", result);
		// Sets context to null, so the return below gives null after a failure.
		avcodec_free_context(&context);
	}
	return context;
}

bool describe_movie(platform_movie *movie, char *error, int32_t error_size)
{
	const AVStream *stream = movie->format->streams[movie->video_stream];
	const AVCodecParameters *parameters = stream->codecpar;
	if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > MAXIMUM_MOVIE_DIMENSION ||
		parameters->height > MAXIMUM_MOVIE_DIMENSION)
	{
		say(error, error_size, "the movie's picture size is out of range");
		return false;
	}
	platform_movie_info &info = movie->info;
	info.width = parameters->width;
	info.height = parameters->height;
	// The container gives the picture count as the stream's duration.
	int64_t frames = stream->nb_frames > 0 ? stream->nb_frames : stream->duration;
	info.frame_count = int32_t(std::clamp<int64_t>(frames, 0, INT32_MAX));
	// One tick of the stream's time base is one picture.
	AVRational base = stream->time_base;
	// A time base of 1/15 gives 66667 microseconds. An unusable one gives 0, which the clamp lifts
	// to 1000, so the result lies between a millisecond and ten seconds.
	int64_t duration = base.den > 0 && base.num > 0 ? av_rescale(1000000, base.num, base.den) : 0;
	info.frame_duration = int32_t(std::clamp<int64_t>(duration, 1000, 10000000));
	if (movie->audio)
	{
		info.sample_rate = movie->audio->sample_rate;
		info.channels = int16_t(movie->audio->ch_layout.nb_channels);
		if (info.sample_rate <= 0 || info.sample_rate > 192000 || info.channels < 1 || info.channels > 2)
		{
			// Sound we cannot play is left out; the pictures still show.
			avcodec_free_context(&movie->audio);
			movie->audio_stream = NONE_STREAM;
			info.sample_rate = 0;
			info.channels = 0;
		}
	}
	return true;
}

// Takes over the movie: any failure closes it, so callers must not touch it once null comes back.
platform_movie *open_movie(platform_movie *movie, const char *path, char *error, int32_t error_size)
{
	// The decoders' own messages go nowhere: a failure comes back as our error text.
	av_log_set_level(AV_LOG_QUIET);
	const AVInputFormat *input = av_find_input_format(MOVIE_FORMAT_NAME);
	AVDictionary *options = nullptr;
	// Only a local file (or our own memory reader) is ever opened.
	av_dict_set(&options, "protocol_whitelist", "file", 0);
	int result = avformat_open_input(&movie->format, path, input, &options);
	av_dict_free(&options);
	if (result < 0)
	{
		say(error, error_size, "the movie can't be opened", result);
		// avformat_open_input has already freed the context and set movie->format to null, so
		// closing the movie doesn't free it twice.
		close_platform_movie(movie);
		return nullptr;
	}
	result = avformat_find_stream_info(movie->format, nullptr);
	if (result >= 0)
	{
		movie->video_stream = av_find_best_stream(movie->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
		movie->audio_stream = av_find_best_stream(movie->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
	}
	if (result < 0 || movie->video_stream < 0)
	{
		say(error, error_size, "the movie has no pictures", result);
		close_platform_movie(movie);
		return nullptr;
	}
	movie->video = open_decoder(movie->format->streams[movie->video_stream], error, error_size);
	if (movie->audio_stream >= 0)
	{
		// A sound decoder that fails only leaves the movie silent, so its message goes to a
		// scratch buffer and not to the caller.
		char ignored[64];
		movie->audio = open_decoder(movie->format->streams[movie->audio_stream], ignored, int32_t(sizeof(ignored)));
		if (!movie->audio) movie->audio_stream = NONE_STREAM;
	}
	movie->packet = av_packet_alloc();
	movie->frame = av_frame_alloc();
	// describe_movie has to run after the sound decoder is opened, because it reads that decoder's
	// rate and channels and may drop it.
	if (!movie->video || !movie->packet || !movie->frame || !describe_movie(movie, error, error_size))
	{
		if (!movie->video) say(error, error_size, "the movie's pictures can't be decoded");
		close_platform_movie(movie);
		return nullptr;
	}
	return movie;
}

platform_movie *new_movie(void)
{
	platform_movie *movie = new platform_movie{};
	movie->video_stream = NONE_STREAM;
	movie->audio_stream = NONE_STREAM;
	return movie;
}

int16_t convert_picture(platform_movie *movie, platform_movie_output *output, char *error, int32_t error_size)
{
	const AVFrame *frame = movie->frame;
	// Only 8-bit pictures with a palette are taken: data[0] holds the indices and data[1] the
	// colours. The size check keeps every picture at the size given in the info.
	if (frame->format != AV_PIX_FMT_PAL8 || frame->width != movie->info.width || frame->height != movie->info.height ||
		!frame->data[0] || !frame->data[1])
	{
		say(error, error_size, "a picture of the movie is not of its size or kind");
		return _platform_movie_failed;
	}
	const uint32_t *palette = reinterpret_cast<const uint32_t *>(frame->data[1]);
	output->pixels.resize(size_t(frame->width) * size_t(frame->height));
	for (int y = 0; y < frame->height; ++y)
	{
		const uint8_t *row = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
		uint32_t *out = output->pixels.data() + size_t(y) * size_t(frame->width);
		// The mask drops the palette's alpha byte, so 0xFF102030 becomes 0x102030.
		for (int x = 0; x < frame->width; ++x) out[x] = palette[row[x]] & 0xFFFFFF;
	}
	output->samples.clear();
	AVRational base = movie->format->streams[movie->video_stream]->time_base;
	// The time is in microseconds: a pts of 30 at 1/15 gives 2000000. A picture without a time
	// gets 0.
	output->time = frame->pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(frame->pts, base, AVRational{1, 1000000});
	return _platform_movie_picture;
}

int16_t sample_at(const AVFrame *frame, int channel, int index, bool planar)
{
	int channels = frame->ch_layout.nb_channels;
	// Planar sound has one plane per channel. Interleaved sound shares one plane, where index 3 of
	// channel 1 in stereo is item 3 * 2 + 1 = 7.
	const uint8_t *plane = planar ? frame->extended_data[channel] : frame->extended_data[0];
	int at = planar ? index : index * channels + channel;
	// Folds each planar format onto its packed twin, so one case serves both layouts.
	switch (av_get_packed_sample_fmt(AVSampleFormat(frame->format)))
	{
	// Unsigned bytes are centred on 128: 128 becomes 0, 0 becomes -32768 and 255 becomes 32512.
	case AV_SAMPLE_FMT_U8: return int16_t((int(plane[at]) - 128) << 8);
	case AV_SAMPLE_FMT_S16:
	{
		int16_t value;
		std::memcpy(&value, plane + size_t(at) * 2, 2);
		return value;
	}
	case AV_SAMPLE_FMT_S32:
	{
		int32_t value;
		std::memcpy(&value, plane + size_t(at) * 4, 4);
		return int16_t(value >> 16);
	}
	case AV_SAMPLE_FMT_FLT:
	{
		float value;
		std::memcpy(&value, plane + size_t(at) * 4, 4);
		// Clamped first, since converting a float too large for the integer type is undefined; 0.5
		// becomes 16383.
		return int16_t(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
	}
	default: return 0;
	}
}

int16_t convert_sound(platform_movie *movie, platform_movie_output *output)
{
	const AVFrame *frame = movie->frame;
	int channels = frame->ch_layout.nb_channels;
	if (channels != movie->info.channels || frame->nb_samples <= 0) return NONE_STREAM;
	bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
	output->samples.resize(size_t(frame->nb_samples) * size_t(channels));
	for (int i = 0; i < frame->nb_samples; ++i)
		for (int c = 0; c < channels; ++c)
			output->samples[size_t(i) * size_t(channels) + size_t(c)] = sample_at(frame, c, i, planar);
	output->pixels.clear();
	output->time = 0;
	return _platform_movie_sound;
}

// The decoder's next output: a picture or sound, or NONE when it needs more.
int16_t receive(
	platform_movie *movie, AVCodecContext *decoder, platform_movie_output *output, char *error, int32_t error_size)
{
	int result = avcodec_receive_frame(decoder, movie->frame);
	// Both codes mean there is nothing to hand out: the decoder wants another packet, or it has
	// been flushed and is empty.
	if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return NONE_STREAM;
	if (result < 0)
	{
		say(error, error_size, "the movie's data is damaged", result);
		return _platform_movie_failed;
	}
	int16_t kind =
		decoder == movie->video ? convert_picture(movie, output, error, error_size) : convert_sound(movie, output);
	av_frame_unref(movie->frame);
	return kind;
}
}

platform_movie *open_platform_movie(const char *path, char *error, int32_t error_size)
{
	if (!path || !*path)
	{
		say(error, error_size, "no movie named");
		return nullptr;
	}
	// Named as a file outright: a colon in the path never reads as a protocol.
	std::string url = std::string("file:") + path;
	return open_movie(new_movie(), url.c_str(), error, error_size);
}

platform_movie *open_platform_movie_in_memory(const uint8_t *data, int64_t size, char *error, int32_t error_size)
{
	platform_movie *movie = new_movie();
	movie->memory = {data, std::max<int64_t>(size, 0), 0};
	uint8_t *buffer = static_cast<uint8_t *>(av_malloc(MEMORY_READ_BUFFER_SIZE));
	movie->format = avformat_alloc_context();
	if (buffer)
		movie->io =
			avio_alloc_context(buffer, MEMORY_READ_BUFFER_SIZE, 0, &movie->memory, read_memory, nullptr, seek_memory);
	if (!movie->io || !movie->format)
	{
		// Without an I/O context nothing else owns the buffer, so it is freed here; otherwise
		// close_platform_movie frees it.
		if (!movie->io) av_free(buffer);
		say(error, error_size, "out of memory for the movie");
		close_platform_movie(movie);
		return nullptr;
	}
	movie->format->pb = movie->io;
	// Keeps avformat_close_input from closing our I/O context, which close_platform_movie frees
	// itself.
	movie->format->flags |= AVFMT_FLAG_CUSTOM_IO;
	return open_movie(movie, "", error, error_size);
}

// Also used on half-opened movies, as each FFmpeg free call here accepts a pointer that is already
// null. The format is closed before the I/O context it reads through.
void close_platform_movie(platform_movie *movie)
{
	if (!movie) return;
	avcodec_free_context(&movie->video);
	avcodec_free_context(&movie->audio);
	av_packet_free(&movie->packet);
	av_frame_free(&movie->frame);
	avformat_close_input(&movie->format);
	if (movie->io)
	{
		// Freed through the context, since FFmpeg may have replaced the buffer it was given.
		av_freep(&movie->io->buffer);
		avio_context_free(&movie->io);
	}
	delete movie;
}

platform_movie_info get_platform_movie_info(const platform_movie *movie)
{
	return movie ? movie->info : platform_movie_info{};
}

int16_t read_platform_movie(platform_movie *movie, platform_movie_output *output, char *error, int32_t error_size)
{
	if (!movie) return _platform_movie_end;
	for (;;)
	{
		// One packet can yield several frames, so the same decoder is asked again on each call
		// until it has no more; only then is the next packet read.
		if (movie->draining)
		{
			int16_t kind = receive(movie, movie->draining, output, error, error_size);
			if (kind != NONE_STREAM) return kind;
			movie->draining = nullptr;
		}
		int result = av_read_frame(movie->format, movie->packet);
		AVCodecContext *decoder = nullptr;
		if (result < 0)
		{
			if (result != AVERROR_EOF)
			{
				say(error, error_size, "the movie's data is damaged", result);
				return _platform_movie_failed;
			}
			// The end of the file: what the decoders still hold comes out first.
			if (!movie->flushed)
			{
				movie->flushed = true;
				// A null packet tells a decoder to give out what it still holds; the flag keeps it
				// from being sent twice.
				for (AVCodecContext *each : {movie->video, movie->audio})
					if (each) avcodec_send_packet(each, nullptr);
			}
			// Pictures come before sound here. Later calls return to this point until both
			// decoders are empty, and then report the end.
			for (AVCodecContext *each : {movie->video, movie->audio})
			{
				int16_t kind = each ? receive(movie, each, output, error, error_size) : NONE_STREAM;
				if (kind != NONE_STREAM) return kind;
			}
			return _platform_movie_end;
		}
		if (movie->packet->stream_index == movie->video_stream) decoder = movie->video;
		if (movie->packet->stream_index == movie->audio_stream) decoder = movie->audio;
		if (decoder)
		{
			result = avcodec_send_packet(decoder, movie->packet);
			// The decoder keeps its own reference or copy of the data, so ours is released
			// whatever the result.
			av_packet_unref(movie->packet);
			if (result < 0 && result != AVERROR(EAGAIN))
			{
				say(error, error_size, "the movie's data is damaged", result);
				return _platform_movie_failed;
			}
			movie->draining = decoder;
		}
		else
		{
			av_packet_unref(movie->packet);
		}
	}
}
