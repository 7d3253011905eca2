/*
 * Carries out Core Graphics drawing calls on a cairo context. Path, line settings, clip and matrix
 * live in cairo, while the fill colour, stroke colour and alpha live in a stack of states beside
 * it; save and restore move both together. Colours reach cairo only when something is painted,
 * through useFill and useStroke, and gradients bring their own pattern instead. Filling, stroking
 * and clipping use up the current path, so it has to be built again for the next of these calls.
 */
#include "platform/uikit/CGContext.h"

#include <cmath>

#include <cairo.h>

#include "platform/uikit/internal/GraphicsContext.h"

// The stack starts with one entry, because save copies the last entry and restore keeps the bottom
// one.
CGContext::CGContext(cairo_t* cairo) : cairo_(cairo), states_(1) {}

void CGContext::save() {
  cairo_save(cairo_);
  states_.push_back(states_.back());
}

void CGContext::restore() {
  // An unmatched restore does nothing. The check comes before cairo_restore, so the two stacks
  // stay in step and a save made on the cairo context by its owner is not undone.
  if (states_.size() <= 1) return;
  cairo_restore(cairo_);
  states_.pop_back();
}

// The context's alpha multiplies the colour's own: a colour of alpha 0.5 under a context alpha of
// 0.5 paints at 0.25.
void CGContext::useFill() {
  const UIColor& c = state().fill;
  cairo_set_source_rgba(cairo_, c.red(), c.green(), c.blue(), c.alpha() * state().alpha);
}

// May change cairo's line width, so the callers here wrap it in cairo_save and cairo_restore.
// Otherwise a width of zero would be replaced for good and would no longer follow later changes of
// scale.
void CGContext::useStroke() {
  // A zero line width strokes the thinnest line the surface can show, one device pixel.
  if (cairo_get_line_width(cairo_) == 0) {
    // Turns a step of one device pixel into user units. At a scale of 2, (1, 0) becomes (0.5, 0)
    // and the width is 0.5; hypot keeps the length right when the matrix also rotates.
    double dx = 1, dy = 0;
    cairo_device_to_user_distance(cairo_, &dx, &dy);
    cairo_set_line_width(cairo_, std::hypot(dx, dy));
  }
  const UIColor& c = state().stroke;
  cairo_set_source_rgba(cairo_, c.red(), c.green(), c.blue(), c.alpha() * state().alpha);
}

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return std::make_shared<CGColorSpace>(); }

CGGradientRef CGGradientCreateWithColorComponents(const CGColorSpaceRef&, const CGFloat* components,
                                                  const CGFloat* locations, size_t count) {
  auto gradient = std::make_shared<CGGradient>();
  for (size_t i = 0; i < count; ++i) {
    // Stop i starts at index 4 * i, so the array must hold at least 4 * count values.
    const CGFloat* c = components + 4 * i;
    gradient->colors.push_back(UIColor(c[0], c[1], c[2], c[3]));
    // Without locations the stops are spread evenly from 0 to 1: three land at 0, 0.5 and 1. A
    // single stop sits at 0, which also avoids dividing by count - 1 = 0.
    gradient->locations.push_back(locations ? locations[i]
                                            : (count > 1 ? CGFloat(i) / CGFloat(count - 1) : 0));
  }
  return gradient;
}

// The colours set the number of stops, so locations, when given, must have at least as many
// entries.
CGGradientRef CGGradientCreateWithColors(const CGColorSpaceRef&, const std::vector<UIColor>& colors,
                                         const CGFloat* locations) {
  auto gradient = std::make_shared<CGGradient>();
  size_t count = colors.size();
  for (size_t i = 0; i < count; ++i) {
    gradient->colors.push_back(colors[i]);
    gradient->locations.push_back(locations ? locations[i]
                                            : (count > 1 ? CGFloat(i) / CGFloat(count - 1) : 0));
  }
  return gradient;
}

void CGContextSaveGState(CGContextRef c) { c->save(); }
void CGContextRestoreGState(CGContextRef c) { c->restore(); }

