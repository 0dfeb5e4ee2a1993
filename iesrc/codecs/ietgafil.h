#pragma once
// The Targa codec: Truevision TGA 2.0 pictures (header, identification, colour map, pixels in
// any of the six image types, extension area and footer) between a stream and a TIEBitmap.
#include <memory>

#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/roradirio_params.h"

// True when the 18 bytes at the position form a header this codec reads (image type 1-3 or
// 9-11, depth 1, 4, 8, 16, 24 or 32, colour-map type 0 or 1, both sizes above 0). The position
// is restored.
bool IsTGAStream(TStream* stream);

// Reads one picture from the position: ie1g for 1-bit pictures, ie24RGB for every other depth.
// With `preview` only the parameters are filled. A picture with alpha (32-bit pixels, 32-bit map
// entries, grey with alpha) creates `alphaMask` unless `ignoreAlpha`; an alpha channel that is 0
// everywhere is dropped. Failures set the progress record's abort flag (and say why in its
// ErrorText when they can); a truncated file keeps the rows it holds, the rest zero.
void ReadTGAStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   TIEProgressRec& progress, bool preview, std::unique_ptr<TIEMask>& alphaMask,
                   bool ignoreAlpha);

// Writes an ie24RGB or ie1g bitmap (other formats write nothing) at the position: depth by
// SamplesPerPixel and BitsPerSample, 32 bits when `alphaMask` is given and not Full, run-length
// encoding by TGA_Compressed (which the writer clears where it cannot apply), then the extension
// area and the footer.
void WriteTGAStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRec& progress, TIEMask* alphaMask);
