#pragma once
// The CCITT fax coder of TIFF compressions 2, 3 and 4: modified Huffman rows, Group 3 rows
// (one-dimensional, or two-dimensional behind an EOL and a tag bit) and Group 4 rows.
//
// Decoded rows hold ceil(width / 8) bytes, most significant bit first, 1 white and 0 black (the
// layout of an ie1g row). Rows given to the encoders have 1 black and 0 white. Fill order 1 takes
// the bits of each byte from the most significant down, fill order 2 from the least significant
// up. Bit positions count from the first bit of the strip.
#include <cstdint>
#include <vector>

#include "platform/rtl/Streams.h"

// Modified Huffman: one row from the first bit of `data` (`length` bytes); returns the bytes
// used, rounded up to a whole byte.
int64_t DecodeMHRow(uint8_t* row, const uint8_t* data, int64_t length, int32_t fillOrder,
                    int32_t width);
// One one-dimensional row from `bitPosition`; returns where the next row starts. An EOL before
// the row's first code is skipped; one inside the row ends it (painting the rest black when the
// run was black) and is left for the next row.
int64_t DecodeT4Row1D(uint8_t* row, const uint8_t* data, int64_t length, int32_t fillOrder,
                      int64_t bitPosition, int32_t width);
// One two-dimensional row against `referenceLine` (the previous row, all white at a strip's
// start), which receives the decoded row; returns where the next row starts. With
// `eolHandling` (Group 3) an EOL at the row's start and its tag bit may switch the row to
// one-dimensional coding.
int64_t DecodeT4Row2D(uint8_t* row, const uint8_t* data, int64_t length, bool eolHandling,
                      int32_t fillOrder, int64_t bitPosition, uint8_t* referenceLine, int32_t width);

// Encoders: each writes the whole bytes it produces through WriteToStreamChecked, which sets
// `aborting` on a short write. The pending count (0 to 7) and pending byte carry the bits of an
// unfinished byte from row to row within a strip; the reference line is empty at a strip's start.

// A one-dimensional row, its last byte padded.
void EncodeMHRow(const uint8_t* row, int32_t width, TStream* stream, int32_t fillOrder, bool& aborting);
// EOL and a one-dimensional row. A nil row finishes the strip: the pending bits as a last byte.
void EncodeT4Row1D(const uint8_t* row, int32_t width, TStream* stream, int32_t fillOrder, bool& aborting,
                   int32_t& pendingCount, uint8_t& pendingByte);
// EOL and tag 1 with a one-dimensional first row, then EOL and tag 0 with two-dimensional rows.
// A nil row finishes the strip: one EOL, the pending bits as a last byte, the reference released.
void EncodeT4Row2D(const uint8_t* row, int32_t width, TStream* stream, int32_t fillOrder, bool& aborting,
                   std::vector<uint8_t>& referenceLine, int32_t& pendingCount, uint8_t& pendingByte);
// Group 4: two-dimensional rows against a reference starting white. A nil row finishes the
// strip: EOFB (two EOLs) padded with zero bits, the reference released.
void EncodeT6Row(const uint8_t* row, int32_t width, TStream* stream, int32_t fillOrder, bool& aborting,
                 std::vector<uint8_t>& referenceLine, int32_t& pendingCount, uint8_t& pendingByte);

// Start-up and shutdown hooks of the unit. The code tables are built at compile time, so both
// do nothing.
void InitCCITTTables();
void FreeCCITTTables();
