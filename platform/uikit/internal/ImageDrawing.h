#pragma once

#include <memory>

#include "platform/uikit/CGGeometry.h"

typedef struct _cairo cairo_t;
class UIImage;

namespace platform::uikit {

// Draws the image stretched into `rect`, its caps kept at their size; a placeholder draws as a
// grey outline with its name inside (see PlaceholderNames).
void drawImage(cairo_t* cairo, const UIImage& image, CGRect rect, double alpha = 1);

// While one lives, the names of placeholders drawn onto the target `cairo` draws on now are held
// back: when it ends, each name is written only if nothing was drawn over its place meanwhile, so
// that a placeholder behind a label or another view's content shows its outline only. A scope on
// the target of a scope already open joins it. Placeholders drawn where no scope is open write
// their names at once. Main thread only.
class PlaceholderNames {
 public:
  explicit PlaceholderNames(cairo_t* cairo);
  ~PlaceholderNames();
  PlaceholderNames(const PlaceholderNames&) = delete;
  PlaceholderNames& operator=(const PlaceholderNames&) = delete;

  struct Held;

 private:
  cairo_t* cairo_;
  std::unique_ptr<Held> held_;  // null when joined to an outer scope
};

}  // namespace platform::uikit
