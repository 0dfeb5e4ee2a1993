#pragma once
// EXIF and XMP blocks of a parameter set: the JPEG APP1 forms, the TIFF structure of an EXIF
// block read through the TIFF reader, and a camera RAW file's thumbnail. Belongs to the hyieutils
// unit (hyieutils_exifio.cpp); it lives here because it needs the TIFF reader. Every routine
// leaves the caller's stream where it was.
#include <cstdint>
#include <string>

#include "platform/rtl/Streams.h"

class TIOParamsVals;

// Every EXIF field of `source` into `target`, the maker-note block re-parsed.
void CopyExifParams(const TIOParamsVals& source, TIOParamsVals& target);
// An "Exif" APP1 block (the 6-byte header, then a TIFF structure): the fields, then the thumbnail
// (image 1) into EXIF_Bitmap turned by the EXIF orientation. False when it is no EXIF block.
bool LoadExifFromBuffer(const void* block, int64_t size, TIOParamsVals& params);
// The tags of the TIFF structure at the stream's position; the thumbnail's pixels are freed.
bool ReadTiffExif(TStream* stream, TIOParamsVals& params);
// A TIFF-structured camera RAW file at the stream's position: the EXIF fields, and as the
// thumbnail the smaller non-blank one of images 0 and 1 that fits the thumbnail limit.
bool LoadRawExifThumbnail(TStream* stream, TIOParamsVals& params);
// The packet of an XMP APP1 block into XMP_Info; false when the block holds none.
bool LoadXmpFromApp1(const void* block, int64_t size, TIOParamsVals& params);
// XMP_Info as an APP1 block: the namespace identifier, its zero and the packet.
std::string SaveXmpToApp1(const TIOParamsVals& params);
// The EXIF fields as a little-endian TIFF structure, after the 6-byte "Exif" header when
// `withHeader`: the writer's IFD0 with the EXIF and GPS directories, then the EXIF thumbnail,
// when there is one, as page 1 in old-style JPEG. Empty when the tags cannot be written.
std::string SaveExifToBuffer(const TIOParamsVals& params, bool withHeader);
// A JPEG save's APP1 markers: the first EXIF block replaced when EXIF_HasEXIFData is set, the
// first XMP packet when XMP_Info is set; a block too large for a marker leaves the old one.
void UpdateJPEGExifXmpMarkers(TIOParamsVals& params);
