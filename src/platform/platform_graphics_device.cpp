/*
 * Draws textured triangles and lines with fixed-function OpenGL into an off-screen RGBA8 frame,
 * and exchanges 16-bit pixels with that frame. Probing or opening makes the EGL context once;
 * opening then builds a frame, and closing drops the frame and its textures but keeps the context.
 * Everything shares one global record and the context current on the thread that first made it, so
 * later calls belong on that same thread. Textures are reached through integer handles, and
 * drawing uses whatever texture, combine, blend and fog state was set last. The gamma ramp touches
 * pixels only as they are read back.
 */
#include "platform/platform_graphics_device.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
struct device_texture
{
	GLuint name;
	int16_t width, height, pixel_type;
};

struct graphics_device_globals_data
{
	EGLDisplay display = EGL_NO_DISPLAY;
	EGLContext context = EGL_NO_CONTEXT;
	EGLSurface surface = EGL_NO_SURFACE;
	// A nonzero framebuffer name is also the test for an open device, so it must return to 0
	// whenever the frame is dropped.
	GLuint framebuffer = 0, color_buffer = 0;
	int16_t width = 0, height = 0;
	// Slot i holds handle i + 1; a deleted slot keeps name 0 until reused.
	std::vector<device_texture> textures;
	int32_t live_textures = 0;
	// One ramp serves red, green and blue; only the high byte of an entry is used.
	uint16_t gamma[256] = {};
	bool gamma_set = false;
	bool linear_filtering = false;
	std::vector<uint8_t> transfer; // RGBA rows of a read or a write
};
graphics_device_globals_data graphics_device_globals;

// A null buffer or a size of 0 or less is skipped, so callers may decline the text; a long reason
// is cut to fit and still terminated.
void copy_reason(char *error, int32_t error_size, const char *reason)
{
	if (error && error_size > 0) std::snprintf(error, size_t(error_size), "%s", reason);
}

// The display: Mesa's surfaceless platform when offered (no window system is
// needed), else the default display.
EGLDisplay open_display(void)
{
	// Extensions asked of no display are those of the EGL client itself. The answer is null where
	// EGL cannot report them, hence the test before the search.
	const char *extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
	EGLDisplay display = EGL_NO_DISPLAY;
	if (extensions && std::strstr(extensions, "EGL_MESA_platform_surfaceless"))
	{
		// The entry point belongs to an extension, so it is looked up at run time; a null result
		// falls through to the default display below.
		auto get_platform_display =
			reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
		if (get_platform_display) display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, nullptr, nullptr);
	}
	if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
	if (display == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
	EGLint major = 0, minor = 0;
	if (!eglInitialize(display, &major, &minor)) return EGL_NO_DISPLAY;
	return display;
}

