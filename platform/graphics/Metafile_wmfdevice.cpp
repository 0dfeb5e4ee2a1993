// libwmf's SVG device, wrapped where it falls short of GDI: it names every colour by the nearest
// of the SVG colour names and fills pattern brushes black, so before each drawing the exact
// colours go out as a comment that FixWmfSvg applies to what follows; and it draws nothing for
// pattern blits, which are drawn here as rectangles.
#include <libwmf/api.h>
#include <libwmf/defs.h>
#include <libwmf/ipa.h>
#include <libwmf/svg.h>

#include <algorithm>
#include <cstdint>

#include "platform/graphics/Metafile_private.h"

namespace graphics_detail {

namespace {

wmfFunctionReference& Own(wmfAPI* api) { return *static_cast<wmfFunctionReference*>(api->user_data); }

wmfRGB Mean(wmfAPI* api, wmfBMP* bmp) {
  // Patterns are small; a large one is sampled on a grid of at most 64 x 64.
  const unsigned stepX = std::max(1u, bmp->width / 64u), stepY = std::max(1u, bmp->height / 64u);
  uint64_t r = 0, g = 0, b = 0, n = 0;
  for (unsigned y = 0; y < bmp->height; y += stepY) {
    for (unsigned x = 0; x < bmp->width; x += stepX) {
      wmfRGB c{};
      wmf_ipa_bmp_color(api, bmp, &c, x, y);
      r += c.r;
      g += c.g;
      b += c.b;
      ++n;
    }
  }
  if (n == 0) return wmf_rgb_black();
  return wmfRGB{static_cast<unsigned char>(r / n), static_cast<unsigned char>(g / n),
                static_cast<unsigned char>(b / n)};
}

// The share of an 8 x 8 hatch cell that its lines cover.
double HatchCover(U16 hatch) { return hatch == HS_CROSS || hatch == HS_DIAGCROSS ? 15.0 / 64 : 1.0 / 8; }

unsigned char Blend(unsigned char a, unsigned char b, double share) {
  return static_cast<unsigned char>(a * share + b * (1 - share) + 0.5);
}

// The colours of the next drawing: the brush's (a pattern's mean colour), the pen's, the text's;
// then the fill's opacity in thousandths. A hatch is its lines' colour over the background
// colour in the share of the cell the lines cover; under a transparent background only the
// lines cover, so it is their colour at that share of opacity.
void Mark(wmfAPI* api, wmfDC* dc) {
  wmfStream* out = WMF_SVG_GetData(api)->out;
  if (out == nullptr || dc == nullptr || dc->brush == nullptr || dc->pen == nullptr) return;
  wmfRGB fill = dc->brush->lbColor;
  double opacity = 1;
  const U16 style = dc->brush->lbStyle;
  if ((style == BS_PATTERN || style == BS_DIBPATTERN || style == BS_DIBPATTERNPT) &&
      dc->brush->bmp.data != nullptr && dc->brush->bmp.width > 0 && dc->brush->bmp.height > 0) {
    fill = Mean(api, &dc->brush->bmp);
  } else if (style == BS_HATCHED) {
    const double cover = HatchCover(dc->brush->lbHatch);
    if (dc->bgmode == OPAQUE) {
      fill = wmfRGB{Blend(fill.r, dc->bgcolor.r, cover), Blend(fill.g, dc->bgcolor.g, cover),
                    Blend(fill.b, dc->bgcolor.b, cover)};
    } else {
      opacity = cover;
    }
  }
  const wmfRGB& pen = dc->pen->lopnColor;
  const wmfRGB& text = dc->textcolor;
  wmf_stream_printf(api, out,
                    const_cast<char*>("<!--%s %02x%02x%02x %02x%02x%02x %02x%02x%02x %u-->\n"),
                    const_cast<char*>(kWmfColorMark), fill.r, fill.g, fill.b, pen.r, pen.g, pen.b, text.r,
                    text.g, text.b, static_cast<unsigned>(opacity * 1000 + 0.5));
}

template <class T>
using DeviceFunction = void (*)(wmfAPI*, T*);

template <class T, DeviceFunction<T> wmfFunctionReference::*Slot>
void Marked(wmfAPI* api, T* drawing) {
  Mark(api, drawing->dc);
  (Own(api).*Slot)(api, drawing);
}

template <class T, DeviceFunction<T> wmfFunctionReference::*Slot>
void Wrap(wmfFunctionReference& device) {
  if (device.*Slot != nullptr) device.*Slot = Marked<T, Slot>;
}

// libwmf gives an arc's ends from the centre of its ellipse, and the SVG device takes them as
// points of the picture (every arc, pie and chord then ends near the picture's top-left corner).
template <DeviceFunction<wmfDrawArc_t> wmfFunctionReference::*Slot>
void ArcMarked(wmfAPI* api, wmfDrawArc_t* drawing) {
  Mark(api, drawing->dc);
  wmfDrawArc_t arc = *drawing;
  const float x = (arc.TL.x + arc.BR.x) / 2, y = (arc.TL.y + arc.BR.y) / 2;
  arc.start.x += x;
  arc.start.y += y;
  arc.end.x += x;
  arc.end.y += y;
  (Own(api).*Slot)(api, &arc);
}

template <DeviceFunction<wmfDrawArc_t> wmfFunctionReference::*Slot>
void WrapArc(wmfFunctionReference& device) {
  if (device.*Slot != nullptr) device.*Slot = ArcMarked<Slot>;
}

// PatBlt and the blits without a source: the pattern, black or white over the rectangle.
void RopDraw(wmfAPI* api, wmfROP_Draw_t* drawing) {
  wmfDC* dc = drawing->dc;
  if (dc == nullptr) return;
  wmfBrush brush{};
  brush.lbStyle = BS_SOLID;
  switch (drawing->ROP) {
    case 0x00F00021:  // PATCOPY
      if (dc->brush == nullptr || dc->brush->lbStyle == BS_NULL) return;
      brush = *dc->brush;
      break;
    case 0x00000042:  // BLACKNESS
      brush.lbColor = wmf_rgb_black();
      break;
    case 0x00FF0062:  // WHITENESS
      brush.lbColor = wmf_rgb_white();
      break;
    default:  // operations that need the pixels below are left out
      return;
  }
  wmfPen pen{};
  pen.lopnStyle = PS_NULL;
  wmfBrush* savedBrush = dc->brush;
  wmfPen* savedPen = dc->pen;
  const U16 savedMode = dc->bgmode;
  dc->brush = &brush;
  dc->pen = &pen;
  dc->bgmode = OPAQUE;
  wmfDrawRectangle_t rectangle{};
  rectangle.dc = dc;
  rectangle.TL = drawing->TL;
  rectangle.BR = drawing->BR;
  Mark(api, dc);
  Own(api).draw_rectangle(api, &rectangle);
  dc->brush = savedBrush;
  dc->pen = savedPen;
  dc->bgmode = savedMode;
}

}  // namespace

void WrapWmfSvgDevice(wmfAPI* api, wmfFunctionReference& own) {
  auto* device = static_cast<wmfFunctionReference*>(api->function_reference);
  own = *device;
  api->user_data = &own;
  Wrap<wmfDrawPixel_t, &wmfFunctionReference::draw_pixel>(*device);
  WrapArc<&wmfFunctionReference::draw_pie>(*device);
  WrapArc<&wmfFunctionReference::draw_chord>(*device);
  WrapArc<&wmfFunctionReference::draw_arc>(*device);
  Wrap<wmfDrawArc_t, &wmfFunctionReference::draw_ellipse>(*device);
  Wrap<wmfDrawLine_t, &wmfFunctionReference::draw_line>(*device);
  Wrap<wmfPolyLine_t, &wmfFunctionReference::poly_line>(*device);
  Wrap<wmfPolyLine_t, &wmfFunctionReference::draw_polygon>(*device);
  Wrap<wmfPolyPoly_t, &wmfFunctionReference::draw_polypolygon>(*device);
  Wrap<wmfDrawRectangle_t, &wmfFunctionReference::draw_rectangle>(*device);
  Wrap<wmfDrawText_t, &wmfFunctionReference::draw_text>(*device);
  Wrap<wmfPolyRectangle_t, &wmfFunctionReference::region_frame>(*device);
  Wrap<wmfPolyRectangle_t, &wmfFunctionReference::region_paint>(*device);
  if (own.draw_rectangle != nullptr) device->rop_draw = RopDraw;
}

}  // namespace graphics_detail
