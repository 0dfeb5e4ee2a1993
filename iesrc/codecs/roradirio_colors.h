#pragma once
// Colour rows of the image I/O unit: pixel rows between the layouts of the ICC transforms, which
// the codecs call while reading and writing.
#include <cstdint>
#include <string>

class TIOParamsVals;

// ---------------------------------------------------------------------------------------------
// Colour rows (roradirio_colors.cpp)

// Converts `count` pixels of one row between the layouts of TIEICC::Transform (0 RGB, 1 BGR,
// 2 inverted CMYK, 3 CMYK in 6 bytes, 4 Lab, 5 grey, 6 and 7 48-bit, 8 YCbCr). With EnableICC
// and `params` the row goes through the image's profile when it can; otherwise by formula, and
// only into layout 1 (plus 1 into 2, 4 and 5). Layout 3 sources are inverted in place.
using TIEConvertPixelRowProc = void (*)(void* source, int32_t sourceLayout, void* destination,
                                        TIOParamsVals* params, int32_t count, int32_t destinationLayout);
void ConvertPixelRow(void* source, int32_t sourceLayout, void* destination, TIOParamsVals* params,
                     int32_t count, int32_t destinationLayout);
// What the codecs call; ConvertPixelRow after start-up.
extern TIEConvertPixelRowProc ConvertPixelRowProc;
// Per-image ICC transforms in ConvertPixelRow (off after start-up).
extern bool EnableICC;
