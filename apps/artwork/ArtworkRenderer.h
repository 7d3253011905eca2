#pragma once

#include <memory>
#include <optional>
#include <string>

#include "apps/artwork/ArtworkList.h"

typedef struct _cairo_surface cairo_surface_t;

// Draws the pictures of an ArtworkList from their SVG sources with librsvg, kScale pixels a
// point, and writes or checks their PNG files ("NAME@2x.png").
class ArtworkRenderer {
 public:
  static constexpr int kScale = 2;
  using Surface = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;

  // `artFolder` holds the sources.
  explicit ArtworkRenderer(std::string artFolder);

  // The picture's pixels (an ARGB32 image surface); null when its source cannot be read or
  // drawn, and `error` says why.
  Surface render(const ArtworkList::Picture& picture, std::string* error) const;

  static std::string fileName(const ArtworkList::Picture& picture);

  // Renders the picture into `folder`; false with `error` when it cannot.
  bool write(const ArtworkList::Picture& picture, const std::string& folder,
             std::string* error) const;

  // Why the picture's file in `folder` is not what its source renders to (missing, another size,
  // other pixels beyond a step of rounding); none when it is.
  std::optional<std::string> differs(const ArtworkList::Picture& picture,
                                     const std::string& folder) const;

 private:
  std::string artFolder_;
};
