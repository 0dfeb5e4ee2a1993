#pragma once
// JPEG through libjpeg (6b interface of libjpeg62-turbo): the error, source and destination
// managers (jpegfilt.cpp), the start probe, the marker walker and the ICC chunks
// (jpegfilt_markers.cpp), the reader (jpegfilt_read.cpp), the writer (jpegfilt_write.cpp) and
// the decompressor entry points of the camera RAW reader (jpegfilt_entries.cpp).
//
// Rows pass to and from the library in ie24RGB order (JCS_EXT_BGR); the library reorders files
// stored as plain RGB itself. A library error never returns into libjpeg: it jumps back to the
// step that called the library (the C-library bridge of iecodec), where the reader sets its
// abort flag and the writer raises EIEJpegException.
#include <cstdint>
#include <cstdio>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/roradirio_colors.h"
#include "iesrc/codecs/roradirio_params.h"
#include "platform/rtl/Exceptions.h"

// A libjpeg failure; the message is the library's text with each printf conversion as "?".
PELU_DECLARE_EXCEPTION(EIEJpegException, Exception)

// The text of a libjpeg message code: the linked library's table with every conversion written
// "?", empty for its version and copyright texts, "Corrupted" outside the table.
std::string JPEGMessageText(int32_t code);
// The same into a C buffer (for the error callback, which must not hold C++ objects).
void JPEGMessageTextInto(int32_t code, char* out, size_t size);

// libjpeg's error manager followed by the adapter's own fields.
struct JPEGErrorManager {
  jpeg_error_mgr Pub;
  bool* AbortFlag;       // set by error_exit when not null
  int32_t WarningCode;   // code of the last warning
  TIECJump Jump;         // where error_exit lands
};
// Fills the manager from the template (the adapter's five methods, zeros) and attaches the flag.
void JPEGInitErrorManager(JPEGErrorManager& manager, bool* abortFlag);

// libjpeg's source manager over a TStream with a 65,536-byte buffer.
struct JPEGSourceManager {
  jpeg_source_mgr Pub;
  TStream* Stream;
  bool StartOfFile;
  bool* AbortFlag;
  JOCTET Buffer[65536];
};
// libjpeg's destination manager over a TStream; init_destination allocates the buffer.
struct JPEGDestManager {
  jpeg_destination_mgr Pub;
  TStream* Stream;
  bool* AbortFlag;
  JOCTET* Buffer;
};
constexpr int32_t JPEGBufferSize = 65536;

// Installs the managers (the source is made on first use and reused when set again); the Free
// functions release manager and buffer and clear the structure's pointer.
void JPEGStreamSrc(j_decompress_ptr cinfo, TStream* stream, bool* abortFlag);
void JPEGStreamDest(j_compress_ptr cinfo, TStream* stream, bool* abortFlag);
void JPEGFreeSrc(j_decompress_ptr cinfo);
void JPEGFreeDest(j_compress_ptr cinfo);

// Runs `step` where a libjpeg error lands; false when the library failed (the text is in
// manager.Jump.Message). The step may hold no C++ object with a destructor.
template <class Step>
bool JPEGRun(JPEGErrorManager& manager, Step& step) {
  return IERunCStep(&manager.Jump, [](void* s) { (*static_cast<Step*>(s))(); }, &step);
}

// Offset of the first FF D8 FF within 150 bytes from the position (offsets 0..149), as an
// absolute position; -1 when none. The position is kept.
int64_t FindJPEGStart(TStream* stream);
// Bytes from the position up to and including the first EOI (or the end of the stream), walking
// the markers; the position is kept.
int64_t GetJPEGDataLength(TStream* stream);
// Joins the "ICC_PROFILE" APP2 chunks of the JPEG at the position into the input ICC holder;
// the position is kept.
void ReadICCFromJPEG(TStream* stream, TIOParamsVals& params);

// Reads the JPEG that FindJPEGStart finds into the bitmap and the parameters and returns the rows
// read. `tables` (null allowed) holds an abbreviated stream with tables only; maxRows -1 reads
// the whole height. Failures set the abort flag; markers and IPTC found stay stored.
int32_t ReadJPEGStream(TStream* stream, TStream* tables, TIEBitmap* bitmap, bool nativeFormat,
                       int32_t maxRows, bool readICC, bool dropAppliedICC, bool invertCMYK,
                       bool metadata, bool keepYCbCr, bool paramsOnly, TIEProgressRec& progress,
                       TIOParamsVals& params);
// Writes the bitmap as a JPEG at the stream's position. Library errors raise EIEJpegException;
// a short write sets the abort flag and ends the rows. A TIFF strip (`tiffStrip`) carries CMYK
// as ink amounts (0 no ink) without the JFIF and Adobe markers, as TIFF readers take it; a JPEG
// file carries it inverted under an Adobe marker.
void WriteJPEGStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                     bool tiffStrip = false);

// The camera RAW reader's decompressor entry points: each one step; library errors raise
// EIEJpegException.
using TJPEGFillFunction = boolean (*)(j_decompress_ptr cinfo);
j_decompress_ptr JPEGNewDecompress();
void JPEGFreeDecompressMemory(j_decompress_ptr cinfo);
void JPEGNewErrorManager(j_decompress_ptr cinfo);
void JPEGFreeErrorManager(j_decompress_ptr cinfo);
void JPEGCreateDecompress(j_decompress_ptr cinfo);
void JPEGDestroyDecompress(j_decompress_ptr cinfo);
void JPEGSetStreamSource(j_decompress_ptr cinfo, TStream* stream);
void JPEGSetFillFunction(j_decompress_ptr cinfo, TJPEGFillFunction fill);
void JPEGSetSourceBytes(j_decompress_ptr cinfo, const JOCTET* bytes, size_t count);
int32_t JPEGReadHeader(j_decompress_ptr cinfo, bool requireImage);
bool JPEGStartDecompress(j_decompress_ptr cinfo);
int32_t JPEGOutputWidth(j_decompress_ptr cinfo);
int32_t JPEGOutputHeight(j_decompress_ptr cinfo);
int32_t JPEGOutputComponents(j_decompress_ptr cinfo);
int32_t JPEGOutputScanline(j_decompress_ptr cinfo);
JSAMPARRAY JPEGAllocSampleRows(j_decompress_ptr cinfo, int32_t pool, int32_t samplesPerRow, int32_t rows);
int32_t JPEGReadRows(j_decompress_ptr cinfo, JSAMPARRAY rows, int32_t count);
bool JPEGFinishDecompress(j_decompress_ptr cinfo);