void CGContextSetFillColorWithColor(CGContextRef c, const UIColor& color) {
  c->state().fill = color;
}
void CGContextSetStrokeColorWithColor(CGContextRef c, const UIColor& color) {
  c->state().stroke = color;
}
void CGContextSetRGBFillColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  c->state().fill = UIColor(r, g, b, a);
}
void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  c->state().stroke = UIColor(r, g, b, a);
}
void CGContextSetLineWidth(CGContextRef c, CGFloat width) {
  cairo_set_line_width(c->cairo(), width);
}
void CGContextSetLineCap(CGContextRef c, CGLineCap cap) {
  cairo_set_line_cap(c->cairo(), cap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                                 : cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                           : CAIRO_LINE_CAP_BUTT);
}
void CGContextSetLineJoin(CGContextRef c, CGLineJoin join) {
  cairo_set_line_join(c->cairo(), join == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                                  : join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                             : CAIRO_LINE_JOIN_MITER);
}
// Read only at paint time, so it also affects colours that were set before it.
void CGContextSetAlpha(CGContextRef c, CGFloat alpha) { c->state().alpha = alpha; }
void CGContextSetLineDash(CGContextRef c, CGFloat phase, const CGFloat* lengths, size_t count) {
  // Null lengths give a count of zero, which switches dashing off in cairo.
  cairo_set_dash(c->cairo(), lengths, static_cast<int>(lengths ? count : 0), phase);
}

void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty) {
  cairo_translate(c->cairo(), tx, ty);
}
void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy) { cairo_scale(c->cairo(), sx, sy); }
void CGContextRotateCTM(CGContextRef c, CGFloat angle) { cairo_rotate(c->cairo(), angle); }
void CGContextConcatCTM(CGContextRef c, CGAffineTransform t) {
  cairo_matrix_t matrix;
  // Both sides list the fields in the same order, so they pass straight across. Points then go
  // through t first and through the matrix already in force after it.
  cairo_matrix_init(&matrix, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(c->cairo(), &matrix);
}

void CGContextBeginPath(CGContextRef c) { cairo_new_path(c->cairo()); }
void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y) { cairo_move_to(c->cairo(), x, y); }
void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y) {
  if (!cairo_has_current_point(c->cairo())) {
    cairo_move_to(c->cairo(), x, y);
    return;
  }
  cairo_line_to(c->cairo(), x, y);
}
void CGContextAddCurveToPoint(CGContextRef c, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x,
                              CGFloat cp2y, CGFloat x, CGFloat y) {
  cairo_curve_to(c->cairo(), cp1x, cp1y, cp2x, cp2y, x, y);
}
void CGContextAddQuadCurveToPoint(CGContextRef c, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y) {
  double x0 = 0, y0 = 0;
  if (cairo_has_current_point(c->cairo())) cairo_get_current_point(c->cairo(), &x0, &y0);
  // cairo has only cubic curves, so each control point is placed two thirds of the way from an end
  // to the quadratic's control point. From (0, 0) by (30, 30) to (60, 0) they are (20, 20) and
  // (40, 20).
  cairo_curve_to(c->cairo(), x0 + 2.0 / 3 * (cpx - x0), y0 + 2.0 / 3 * (cpy - y0),
                 x + 2.0 / 3 * (cpx - x), y + 2.0 / 3 * (cpy - y), x, y);
}
void CGContextAddArc(CGContextRef c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle,
                     CGFloat endAngle, int clockwise) {
  // From 0 to pi/2 the second branch draws a quarter turn, while the first goes the other way
  // round for three quarters. Either one joins an existing current point to the start of the arc
  // with a line.
  if (clockwise) {
    cairo_arc_negative(c->cairo(), x, y, radius, startAngle, endAngle);
  } else {
    cairo_arc(c->cairo(), x, y, radius, startAngle, endAngle);
  }
}
void CGContextAddRect(CGContextRef c, CGRect r) {
  cairo_rectangle(c->cairo(), r.origin.x, r.origin.y, r.size.width, r.size.height);
}
void CGContextAddEllipseInRect(CGContextRef c, CGRect r) {
  // An empty rectangle adds nothing; scaling by zero below would put the cairo context into an
  // error state.
  if (r.size.width <= 0 || r.size.height <= 0) return;
  cairo_t* cr = c->cairo();
  // The scale that turns a unit circle into the ellipse lasts only while the path is added.
  // cairo_restore leaves the path alone, and a later stroke gets an even line width because the
  // matrix is back by then.
  cairo_save(cr);
  cairo_translate(cr, CGRectGetMidX(r), CGRectGetMidY(r));
  cairo_scale(cr, r.size.width / 2, r.size.height / 2);
  // Begins a separate subpath, so no line runs from the current point to the arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_close_path(cr);
  cairo_restore(cr);
}
void CGContextClosePath(CGContextRef c) { cairo_close_path(c->cairo()); }

