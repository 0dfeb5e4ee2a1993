// Choosing a resampling engine by filter and pixel format, the alpha channel alongside, pixel
// picking in every format and the projections onto 1 bit.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "iesrc/proc/roradirproc_resample_private.h"
#include "platform/rtl/Numbers.h"

namespace {

using namespace resample;

// True for the filters whose values lie from rfTriangle to rfLinear, both included. These are the
// filters sent to ResampleKernel, which looks each one up through ResampleFilterKernel.
bool IsKernelFilter(TResampleFilter filter) { return filter >= rfTriangle && filter <= rfLinear; }

// An ie24RGB copy of a picture that has no engine of its own for the filter (ie8p, or the
// projections of the formats that are not 24-bit).
std::unique_ptr<TIEBitmap> As24(TIEBitmap* source) {
  auto copy = std::make_unique<TIEBitmap>();
  // A failed allocation returns null, and ResampleFiltered then returns without writing the
  // destination.
  if (!copy->Allocate(source->GetWidth(), source->GetHeight(), ie24RGB)) return nullptr;
  const SourceRows src(source);
  DestRows dst(copy.get());
  for (int32_t y = 0; y < source->GetHeight(); ++y) {
    uint8_t* o = dst.Row(y);
    for (int32_t x = 0; x < source->GetWidth(); ++x) {
      // RowPixelAsRGB turns a pixel of any source format into a colour triple, so one loop serves
      // every format. The first three bytes of that triple go into the ie24RGB row.
      const TIEColorTriple t = source->RowPixelAsRGB(src.Row(y), x);
      std::memcpy(o + 3 * static_cast<size_t>(x), &t, 3);
    }
  }
  return copy;
}

// An ie24RGB source with alpha 0 somewhere: a copy in which those pixels are mid grey, so that
// their colour does not bleed into the visible ones. Null when no pixel is transparent.
std::unique_ptr<TIEBitmap> GreyUnderClearAlpha(TIEBitmap* source) {
  TIEBitmap* alpha = source->GetAlphaChannel();
  const int32_t W = source->GetWidth(), H = source->GetHeight();
  // When the alpha channel is smaller than the picture, no copy is made and the caller keeps the
  // original colours.
  if (!alpha || alpha->GetWidth() < W || alpha->GetHeight() < H) return nullptr;
  const SourceRows a(alpha);
  bool any = false;
  // Searches the first W bytes of each alpha row (one byte per pixel) for a zero, and stops at the
  // first row that has one.
  for (int32_t y = 0; y < H && !any; ++y) any = std::memchr(a.Row(y), 0, static_cast<size_t>(W)) != nullptr;
  if (!any) return nullptr;
  auto copy = std::make_unique<TIEBitmap>();
  if (!copy->Allocate(W, H, ie24RGB)) return nullptr;
  const SourceRows src(source);
  DestRows dst(copy.get());
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* o = dst.Row(y);
    // The whole row is copied first, then only the transparent pixels are overwritten with 128,
    // 128, 128.
    std::memcpy(o, src.Row(y), 3 * static_cast<size_t>(W));
    for (int32_t x = 0; x < W; ++x) {
      if (a.Row(y)[x] == 0) std::memset(o + 3 * static_cast<size_t>(x), 128, 3);
    }
  }
  return copy;
}

// Pixels looked at by destination pixel (i, j) of a projection.
struct ProjectionGrid {
  // c0[i] and c1[i] are the first and last source columns, both included, examined for destination
  // column i; g is source rows per destination row. Example W = 10, w = 4: ratio 2.5 gives the
  // ranges 0..0, 0..2, 2..5 and 5..7, and each range shares one column with its neighbour.
  std::vector<int32_t> c0, c1;
  double g;
  ProjectionGrid(int32_t W, int32_t H, int32_t w, int32_t h) : c0(static_cast<size_t>(w)), c1(static_cast<size_t>(w)) {
    const double ratio = static_cast<double>(W) / w;
    g = static_cast<double>(H) / h;
    for (int32_t i = 0; i < w; ++i) {
      c0[static_cast<size_t>(i)] = i == 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(Trunc(ratio * (i - 1)), W - 1));
      c1[static_cast<size_t>(i)] = i == 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(Trunc(ratio * i), W - 1));
    }
  }
  // Rows follow the same rule as columns: row j covers Trunc(g·(j−1)) to Trunc(g·j), both clamped
  // to H − 1, and row 0 covers only source row 0.
  int32_t Row0(int32_t j, int32_t H) const { return j == 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(Trunc(g * (j - 1)), H - 1)); }
  int32_t Row1(int32_t j, int32_t H) const { return j == 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(Trunc(g * j), H - 1)); }
};

