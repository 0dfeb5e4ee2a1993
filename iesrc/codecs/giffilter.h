#pragma once
// The GIF codec: one frame of a GIF stream into a TIEBitmap (with an optional transparency
// mask), and a bitmap written as a single-frame GIF89a. Reader in giffilter.cpp, writer in
// giffilter_write.cpp; the pixels go through the LZW coder of the parameter set (else the
// unit-wide one).
#include <cstdint>
#include <memory>

#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/roradirio_params.h"

// Reads frame GIF_ImageIndex. `frameCount` receives the number of image blocks before the
// trailer; an index past the last frame reads nothing and does not abort. With `ignoreAlpha` no
// mask is made; a mask in which every pixel is opaque is freed. With `preview` only the
// parameters are filled. Colour frames arrive as ie8p (with NativePixelFormat) or ie24RGB, a
// black-then-white two-colour frame as ie1g. Failures set the abort flag.
void ReadGIFStream(TStream* stream, TIEBitmap* bitmap, int32_t& frameCount, bool ignoreAlpha,
                   std::unique_ptr<TIEMask>& alphaMask, bool preview, TIEProgressRec& progress,
                   TIOParamsVals& params);

// Writes the bitmap as one frame at the stream's position: 2^BitsPerSample colours (one of them
// the transparent entry when the bitmap has an alpha channel), the graphic control and comment
// extensions, the trailer. Sets GIF_FlagTranspColor for a bitmap with alpha.
void WriteGIFStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress);
