#pragma once

#include <cstdint>

namespace tessaromedia {

// A picture handed to the display: I420 bytes of `width` x `height` (Y, then U and V of
// ((width + 1) / 2) x ((height + 1) / 2)).
struct ogl_display_picture {
  const uint8_t* data;
  int32_t size;  // bytes
  int32_t width;
  int32_t height;
};

// The display record of a GL view: the latest picture of each of its two slots (slot 0 is the
// one streams fill) behind a picture lock, and the GL resources that draw it (three luminance
// textures per slot, one YUV-to-RGB program). Pictures are set from any thread; the GL functions
// run on the view's thread with its context current.
struct opengles_display;

// A new record (zoom 1, no pictures), or null when it cannot be made.
opengles_display* ogl_display_new();
// Frees the pictures and the record (GL resources must be gone already).
void ogl_display_free(opengles_display* gldisp);
// Fresh, empty picture slots for a view of `width` x `height` points; makes the textures and
// the program when there are none yet.
void ogl_display_init(opengles_display* gldisp, int32_t width, int32_t height);
// Frees the pictures and, when asked, the textures and the program.
void ogl_display_uninit(opengles_display* gldisp, bool freeGlResources);
// Copies `picture` into the slot (by its own I420 size; a picture shorter than its size is
// refused) for the next draw. Any thread.
void ogl_display_set_yuv(opengles_display* gldisp, const ogl_display_picture& picture,
                         int32_t slot);
// Whether a picture was set into `slot` since its last draw (the next draw uploads it). Any thread.
bool ogl_display_has_new_picture(opengles_display* gldisp, int32_t slot);
// Draws slot 0 over the whole view, cleared first, turned by `orientation` degrees.
void ogl_display_render(opengles_display* gldisp, int32_t orientation);
// Draws `slot` fitted into the part (x, y: centre; width, height) of the view, as fractions of
// it, keeping the picture's aspect ratio.
void ogl_display_render_type(opengles_display* gldisp, int32_t slot, bool clear,
                             int32_t orientation, float x, float y, float width, float height);

// For tests: what the last render and upload computed.
struct ogl_display_state {
  float quad[8];           // corners (L, B), (R, B), (L, T), (R, T)
  float texture[8];        // texture coordinates in drawing order
  int32_t allocatedWidth;  // of slot 0's textures
  int32_t allocatedHeight;
  float uvx;
  float uvy;
  float rotation;  // radians
  float projection[16];
};
ogl_display_state ogl_display_state_for_test(const opengles_display* gldisp);

}  // namespace tessaromedia