// `wins(row, x)` tells whether a source pixel turns the destination pixel over.
template <typename Wins>
void Project(TIEBitmap* source, TIEBitmap* destination, bool brightWins, TIEProgressRec* progress, Wins wins) {
  // The result is always 1-bit; if the destination cannot be set to ie1g, nothing is written.
  if (!EnsureFormat(destination, ie1g)) return;
  const int32_t W = source->GetWidth(), H = source->GetHeight();
  const int32_t w = destination->GetWidth(), h = destination->GetHeight();
  const ProjectionGrid grid(W, H, w, h);
  const SourceRows src(source);
  DestRows dst(destination);
  const size_t rowLen = static_cast<size_t>(destination->GetRowLen());
  const double step = 100.0 / (h + 0.5);
  for (int32_t j = 0; j < h; ++j) {
    uint8_t* o = dst.Row(j);
    // The row starts as the losing colour. When bright wins it is all 0 bits and a hit sets a bit;
    // otherwise it is all 1 bits and a hit clears one.
    std::memset(o, brightWins ? 0 : 0xFF, rowLen);
    const int32_t r0 = grid.Row0(j, H), r1 = grid.Row1(j, H);
    for (int32_t i = 0; i < w; ++i) {
      bool hit = false;
      // A single winning source pixel in the block decides the result, so the search stops at the
      // first one.
      for (int32_t r = r0; r <= r1 && !hit; ++r) {
        for (int32_t x = grid.c0[static_cast<size_t>(i)]; x <= grid.c1[static_cast<size_t>(i)] && !hit; ++x) hit = wins(src.Row(r), x);
      }
      if (hit) SetBit(o, i, brightWins);
    }
    // Bits past the last pixel are 0 whatever the fill.
    if (!brightWins) {
      const size_t used = (static_cast<size_t>(w) + 7) / 8;
      // Keeps only the high w % 8 bits of the last used byte, since pixels are packed from the
      // high bit down. Example w = 10: used = 2, 0xFF00 >> 2 = 0x3FC0, and its low byte 0xC0 keeps
      // pixels 8 and 9.
      if (w % 8) o[used - 1] &= static_cast<uint8_t>(0xFF00 >> (w % 8));
      std::memset(o + used, 0, rowLen - used);
    }
    Report(progress, Trunc(step * j));
  }
}

}  // namespace

void ResampleNearest(TIEBitmap* source, TIEBitmap* destination, TIEProgressRec* progress) {
  // The destination's existing size sets the target size. A null, empty or identical source leaves
  // the destination untouched.
  if (!source || !destination || source == destination || source->IsEmpty()) return;
  const TIEPixelFormat format = source->GetPixelFormat();
  if (format == ieNull || !EnsureFormat(destination, format)) return;
  // Palette indices are copied unchanged, so the palette has to go with them for the colours to
  // match.
  if (format == ie8p) source->CopyPaletteTo(destination);
  const int32_t W = source->GetWidth(), H = source->GetHeight();
  const int32_t w = destination->GetWidth(), h = destination->GetHeight();
  const double rx = static_cast<double>(W) / w, ry = static_cast<double>(H) / h;
  std::vector<int32_t> cols(static_cast<size_t>(w));
  // Each destination column takes the source column its left edge falls in. Example W = 10, w = 4:
  // rx = 2.5 gives columns 0, 2, 5 and 7.
  for (int32_t i = 0; i < w; ++i) cols[static_cast<size_t>(i)] = static_cast<int32_t>(std::min<int64_t>(Trunc(rx * i), W - 1));
  const int32_t bytes = IEBitsPerPixel[format] / 8;
  const SourceRows src(source);
  DestRows dst(destination);
  const size_t rowLen = static_cast<size_t>(destination->GetRowLen());
  ChangedReporter report(progress);
  const double step = 100.0 / (h + 0.5);
  for (int32_t j = 0; j < h; ++j) {
    // Row j reads source row Trunc(ry·j), clamped to the last row in the same way as the columns.
    const uint8_t* s = src.Row(static_cast<int32_t>(std::min<int64_t>(Trunc(ry * j), H - 1)));
    uint8_t* o = dst.Row(j);
    if (format == ie1g) {
      // Writers copy the bits past the last pixel too: they start as 0, not as the old bytes.
      std::memset(o, 0, rowLen);
      for (int32_t i = 0; i < w; ++i) {
        if (GetBit(s, cols[static_cast<size_t>(i)])) SetBit(o, i, true);
      }
    } else {
      for (int32_t i = 0; i < w; ++i) {
        // Whole pixels are copied byte for byte, which covers every format of one byte or more per
        // pixel without knowing its channels.
        std::memcpy(o + static_cast<size_t>(i) * bytes, s + static_cast<size_t>(cols[static_cast<size_t>(i)]) * bytes, static_cast<size_t>(bytes));
      }
    }
    report(Trunc(j * step));
  }
}

