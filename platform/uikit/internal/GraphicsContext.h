#pragma once

#include <vector>

#include "platform/uikit/CGContext.h"

typedef struct _cairo cairo_t;

// The drawing context behind CGContextRef: a cairo context plus the fill and stroke colours,
// which cairo keeps as one source. Main thread only.
class CGContext {
 public:
  // Borrows `cairo` for the context's life.
  explicit CGContext(cairo_t* cairo);

  cairo_t* cairo() const { return cairo_; }

  struct State {
    UIColor fill = UIColor::blackColor();
    UIColor stroke = UIColor::blackColor();
    CGFloat alpha = 1;
  };
  State& state() { return states_.back(); }
  void save();
  void restore();
  // Makes the fill (or stroke) colour, times the context alpha, cairo's source.
  void useFill();
  void useStroke();

 private:
  cairo_t* cairo_;
  std::vector<State> states_;
};
