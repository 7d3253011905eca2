/*
 * Renders a picture by loading its SVG, adjusting it through text replacement and a small
 * stylesheet, and drawing it through a cairo matrix that centres and scales it. write and differs
 * both go through render, so a kept file is compared with exactly the drawing that would be
 * written now. Failures come back as a null surface, false or a reason, with the text of a librsvg
 * error passed on.
 */
#include "apps/artwork/ArtworkRenderer.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Most a channel may differ by: PNG keeps colours unpremultiplied, a surface premultiplied.
constexpr int kChannelSlack = 2;

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lets a label hold '&', '<' or '>' without breaking the SVG it is put into.
std::string xmlEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '&') {
      escaped += "&amp;";
    } else if (c == '<') {
      escaped += "&lt;";
    } else if (c == '>') {
      escaped += "&gt;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text. A label that is itself "LABEL" would otherwise be
  // found again and again without end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Takes over the error and frees it, so the caller's pointer must not be used afterwards; render
// returns right after each call.
std::string takeError(GError* error) {
  std::string message = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

struct HandleUnref {
  void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};

// Rounds to the nearest pixel, so a side of 30.5 points gives 61 pixels and one of 30.3 gives 61
// as well (60.6).
int pixels(double points) {
  return static_cast<int>(std::lround(points * ArtworkRenderer::kScale));
}

}  // namespace

ArtworkRenderer::ArtworkRenderer(std::string artFolder) : artFolder_(std::move(artFolder)) {}

std::string ArtworkRenderer::fileName(const ArtworkList::Picture& picture) {
  return picture.name + "@" + std::to_string(kScale) + "x.png";
}

ArtworkRenderer::Surface ArtworkRenderer::render(const ArtworkList::Picture& picture,
                                                 std::string* error) const {
  Surface none(nullptr, cairo_surface_destroy);
  std::optional<std::string> svg = readFile(artFolder_ + "/" + picture.source);
  if (!svg) {
    *error = "cannot read " + picture.source;
    return none;
  }
  // The brackets limit the replacement to elements whose whole text is LABEL; the word inside a
  // longer text or an attribute stays.
  if (picture.label) replaceAll(*svg, ">LABEL<", ">" + xmlEscaped(*picture.label) + "<");

  GError* failure = nullptr;
  std::unique_ptr<RsvgHandle, HandleUnref> handle(rsvg_handle_new_from_data(
      reinterpret_cast<const guint8*>(svg->data()), svg->size(), &failure));
  if (!handle) {
    *error = picture.source + ": " + takeError(failure);
    return none;
  }
  std::string css;
  // The source's `currentColor` takes its value from the CSS color property, so setting that on
  // the root reaches the shapes that inherit it.
  if (!picture.colour.empty()) css += "svg { color: " + picture.colour + "; }\n";
  if (picture.turn) {
    css += ".turn { transform: rotate(" + std::to_string(*picture.turn) + "deg); }\n";
  }
  if (!css.empty() &&
      !rsvg_handle_set_stylesheet(handle.get(), reinterpret_cast<const guint8*>(css.data()),
                                  css.size(), &failure)) {
    *error = picture.source + ": " + takeError(failure);
    return none;
  }
  // The scale factors below divide by these sizes, so a source without a positive size in pixels
  // is turned down here.
  double sourceWidth = 0, sourceHeight = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &sourceWidth, &sourceHeight) ||
      sourceWidth <= 0 || sourceHeight <= 0) {
    *error = picture.source + ": no width and height";
    return none;
  }

  // The size the source is drawn at: given, the whole picture, or the largest of its proportions.
  const ArtworkList::Size size = picture.size;
  ArtworkList::Size drawn = size;
  if (picture.drawn) {
    drawn = *picture.drawn;
  } else if (!picture.stretch) {
    // The tighter side decides: a 10x10 source in a 20x10 picture gives min(2, 1) = 1 and is drawn
    // 10x10.
    double fit = std::min(size.width / sourceWidth, size.height / sourceHeight);
    drawn = {sourceWidth * fit, sourceHeight * fit};
  }

  Surface surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels(size.width), pixels(size.height)),
      cairo_surface_destroy);
  cairo_t* cr = cairo_create(surface.get());
  // Cairo applies the last of these calls to the source's coordinates first: source to drawn size,
  // then the shift to the middle in points, then points to pixels. In the 20x10 example the shift
  // is 5 points, so the drawing starts at pixel 10.
  cairo_scale(cr, kScale, kScale);
  cairo_translate(cr, (size.width - drawn.width) / 2, (size.height - drawn.height) / 2);
  cairo_scale(cr, drawn.width / sourceWidth, drawn.height / sourceHeight);
  // The viewport keeps the source's own size and leaves all scaling to the matrix. With the
  // stretched size here instead, librsvg would by default keep the proportions of a source that
  // has a viewBox.
  RsvgRectangle viewport{0, 0, sourceWidth, sourceHeight};
  bool drew = rsvg_handle_render_document(handle.get(), cr, &viewport, &failure);
  cairo_destroy(cr);
  if (!drew) {
    *error = picture.source + ": " + takeError(failure);
    return none;
  }
  // Pending drawing must reach the memory before differs reads the pixels directly.
  cairo_surface_flush(surface.get());
  return surface;
}

