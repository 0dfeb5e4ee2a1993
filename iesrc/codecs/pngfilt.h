#pragma once
// PNG through libpng: the probe, the reader (pngfilt.cpp) and the writer (pngfiltw.cpp).
// Each call creates, uses and destroys its own libpng structures.
#include "iesrc/core/hyieutils.h"
#include "iesrc/codecs/roradirio_params.h"
#include "platform/rtl/Streams.h"

// True when the stream's next bytes start with the PNG signature. Reads 8 bytes and always moves
// the stream back by 8, whatever the read returned.
bool IsPNGStream(TStream& stream);

// Reads the PNG at the stream's position into the bitmap and the parameters; with `preview` the
// parameters only. Colour and grey files arrive as ie24RGB (alpha in the bitmap's alpha channel),
// 1-bit grey as ie1g; NativePixelFormat keeps 8-bit palette (ie8p) and 8- or 16-bit grey (ie8g,
// ie16g). Failure sets the abort flag; nothing is raised. Rows read before a failure stay, the
// others are zero.
void ReadPNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                   TIEProgressRec& progress, bool preview);

// Writes the bitmap as a PNG at the stream's position: RGB, or RGBA when `alphaMask` is given
// and not Full; with SamplesPerPixel 1 grey at BitsPerSample 1, 8 or 16 (a BitsPerSample other
// than those is set to 8 in `params`). Outputs that need a colour palette or grey levels made
// from colour are not written yet: the abort flag is set and nothing is written. A short write
// sets the abort flag and ends the rows; a libpng error raises EInvalidGraphic
// "Error on creating PNG".
void WritePNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIEProgressRec& progress, TIEMask* alphaMask);