void ProjectTo1Bit(TIEBitmap* source, TIEBitmap* destination, bool brightWins, TIEProgressRec* progress) {
  // Only ie24RGB is projected here; ResampleFiltered converts other formats to it first.
  if (!source || !destination || source == destination || source->IsEmpty() || source->GetPixelFormat() != ie24RGB) return;
  Project(source, destination, brightWins, progress, [brightWins](const uint8_t* row, int32_t x) {
    const uint8_t* p = row + 3 * static_cast<size_t>(x);
    // All three channels must pass the test. A channel of exactly 128 never wins in either
    // direction, so a mid-grey pixel leaves the destination at its fill.
    return brightWins ? p[0] > 128 && p[1] > 128 && p[2] > 128 : p[0] < 128 && p[1] < 128 && p[2] < 128;
  });
}

void Project1BitTo1Bit(TIEBitmap* source, TIEBitmap* destination, bool brightWins, TIEProgressRec* /*progress*/) {
  if (!source || !destination || source == destination || source->IsEmpty() || source->GetPixelFormat() != ie1g) return;
  // No progress is reported here. When bright wins, a set bit wins; otherwise a clear bit wins.
  Project(source, destination, brightWins, nullptr,
          [brightWins](const uint8_t* row, int32_t x) { return (GetBit(row, x) != 0) == brightWins; });
}

void Resample1BitFiltered(TIEBitmap* source, TIEBitmap* destination, TResampleFilter filter) {
  // There is no destination check here; each engine below checks the destination itself.
  if (!source || source->IsEmpty() || source->GetPixelFormat() != ie1g) return;
  switch (filter) {
    case rfNone: ResampleNearest(source, destination, nullptr); break;
    case rfFastLinear:
    case rfBilinear:
    // These three filters produce grey ie24RGB output, interpolated from the bits read as 0 and
    // 255.
    case rfBicubic: Resample1BitToGray(source, destination, nullptr); break;
    case rfProjectBW:
    // rfProjectWB selects brightWins, and the result stays ie1g.
    case rfProjectWB: Project1BitTo1Bit(source, destination, filter == rfProjectWB, nullptr); break;
    // Any other filter goes to ResampleKernel. It writes ie24RGB grey for a 1-bit source, or
    // returns without writing when the filter has no kernel.
    default: ResampleKernel(source, destination, filter, nullptr); break;
  }
}

void ResampleGray8Filtered(TIEBitmap* source, TIEBitmap* destination, TResampleFilter filter) {
  if (!source || source->IsEmpty() || source->GetPixelFormat() != ie8g) return;
  if (filter == rfNone) {
    ResampleNearest(source, destination, nullptr);
  } else if (IsKernelFilter(filter)) {
    ResampleKernel(source, destination, filter, nullptr);
  } else {
    // Every filter other than nearest and the kernel ones lands here, including rfBilinear,
    // rfBicubic and the projections. ResampleFiltered sends ie8g sources here for every filter
    // except the two area ones, because its ie8g test comes before its projection test.
    ResampleFastLinearGray8(source, destination, nullptr);
  }
}