void CGContextFillPath(CGContextRef c) {
  c->useFill();
  // Set for each fill because the rule stays in the cairo context, where an even-odd fill or clip
  // may have changed it.
  cairo_set_fill_rule(c->cairo(), CAIRO_FILL_RULE_WINDING);
  cairo_fill(c->cairo());
}
void CGContextEOFillPath(CGContextRef c) {
  c->useFill();
  cairo_set_fill_rule(c->cairo(), CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(c->cairo());
}
void CGContextStrokePath(CGContextRef c) {
  // The path is not part of cairo's saved state: the stroke still uses it up, while the restore
  // brings back the line width and source.
  cairo_save(c->cairo());
  c->useStroke();
  cairo_stroke(c->cairo());
  cairo_restore(c->cairo());
}
void CGContextDrawPath(CGContextRef c, CGPathDrawingMode mode) {
  cairo_t* cr = c->cairo();
  bool evenOdd = mode == kCGPathEOFill || mode == kCGPathEOFillStroke;
  bool fill = mode != kCGPathStroke;
  bool stroke = mode == kCGPathStroke || mode == kCGPathFillStroke || mode == kCGPathEOFillStroke;
  cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  if (fill) {
    c->useFill();
    // When a stroke follows, the fill must keep the path, which cairo_fill would clear. Filling
    // first leaves the whole line width visible on top.
    stroke ? cairo_fill_preserve(cr) : cairo_fill(cr);
  }
  if (stroke) {
    cairo_save(cr);
    c->useStroke();
    cairo_stroke(cr);
    cairo_restore(cr);
  }
}
// The new clip is intersected with the one in force, so it can only shrink; a wider clip comes
// back by restoring a saved state.
void CGContextClip(CGContextRef c) {
  cairo_set_fill_rule(c->cairo(), CAIRO_FILL_RULE_WINDING);
  cairo_clip(c->cairo());
}
void CGContextEOClip(CGContextRef c) {
  cairo_set_fill_rule(c->cairo(), CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(c->cairo());
}
void CGContextClipToRect(CGContextRef c, CGRect r) {
  // Drops any path the caller was building, which would otherwise join the clip. The fill rule
  // needs no setting, as both rules cover a lone rectangle alike.
  cairo_new_path(c->cairo());
  CGContextAddRect(c, r);
  cairo_clip(c->cairo());
}

void CGContextFillRect(CGContextRef c, CGRect r) {
  cairo_new_path(c->cairo());
  CGContextAddRect(c, r);
  CGContextFillPath(c);
}
void CGContextStrokeRect(CGContextRef c, CGRect r) {
  cairo_new_path(c->cairo());
  CGContextAddRect(c, r);
  CGContextStrokePath(c);
}
void CGContextStrokeRectWithWidth(CGContextRef c, CGRect r, CGFloat width) {
  // Keeps the given width to this one call. A width of 0 still draws, as the thin line chosen in
  // useStroke.
  cairo_save(c->cairo());
  cairo_set_line_width(c->cairo(), width);
  CGContextStrokeRect(c, r);
  cairo_restore(c->cairo());
}
void CGContextFillEllipseInRect(CGContextRef c, CGRect r) {
  cairo_new_path(c->cairo());
  CGContextAddEllipseInRect(c, r);
  CGContextFillPath(c);
}
void CGContextStrokeEllipseInRect(CGContextRef c, CGRect r) {
  cairo_new_path(c->cairo());
  CGContextAddEllipseInRect(c, r);
  CGContextStrokePath(c);
}
void CGContextClearRect(CGContextRef c, CGRect r) {
  cairo_t* cr = c->cairo();
  cairo_save(cr);
  // This operator erases whatever the source colour is, so useFill is not needed. It must not
  // outlast the call, or later drawing would erase too; the clip still limits the area.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_new_path(cr);
  CGContextAddRect(c, r);
  cairo_fill(cr);
  cairo_restore(cr);
}

namespace {

// Puts the context's alpha into every stop, since a pattern source bypasses useFill. Locations are
// read by the colours' index, so both lists must be equally long.
void addStops(cairo_pattern_t* pattern, const CGGradient& gradient, CGFloat alpha) {
  for (size_t i = 0; i < gradient.colors.size(); ++i) {
    const UIColor& color = gradient.colors[i];
    cairo_pattern_add_color_stop_rgba(pattern, gradient.locations[i], color.red(), color.green(),
                                      color.blue(), color.alpha() * alpha);
  }
}

// The platform paints a gradient only between its ends unless asked to extend it; cairo's
// padding extends it, so the painted area is cut at the ends that must not extend.
void paintGradient(CGContextRef c, cairo_pattern_t* pattern, CGPoint start, CGPoint end,
                   int options) {
  cairo_t* cr = c->cairo();
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_save(cr);
  CGFloat dx = end.x - start.x, dy = end.y - start.y;
  CGFloat length = std::hypot(dx, dy);
  // With start and end at the same point there is no axis to cut across, and the division by
  // length below would fail.
  if (length > 0) {
    // Half-planes beyond the start and the end, perpendicular to the gradient's axis.
    CGFloat big = 1e5;
    CGFloat ux = dx / length, uy = dy / length;
    // Clips to a large rectangle on one side of the line through `at` across the axis; sign 1
    // keeps the side towards the end, -1 the side towards the start. For a gradient from (0, 0) to
    // (0, 100), the start's rectangle spans x from -1e5 to 1e5 and y from 0 to 1e5.
    auto clipBeyond = [&](CGPoint at, CGFloat sign) {
      CGFloat px = -uy, py = ux;
      CGPoint a{at.x + px * big, at.y + py * big};
      CGPoint b{at.x - px * big, at.y - py * big};
      CGPoint a2{a.x + sign * ux * big, a.y + sign * uy * big};
      CGPoint b2{b.x + sign * ux * big, b.y + sign * uy * big};
      cairo_new_path(cr);
      cairo_move_to(cr, a.x, a.y);
      cairo_line_to(cr, a2.x, a2.y);
      cairo_line_to(cr, b2.x, b2.y);
      cairo_line_to(cr, b.x, b.y);
      cairo_close_path(cr);
      cairo_clip(cr);
    };
    // With neither option set both clips apply and leave only the band between the ends, y from 0
    // to 100 in that case.
    if (!(options & kCGGradientDrawsBeforeStartLocation)) clipBeyond(start, 1);
    if (!(options & kCGGradientDrawsAfterEndLocation)) clipBeyond(end, -1);
  }
  cairo_set_source(cr, pattern);
  // Paints the whole remaining clip, so callers shape a gradient by clipping first.
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

void CGContextDrawLinearGradient(CGContextRef c, const CGGradientRef& gradient, CGPoint start,
                                 CGPoint end, int options) {
  if (!gradient) return;
  cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
  addStops(pattern, *gradient, c->state().alpha);
  paintGradient(c, pattern, start, end, options);
  // cairo holds its own reference while the pattern is a source, so this gives up only the one
  // from its creation.
  cairo_pattern_destroy(pattern);
}

void CGContextDrawRadialGradient(CGContextRef c, const CGGradientRef& gradient,
                                 CGPoint startCenter, CGFloat startRadius, CGPoint endCenter,
                                 CGFloat endRadius, int options) {
  if (!gradient) return;
  cairo_t* cr = c->cairo();
  cairo_pattern_t* pattern = cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius,
                                                         endCenter.x, endCenter.y, endRadius);
  addStops(pattern, *gradient, c->state().alpha);
  // The ends are circles, not lines, so the extend mode limits the painting in place of clip
  // rectangles: NONE leaves everything outside the gradient unpainted, and PAD carries the end
  // colours on.
  cairo_pattern_set_extend(pattern, (options & kCGGradientDrawsAfterEndLocation)
                                        ? CAIRO_EXTEND_PAD
                                        : CAIRO_EXTEND_NONE);
  cairo_save(cr);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(pattern);
}