// A context of the compatibility profile (the fixed-function stage the
// drawing describes), current with no window surface: on a pbuffer of one
// pixel when the display cannot go without a surface.
bool make_context(graphics_device_globals_data &g, char *error, int32_t error_size)
{
	// Each object goes into g as soon as it exists, so after a failure at any step drop_context
	// can find and release what was made.
	g.display = open_display();
	if (g.display == EGL_NO_DISPLAY)
	{
		copy_reason(error, error_size, "no EGL display");
		return false;
	}
	// This must come before the context is created: EGL's initial API is OpenGL ES, which lacks
	// the fixed-function calls used here.
	if (!eglBindAPI(EGL_OPENGL_API))
	{
		copy_reason(error, error_size, "EGL offers no OpenGL");
		return false;
	}
	const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE,
		8, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
	EGLConfig config = nullptr;
	EGLint found = 0;
	if (!eglChooseConfig(g.display, attributes, &config, 1, &found) || found < 1)
	{
		// Colour depth can be given up because drawing goes to a framebuffer object with its own
		// RGBA8 storage, not to a surface of this configuration.
		const EGLint any[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
		if (!eglChooseConfig(g.display, any, &config, 1, &found) || found < 1)
		{
			copy_reason(error, error_size, "no EGL configuration draws with OpenGL");
			return false;
		}
	}
	g.context = eglCreateContext(g.display, config, EGL_NO_CONTEXT, nullptr);
	if (g.context == EGL_NO_CONTEXT)
	{
		copy_reason(error, error_size, "no OpenGL context");
		return false;
	}
	// These are the display's own extensions, unlike the client list read in open_display, and can
	// be asked for only once the display is initialized.
	const char *extensions = eglQueryString(g.display, EGL_EXTENSIONS);
	bool surfaceless = extensions && std::strstr(extensions, "EGL_KHR_surfaceless_context");
	if (!surfaceless)
	{
		const EGLint pbuffer[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
		g.surface = eglCreatePbufferSurface(g.display, config, pbuffer);
		if (g.surface == EGL_NO_SURFACE)
		{
			copy_reason(error, error_size, "no EGL surface");
			return false;
		}
	}
	// In the surfaceless case g.surface is still EGL_NO_SURFACE, which the extension allows
	// together with a real context.
	if (!eglMakeCurrent(g.display, g.surface, g.surface, g.context))
	{
		copy_reason(error, error_size, "the OpenGL context cannot be made current");
		return false;
	}
	return true;
}

// Undoes make_context from any point it reached. The context is released from the thread first,
// because EGL puts off destroying one that is still current.
void drop_context(graphics_device_globals_data &g)
{
	if (g.display == EGL_NO_DISPLAY) return;
	eglMakeCurrent(g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	if (g.surface != EGL_NO_SURFACE) eglDestroySurface(g.display, g.surface);
	if (g.context != EGL_NO_CONTEXT) eglDestroyContext(g.display, g.context);
	eglTerminate(g.display);
	g.display = EGL_NO_DISPLAY;
	g.context = EGL_NO_CONTEXT;
	g.surface = EGL_NO_SURFACE;
}

// Needs a current context. On failure the new names stay in g for the caller to release with
// drop_frame. On success the framebuffer stays bound, so later draws, clears, reads and writes all
// land in it.
bool make_frame(graphics_device_globals_data &g, int16_t width, int16_t height, char *error, int32_t error_size)
{
	glGenFramebuffers(1, &g.framebuffer);
	glGenRenderbuffers(1, &g.color_buffer);
	glBindRenderbuffer(GL_RENDERBUFFER, g.color_buffer);
	glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
	glBindFramebuffer(GL_FRAMEBUFFER, g.framebuffer);
	glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, g.color_buffer);
	if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
	{
		copy_reason(error, error_size, "the off-screen frame cannot be drawn into");
		return false;
	}
	g.width = width;
	g.height = height;
	glViewport(0, 0, width, height);
	// Near 0 and far -1 make depth come out as 2z - 1: a z of 0 gives -1 and a z of 1 gives 1, so
	// vertices with z from 0 to 1 stay inside the clip volume.
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	// Screen pixels, y downward; the frame's row 0 is the top of the screen.
	glOrtho(0.0, width, height, 0.0, 0.0, -1.0);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	// A new frame starts from the same state whatever the last one left.
	glDisable(GL_BLEND);
	glDisable(GL_TEXTURE_2D);
	glDisable(GL_FOG);
	glBindTexture(GL_TEXTURE_2D, 0);
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
	glDisable(GL_DEPTH_TEST);
	glDisable(GL_CULL_FACE);
	glDisable(GL_LIGHTING);
	glDisable(GL_DITHER);
	glShadeModel(GL_SMOOTH);
	glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	// Rows of 16-bit pixels may end on a 2-byte boundary: a row of 3 pixels is 6 bytes, which GL's
	// default alignment of 4 would take for 8.
	glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
	glFogi(GL_FOG_MODE, GL_EXP);
	// Fog distance comes from the glFogCoordf value given with each vertex; otherwise GL would
	// derive it from the vertex position, which is in screen units here.
	glFogi(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE);
	// The blend function is set only here; set_device_blending just switches its use on and off.
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	// New renderbuffer storage has undefined contents, so the frame is cleared to opaque black
	// before anyone can read it.
	glClearColor(0, 0, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	return true;
}

// Needs a current context, but not a complete frame: zero names are skipped. Every texture handle
// dies with the frame, and numbering starts again at 1, so a handle kept from before could name a
// new texture.
void drop_frame(graphics_device_globals_data &g)
{
	for (device_texture &texture : g.textures)
		if (texture.name) glDeleteTextures(1, &texture.name);
	g.textures.clear();
	g.live_textures = 0;
	if (g.framebuffer) glDeleteFramebuffers(1, &g.framebuffer);
	if (g.color_buffer) glDeleteRenderbuffers(1, &g.color_buffer);
	g.framebuffer = g.color_buffer = 0;
	g.width = g.height = 0;
}

// Gives null for 0, negative, out-of-range and deleted handles. The pointer leads into the vector,
// so it must not be kept across new_device_texture, which may move the slots.
device_texture *find_texture(int32_t handle)
{
	graphics_device_globals_data &g = graphics_device_globals;
	if (handle <= 0 || size_t(handle) > g.textures.size()) return nullptr;
	device_texture *texture = &g.textures[size_t(handle) - 1];
	return texture->name ? texture : nullptr;
}

void emit_vertex(const device_vertex &vertex)
{
	// Screen position times w: the ortho projection keeps w, so the divide
	// gives back the pixel and the texture is interpolated with perspective.
	float w = vertex.rhw > 0.0f ? 1.0f / vertex.rhw : 1.0f;
	// Colour, texture coordinate and fog coordinate must precede glVertex4f, which emits the
	// vertex with the values current at that moment. Diffuse is alpha, red, green, blue from the
	// top byte down: 0x80FF4000 is red 255, green 64, blue 0, alpha 128.
	glColor4ub(GLubyte(vertex.diffuse >> 16), GLubyte(vertex.diffuse >> 8), GLubyte(vertex.diffuse),
		GLubyte(vertex.diffuse >> 24));
	glTexCoord2f(vertex.u, vertex.v);
	// With rhw 0.5, w is 2: an x of 100 is sent as 200 and divided back to 100, while the fog sees
	// a distance of 2.
	glFogCoordf(w);
	glVertex4f(vertex.x * w, vertex.y * w, vertex.z * w, w);
}

// Passes a level through when no ramp is set. An entry of 0x8000 gives level 128.
uint8_t ramp_level(uint8_t level)
{
	const graphics_device_globals_data &g = graphics_device_globals;
	if (!g.gamma_set) return level;
	return uint8_t(g.gamma[level] >> 8);
}

// The context is made once and kept for the process: the drivers keep
// state for as long as they are loaded, and dropping the display unloads
// them with that state unreachable.
bool ensure_context(char *error, int32_t error_size)
{
	graphics_device_globals_data &g = graphics_device_globals;
	if (g.context != EGL_NO_CONTEXT) return true;
	if (make_context(g, error, error_size)) return true;
	// Without this, a context that was created but could not be made current would pass the test
	// above on the next call. Clearing it lets that call try again from the start.
	drop_context(g);
	return false;
}
} // namespace

// Leaves the context in place for a later open and does not touch an open frame. The description
// receives the renderer's name on success and the reason on failure.
bool probe_graphics_device(char *description, int32_t description_size)
{
	char reason[MAXIMUM_DEVICE_DESCRIPTION_SIZE] = {};
	if (!ensure_context(reason, sizeof(reason)))
	{
		copy_reason(description, description_size, reason);
		return false;
	}
	const GLubyte *renderer = glGetString(GL_RENDERER);
	copy_reason(description, description_size, renderer ? reinterpret_cast<const char *>(renderer) : "OpenGL");
	return true;
}

// A size out of range leaves an open frame as it was; past that check and the context, the old
// frame and its textures are gone even if the new frame fails. The gamma ramp and filter setting
// carry over.
bool open_graphics_device(int16_t width, int16_t height, char *error, int32_t error_size)
{
	graphics_device_globals_data &g = graphics_device_globals;
	if (width < 1 || height < 1 || width > MAXIMUM_DEVICE_SIDE || height > MAXIMUM_DEVICE_SIDE)
	{
		copy_reason(error, error_size, "the frame size is out of range");
		return false;
	}
	if (!ensure_context(error, error_size)) return false;
	drop_frame(g);
	if (!make_frame(g, width, height, error, error_size))
	{
		// make_frame stores its names before it tests the framebuffer, so without this drop a
		// failed open would still count as open.
		drop_frame(g);
		return false;
	}
	return true;
}

void close_graphics_device(void)
{
	graphics_device_globals_data &g = graphics_device_globals;
	// GL calls need a context, so closing a device that never had one only resets the settings.
	if (g.context != EGL_NO_CONTEXT) drop_frame(g);
	g.gamma_set = false;
	g.linear_filtering = false;
	g.transfer.clear();
	g.transfer.shrink_to_fit();
}

bool graphics_device_is_open(void)
{
	return graphics_device_globals.framebuffer != 0;
}

// Width and height are both 0 while no frame is open.
int16_t get_graphics_device_width(void)
{
	return graphics_device_globals.width;
}

int16_t get_graphics_device_height(void)
{
	return graphics_device_globals.height;
}

// Returns 0 on any failure. The new texture stays bound, so the caller must select again the one
// it wants to draw with.
int32_t new_device_texture(int16_t width, int16_t height, int16_t pixel_type)
{
	graphics_device_globals_data &g = graphics_device_globals;
	if (!graphics_device_is_open()) return 0;
	if (width < 1 || height < 1 || width > MAXIMUM_DEVICE_SIDE || height > MAXIMUM_DEVICE_SIDE) return 0;
	if (pixel_type < _device_pixel_565 || pixel_type > _device_pixel_4444) return 0;
	GLuint name = 0;
	glGenTextures(1, &name);
	if (!name) return 0;
	glBindTexture(GL_TEXTURE_2D, name);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
	// GL's default minifying filter expects mipmaps; with only level 0 present, the texture would
	// be incomplete and not be sampled.
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	GLint internal_format = pixel_type == _device_pixel_565 ? GL_RGB
		: pixel_type == _device_pixel_555                   ? GL_RGB5
		: pixel_type == _device_pixel_1555                  ? GL_RGB5_A1
															: GL_RGBA4;
	// Only storage is reserved; the contents are undefined until load_device_texture fills them.
	glTexImage2D(GL_TEXTURE_2D, 0, internal_format, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
	if (glGetError() != GL_NO_ERROR)
	{
		glDeleteTextures(1, &name);
		return 0;
	}
	device_texture texture = {name, width, height, pixel_type};
	// The first free slot is taken before the list grows: with handles 1, 2 and 3 in use and 2
	// deleted, the next texture gets handle 2, so a deleted handle must not be used again.
	auto free_slot =
		std::find_if(g.textures.begin(), g.textures.end(), [](const device_texture &t) { return !t.name; });
	int32_t handle;
	if (free_slot != g.textures.end())
	{
		*free_slot = texture;
		handle = int32_t(free_slot - g.textures.begin()) + 1;
	}
	else
	{
		g.textures.push_back(texture);
		handle = int32_t(g.textures.size());
	}
	++g.live_textures;
	return handle;
}

// A row must hold the full width and be an even number of bytes. Like creation, a load leaves its
// texture bound.
bool load_device_texture(int32_t handle, const uint16_t *pixels, int32_t bytes_per_row)
{
	device_texture *texture = find_texture(handle);
	if (!texture || !pixels || bytes_per_row < texture->width * 2 || (bytes_per_row & 1)) return false;
	// BGRA with this reversed type puts alpha in the top bit, then red, green and blue downward,
	// so 0xFC00 is opaque red.
	GLenum format = GL_BGRA, type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
	if (texture->pixel_type == _device_pixel_565) format = GL_RGB, type = GL_UNSIGNED_SHORT_5_6_5;
	if (texture->pixel_type == _device_pixel_4444) type = GL_UNSIGNED_SHORT_4_4_4_4_REV;
	// A 555 texture ignores the top bit: the format is opaque.
	if (texture->pixel_type == _device_pixel_555)
	{
		// Opaque 555 pixels read as 1555 with the top bit set, whatever it holds.
		std::vector<uint16_t> opaque(size_t(texture->width) * size_t(texture->height));
		for (int16_t y = 0; y < texture->height; ++y)
		{
			const uint16_t *row = reinterpret_cast<const uint16_t *>(
				reinterpret_cast<const uint8_t *>(pixels) + size_t(y) * size_t(bytes_per_row));
			for (int16_t x = 0; x < texture->width; ++x)
				opaque[size_t(y) * size_t(texture->width) + size_t(x)] = uint16_t(row[x] | 0x8000);
		}
		glBindTexture(GL_TEXTURE_2D, texture->name);
		glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
		glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture->width, texture->height, format, type, opaque.data());
		return glGetError() == GL_NO_ERROR;
	}
	glBindTexture(GL_TEXTURE_2D, texture->name);
	// GL counts the row length in pixels, not bytes: rows of 520 bytes are 260 pixels apart, even
	// if the texture is narrower.
	glPixelStorei(GL_UNPACK_ROW_LENGTH, bytes_per_row / 2);
	glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture->width, texture->height, format, type, pixels);
	// The setting is global to the context, and write_graphics_device_pixels relies on 0, meaning
	// rows packed to the width being drawn.
	glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
	return glGetError() == GL_NO_ERROR;
}

// Unknown handles are ignored. The slot is kept rather than erased, since erasing would shift the
// handles after it; if the texture was bound, GL falls back to texture 0.
void delete_device_texture(int32_t handle)
{
	device_texture *texture = find_texture(handle);
	if (!texture) return;
	glDeleteTextures(1, &texture->name);
	texture->name = 0;
	--graphics_device_globals.live_textures;
}

void select_device_texture(int32_t handle)
{
	device_texture *texture = find_texture(handle);
	if (!texture)
	{
		glBindTexture(GL_TEXTURE_2D, 0);
		return;
	}
	// GL stores the filter in each texture, so one last selected under another setting is brought
	// up to date here.
	glBindTexture(GL_TEXTURE_2D, texture->name);
	GLint filter = graphics_device_globals.linear_filtering ? GL_LINEAR : GL_NEAREST;
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

int32_t get_device_texture_count(void)
{
	return graphics_device_globals.live_textures;
}

// Colour alone needs no texture; texture alone replaces the vertex colour; any other value
// multiplies the two.
void set_device_combine(int16_t combine)
{
	if (combine == _device_combine_color)
	{
		glDisable(GL_TEXTURE_2D);
		return;
	}
	glEnable(GL_TEXTURE_2D);
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, combine == _device_combine_texture ? GL_REPLACE : GL_MODULATE);
}

void set_device_blending(bool on)
{
	if (on)
		glEnable(GL_BLEND);
	else
		glDisable(GL_BLEND);
}

void set_device_filtering(bool linear)
{
	// Every texture follows the current setting: the bound one now, the
	// others as they are selected.
	graphics_device_globals.linear_filtering = linear;
	GLint filter = linear ? GL_LINEAR : GL_NEAREST;
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

// The top byte of the color is ignored. Under GL_EXP the share of the drawn colour that remains is
// exp(-density * w): density 0.01 at w 100 leaves about 37 percent.
void set_device_fog(bool on, uint32_t color, float density)
{
	if (!on)
	{
		glDisable(GL_FOG);
		return;
	}
	const GLfloat rgba[4] = {
		float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f, float(color & 0xFF) / 255.0f, 1.0f};
	glFogfv(GL_FOG_COLOR, rgba);
	glFogf(GL_FOG_DENSITY, density);
	glEnable(GL_FOG);
}

void clear_graphics_device(uint32_t color)
{
	glClearColor(
		float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f, float(color & 0xFF) / 255.0f, 1.0f);
	glClear(GL_COLOR_BUFFER_BIT);
}

// Every triangle shares the first vertex, so 4 vertices make 2 triangles; fewer than 3 draw
// nothing.
void draw_device_triangle_fan(const device_vertex *vertices, int32_t count)
{
	if (!graphics_device_is_open() || !vertices || count < 3) return;
	glBegin(GL_TRIANGLE_FAN);
	for (int32_t i = 0; i < count; ++i) emit_vertex(vertices[i]);
	glEnd();
}

void draw_device_lines(const device_vertex *vertices, int32_t count)
{
	if (!graphics_device_is_open() || !vertices || count < 2) return;
	glBegin(GL_LINES);
	// Vertices are taken in separate pairs, not as a strip, and an odd last one is dropped: 5
	// vertices make 2 lines.
	for (int32_t i = 0; i + 1 < count; i += 2)
	{
		emit_vertex(vertices[i]);
		emit_vertex(vertices[i + 1]);
	}
	glEnd();
}

// The ramp must hold 256 entries and is copied. Null restores plain levels. Pixels in the frame do
// not change; the next read shows the effect.
void set_device_gamma_ramp(const uint16_t *ramp)
{
	graphics_device_globals_data &g = graphics_device_globals;
	g.gamma_set = ramp != nullptr;
	if (ramp) std::memcpy(g.gamma, ramp, sizeof(g.gamma));
}

// The rectangle must lie wholly inside the frame; nothing is clipped. An empty one succeeds
// without touching the pixels.
bool read_graphics_device_pixels(
	int16_t left, int16_t top, int16_t width, int16_t height, uint16_t *pixels, int32_t bytes_per_row, bool as_565)
{
	graphics_device_globals_data &g = graphics_device_globals;
	if (!graphics_device_is_open() || !pixels || width < 0 || height < 0 || left < 0 || top < 0 ||
		int32_t(left) + width > g.width || int32_t(top) + height > g.height || bytes_per_row < width * 2)
		return false;
	if (!width || !height) return true;
	g.transfer.resize(size_t(width) * size_t(height) * 4);
	// GL counts rows from the bottom: in a frame 480 high, 20 rows from top 10 start at GL row
	// 450.
	glReadPixels(left, g.height - top - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, g.transfer.data());
	for (int32_t y = 0; y < height; ++y)
	{
		// GL keeps the bottom row first.
		const uint8_t *source = g.transfer.data() + size_t(height - 1 - y) * size_t(width) * 4;
		uint16_t *row =
			reinterpret_cast<uint16_t *>(reinterpret_cast<uint8_t *>(pixels) + size_t(y) * size_t(bytes_per_row));
		for (int32_t x = 0; x < width; ++x, source += 4)
		{
			uint32_t r = ramp_level(source[0]), gr = ramp_level(source[1]), b = ramp_level(source[2]);
			// Low bits are dropped to fit. Red 255, green 128, blue 0 becomes 0xFC00 as 565 and
			// 0x7E00 as 555, whose top bit stays 0.
			row[x] = as_565 ? uint16_t((r >> 3) << 11 | (gr >> 2) << 5 | b >> 3)
							: uint16_t((r >> 3) << 10 | (gr >> 3) << 5 | b >> 3);
		}
	}
	return true;
}

// Takes the same rectangle rules as the read. The ramp is not undone here, so pixels read under a
// ramp and written back have it applied again on the next read.
bool write_graphics_device_pixels(int16_t left, int16_t top, int16_t width, int16_t height, const uint16_t *pixels,
	int32_t bytes_per_row, bool as_565)
{
	graphics_device_globals_data &g = graphics_device_globals;
	if (!graphics_device_is_open() || !pixels || width < 0 || height < 0 || left < 0 || top < 0 ||
		int32_t(left) + width > g.width || int32_t(top) + height > g.height || bytes_per_row < width * 2)
		return false;
	if (!width || !height) return true;
	g.transfer.resize(size_t(width) * size_t(height) * 4);
	for (int32_t y = 0; y < height; ++y)
	{
		uint8_t *target = g.transfer.data() + size_t(height - 1 - y) * size_t(width) * 4;
		const uint16_t *row = reinterpret_cast<const uint16_t *>(
			reinterpret_cast<const uint8_t *>(pixels) + size_t(y) * size_t(bytes_per_row));
		for (int32_t x = 0; x < width; ++x, target += 4)
		{
			uint32_t p = row[x];
			uint32_t r = as_565 ? (p >> 11) & 31 : (p >> 10) & 31;
			// The top bits of each channel are repeated below it so that full stays full: green 63
			// of 63 gives 252 + 3 = 255, and 32 gives 128 + 2 = 130. Dropping the low bits on a
			// read returns the original value.
			uint32_t gr = as_565 ? ((p >> 5) & 63) << 2 | ((p >> 9) & 3) : ((p >> 5) & 31) << 3 | ((p >> 7) & 7);
			uint32_t b = p & 31;
			target[0] = uint8_t(r << 3 | r >> 2);
			target[1] = uint8_t(gr);
			target[2] = uint8_t(b << 3 | b >> 2);
			target[3] = 255;
		}
	}
	// glDrawPixels passes through texturing, fog and blending like any drawing, so these are
	// switched off to store the pixels as given, then restored for the caller.
	GLboolean texturing = glIsEnabled(GL_TEXTURE_2D), blending = glIsEnabled(GL_BLEND), fog = glIsEnabled(GL_FOG);
	glDisable(GL_TEXTURE_2D);
	glDisable(GL_BLEND);
	glDisable(GL_FOG);
	// Window coordinates bypass the y-down projection. glDrawPixels works upward from here, which
	// is why the loop above stored the bottom row first.
	glWindowPos2i(left, g.height - top - height);
	glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, g.transfer.data());
	if (texturing) glEnable(GL_TEXTURE_2D);
	if (blending) glEnable(GL_BLEND);
	if (fog) glEnable(GL_FOG);
	return glGetError() == GL_NO_ERROR;
}

// Waits until the GL commands issued so far are complete; does nothing without an open frame.
void finish_graphics_device(void)
{
	if (graphics_device_is_open()) glFinish();
}