void ResampleFiltered(TIEBitmap* source, TIEBitmap* destination, TResampleFilter filter, TIEProgressRec* progress) {
  if (!source || !destination || source == destination || source->IsEmpty()) return;
  TIEPixelFormat format = source->GetPixelFormat();
  if (filter == rfNone) {
    // Nearest keeps the source's own format, palette included, so it is handled before any
    // conversion.
    ResampleNearest(source, destination, progress);
    return;
  }
  if (format == ie1g) {
    Resample1BitFiltered(source, destination, filter);
    return;
  }
  std::unique_ptr<TIEBitmap> converted;
  const bool project = filter == rfProjectBW || filter == rfProjectWB;
  // Palette pictures are always widened to ie24RGB. For projections, every format other than
  // ie24RGB and ie8g is widened too, so an ie8p result never comes out of this path.
  if (format == ie8p || (project && format != ie24RGB && format != ie8g)) {
    converted = As24(source);
    if (!converted) return;
    source = converted.get();
    format = ie24RGB;
  }
  // The order of these tests matters. Bilinear and bicubic take an area engine for 8-bit and
  // 16-bit grey and colour; then ie8g takes its own dispatch, then projections, then kernels, and
  // the fast linear engine handles whatever is left.
  const bool area = filter == rfBilinear || filter == rfBicubic;
  if (area && (format == ie24RGB || format == ie8g)) {
    ResampleInterpolatedArea(source, destination, filter == rfBicubic, progress);
  } else if (area && (format == ieRGB48 || format == ie16g)) {
    ResampleInterpolatedArea16(source, destination, filter == rfBicubic, progress);
  } else if (format == ie8g) {
    ResampleGray8Filtered(source, destination, filter);
  } else if (project) {
    ProjectTo1Bit(source, destination, filter == rfProjectWB, progress);
  } else if (IsKernelFilter(filter)) {
    ResampleKernel(source, destination, filter, progress);
  } else {
    ResampleFastLinear(source, destination, progress);
  }
}

void ResampleBitmap(TIEBitmap* source, TIEBitmap* destination, TResampleFilter filter, TIEProgressRec* progress) {
  // Unlike the other entry points, this one also needs a non-empty destination, whose size sets
  // the size of the result.
  if (!source || !destination || source == destination || source->IsEmpty() || destination->IsEmpty()) return;
  const TIEPixelFormat format = source->GetPixelFormat();
  TIEBitmap* colour = source;
  std::unique_ptr<TIEBitmap> greyed;
  // Only ie24RGB colour is greyed under transparent pixels; the alpha itself is resampled from the
  // unchanged source alpha.
  if (source->HasAlphaChannel() && format == ie24RGB) {
    greyed = GreyUnderClearAlpha(source);
    if (greyed) colour = greyed.get();
  }
  if (filter == rfNone) {
    ResampleNearest(colour, destination, progress);
  } else if (format == ie1g) {
    const bool project = filter == rfProjectBW || filter == rfProjectWB;
    // The destination gets the format its 1-bit engine writes: ie1g for projections, ie24RGB for
    // everything else.
    if (!EnsureFormat(destination, project ? ie1g : ie24RGB)) return;
    Resample1BitFiltered(colour, destination, filter);
  } else {
    ResampleFiltered(colour, destination, filter, progress);
  }
  if (!source->HasAlphaChannel()) return;
  TIEBitmap* alpha = source->GetAlphaChannel();
  TIEBitmap* target = destination->GetAlphaChannel();
  if (!alpha || !target) return;
  // The alpha target must match the resampled colour in size and be 8-bit grey before it is
  // written.
  if (target->GetWidth() != destination->GetWidth() || target->GetHeight() != destination->GetHeight() ||
      target->GetPixelFormat() != ie8g) {
    target->Allocate(destination->GetWidth(), destination->GetHeight(), ie8g);
  }
  // True exactly when the colour went through an area engine. ie8p is listed because
  // ResampleFiltered widens it to ie24RGB first; ie1g is left out because its bilinear and bicubic
  // run through Resample1BitToGray.
  const bool areaColour = (filter == rfBilinear || filter == rfBicubic) &&
                          (format == ie24RGB || format == ie8g || format == ie8p || format == ie16g ||
                           format == ieRGB48);
  if (filter == rfNone) {
    ResampleNearest(alpha, target, nullptr);
  } else if (areaColour) {
    // The colour's engine, so that colour and alpha edges stay together.
    ResampleInterpolatedArea(alpha, target, filter == rfBicubic, nullptr);
  } else {
    // Otherwise kernel filters run the kernel engine on the alpha, and every remaining filter,
    // projections included, runs the fast linear one.
    ResampleGray8Filtered(alpha, target, filter);
  }
  // Copies the source alpha's Full flag onto the resampled alpha.
  target->SetFull(alpha->Full());
}