bool ArtworkRenderer::write(const ArtworkList::Picture& picture, const std::string& folder,
                            std::string* error) const {
  Surface surface = render(picture, error);
  if (!surface) return false;
  const std::string path = folder + "/" + fileName(picture);
  // Cairo creates the file but not its folder, which has to exist.
  if (cairo_surface_write_to_png(surface.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

std::optional<std::string> ArtworkRenderer::differs(const ArtworkList::Picture& picture,
                                                    const std::string& folder) const {
  const std::string path = folder + "/" + fileName(picture);
  if (!std::filesystem::exists(path)) return "no file " + fileName(picture);
  std::string error;
  Surface expected = render(picture, &error);
  if (!expected) return error;
  Surface kept(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
  // Cairo returns a surface object even when loading fails, so the status tells, not a null check.
  if (cairo_surface_status(kept.get()) != CAIRO_STATUS_SUCCESS) return "cannot read " + path;
  const int width = cairo_image_surface_get_width(expected.get());
  const int height = cairo_image_surface_get_height(expected.get());
  if (cairo_image_surface_get_width(kept.get()) != width ||
      cairo_image_surface_get_height(kept.get()) != height) {
    return "another size than its source's";
  }
  // Cairo loads a PNG without alpha as RGB24, whose top byte is unused; it is filled with FF below
  // so that it compares as opaque.
  const bool opaque = cairo_image_surface_get_format(kept.get()) == CAIRO_FORMAT_RGB24;
  const unsigned char* wanted = cairo_image_surface_get_data(expected.get());
  const unsigned char* found = cairo_image_surface_get_data(kept.get());
  const int wantedStride = cairo_image_surface_get_stride(expected.get());
  const int foundStride = cairo_image_surface_get_stride(kept.get());
  for (int y = 0; y < height; ++y) {
    // Strides count bytes, so the row's offset is added before the cast to 32-bit pixels.
    const auto* a =
        reinterpret_cast<const uint32_t*>(wanted + static_cast<ptrdiff_t>(y) * wantedStride);
    const auto* b =
        reinterpret_cast<const uint32_t*>(found + static_cast<ptrdiff_t>(y) * foundStride);
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = opaque ? (b[x] | 0xFF000000u) : b[x];
      // Compares the four 8-bit channels one by one, alpha included. Green 04 against 00 differs
      // by 4 and is reported, while a difference of 2 passes.
      for (int shift = 0; shift < 32; shift += 8) {
        const int difference =
            static_cast<int>((a[x] >> shift) & 0xFF) - static_cast<int>((pixel >> shift) & 0xFF);
        if (std::abs(difference) > kChannelSlack) {
          return "other pixels than its source's, first at " + std::to_string(x) + "," +
                 std::to_string(y);
        }
      }
    }
  }
  return std::nullopt;
}
