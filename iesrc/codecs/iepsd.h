#pragma once
// The PSD codec: Photoshop documents (header, colour mode data, the kept image resources, layers
// as TIELayer objects, the merged image) in the bitmap, grey, indexed, RGB, CMYK and Lab modes at
// 1, 8 and 16 bits, raw or PackBits rows in, PackBits rows out. Multichannel pictures and 32-bit
// float samples are read too.
#include <memory>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/roradirio_params.h"
#include "iesrc/core/ielayer.h"

// Layers a read hands to its caller, who owns them.
using TIEPSDLayerList = std::vector<std::unique_ptr<TIELayer>>;

// True for a 26-byte header of "8BPS", version 1, 1-24 channels, depth 1-16 or 32 and colour
// mode below 10; the position is restored.
bool IsPSDStream(TStream* stream);

// Big-endian numbers of the format.
uint16_t ReadPSDWord(TIEBoundedReader& in);
uint32_t ReadPSDLong(TIEBoundedReader& in);
uint8_t ReadPSDByte(TIEBoundedReader& in);
void WritePSDWord(TIEStreamWriter& out, uint16_t v);
void WritePSDLong(TIEStreamWriter& out, uint32_t v);
void WritePSDByte(TIEStreamWriter& out, uint8_t v);

// Reads the merged image into `bitmap` and, with a list, the layers appended to it. The merged
// image is read when layers are not loaded, there is no list or it stayed empty. Failures set
// the abort flag.
void ReadPSDStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                   bool loadLayers, TIEPSDLayerList* layers);

// Writes `bitmap` as the merged image and `layers` as the layers (none: the bitmap is the one
// layer). Layers are converted to the bitmap's mode and depth and sized to their display size.
// A bitmap format without a PSD mode sets the abort flag and writes nothing.
void WritePSDStream(TStream* stream, TIOParamsVals& params, TIEProgressRec& progress,
                    const std::vector<TIELayer*>& layers, TIEBitmap* bitmap);

// One row packed: runs of 4 or more as repeats, the rest as literals of at most 128 bytes.
void PackBitsEncode(const uint8_t* row, int32_t length, std::vector<uint8_t>& out);
