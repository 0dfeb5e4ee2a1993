#pragma once
// The LZW coder of GIF image data: a whole frame at a time, with the sub-block framing and the
// interlaced row order.
#include <cstdint>

#include "platform/rtl/Streams.h"

// Reads the code-size byte (2 to 9) and the sub-blocks at the stream's position into `indices`
// (width x height bytes, rows top to bottom; stored in the four-pass order when `interlaced`).
// On success the stream stands after the terminating sub-block; on damaged data its position is
// set back to where the call began, and the indices already written stay. Indices the data does
// not reach are left as they were.
void GIFLZWDecompress(TStream* stream, int32_t height, int32_t width, uint8_t* indices,
                      bool interlaced);

// Writes the code-size byte (bitsPerPixel, at least 2), the sub-blocks of at most 254 bytes and
// the terminating 0 at the stream's position.
void GIFLZWCompress(TStream* stream, int32_t height, int32_t width, int32_t bitsPerPixel,
                    const uint8_t* indices, bool interlaced);
