#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The list of the application's pictures (resources/art/pictures.txt), one a line:
//
//   NAME = SOURCE WIDTHxHEIGHT [OPTION...]
//
// NAME is what the screens ask for (it may hold spaces; a trailing ".png" is left out of the
// file name), SOURCE an SVG file beside the list, WIDTHxHEIGHT the picture's size in points.
// The source keeps its proportions, drawn as large as fits in the middle, unless an option says
// otherwise:
//   #RRGGBB        the source's `currentColor`
//   stretch        the source fills the picture whatever its proportions (grounds, bubbles)
//   drawn WxH      the source drawn at that size in the middle (frames of an animation)
//   turn DEGREES   the source's elements of class "turn" turned by that angle (frames)
//   label TEXT     the rest of the line stands for LABEL in the source's texts
// Blank lines and lines starting with '#' are skipped.
class ArtworkList {
 public:
  struct Size {
    double width = 0;
    double height = 0;
  };
  struct Picture {
    std::string name;    // as the screens ask for it, without a trailing ".png"
    std::string source;  // the SVG file, relative to the list's folder
    Size size;
    std::string colour;  // "#RRGGBB" or empty
    bool stretch = false;
    std::optional<Size> drawn;
    std::optional<double> turn;
    std::optional<std::string> label;
  };

  // The pictures of the list's text; on a line that cannot be read, none, and `error` says
  // which line and why.
  static std::optional<std::vector<Picture>> parse(std::string_view text, std::string* error);
};
