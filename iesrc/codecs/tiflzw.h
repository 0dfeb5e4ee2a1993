#pragma once
// The LZW coder of TIFF compression 5 (TIFF 6.0 LZW with early change; the decoder also takes the
// older codes, least significant bit first): a decoder that hands out one row per call and an
// encoder that takes one row per call, each keeping its state for one strip in a variable of the
// caller.
#include <cstdint>

#include "platform/rtl/Streams.h"

// Decodes the next `rowLength` bytes of the strip `source` (`sourceLength` bytes; fill order 1
// or 2). A nil `state` starts the strip and decodes its first row; later calls read on from the
// state's own position. A nil `source` with a state releases it and gives nil. Returns the row
// (valid until the next call), or nil for damaged data: a code past the next entry, or a table
// past 4096 entries (older codes, which never clear the table, just stop adding). A row that the
// data or an EOI leaves short keeps what was decoded, the rest zero; a code reaching past the
// data counts as EOI.
uint8_t* TIFFLZWDecompress(const uint8_t* source, int32_t sourceLength, int32_t rowLength,
                           void*& state, int32_t fillOrder);

// Codes `length` bytes of `data` onto `stream` (fill order 1). A nil `state` starts the strip
// with a Clear; a nil `data` finishes it (the last prefix, EOI, the bits flushed) and releases
// the state.
void TIFFLZWCompress(const uint8_t* data, int32_t length, TStream* stream, void*& state);
