// The decompressor entry points of the camera RAW reader: each one library step. Errors land
// in the step and leave it as EIEJpegException.
#include <cstdlib>

#include "iesrc/codecs/jpegfilt.h"

namespace {

// Valid only once cinfo->err has been set by JPEGNewErrorManager, which points it at the Pub
// member of a JPEGErrorManager.
JPEGErrorManager& Manager(j_decompress_ptr cinfo) { return *reinterpret_cast<JPEGErrorManager*>(cinfo->err); }

template <class Step>
void Run(j_decompress_ptr cinfo, Step&& step) {
  // Checked before Manager dereferences err, so a structure that has no manager throws instead of
  // reading a null pointer.
  if (!cinfo->err) throw EIEJpegException("no error manager");
  // When the step fails, the manager's message becomes the exception text and the step's partial
  // result is left behind.
  if (!JPEGRun(Manager(cinfo), step)) throw EIEJpegException(Manager(cinfo).Jump.Message);
}

}  // namespace

// Zero-filled, so err and src start null: Run then refuses to run a step, and JPEGSetFillFunction
// and JPEGSetSourceBytes do nothing until a source is set.
j_decompress_ptr JPEGNewDecompress() {
  auto* cinfo = static_cast<j_decompress_ptr>(std::calloc(1, sizeof(jpeg_decompress_struct)));
  if (!cinfo) throw std::bad_alloc();
  return cinfo;
}

// Releases only the structure; destroy the decompressor and free the error manager before calling
// this.
void JPEGFreeDecompressMemory(j_decompress_ptr cinfo) { std::free(cinfo); }

// Must come before JPEGCreateDecompress, because that step runs through Run and Run needs
// cinfo->err.
void JPEGNewErrorManager(j_decompress_ptr cinfo) {
  auto* manager = static_cast<JPEGErrorManager*>(std::malloc(sizeof(JPEGErrorManager)));
  if (!manager) throw std::bad_alloc();
  // No abort flag is attached, so only library errors end a step.
  JPEGInitErrorManager(*manager, nullptr);
  cinfo->err = &manager->Pub;
}

void JPEGFreeErrorManager(j_decompress_ptr cinfo) {
  std::free(cinfo->err);
  // Cleared so that a later Run throws "no error manager" instead of using freed memory.
  cinfo->err = nullptr;
}

void JPEGCreateDecompress(j_decompress_ptr cinfo) {
  Run(cinfo, [cinfo] { jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct)); });
}

void JPEGDestroyDecompress(j_decompress_ptr cinfo) {
  // Not wrapped in Run: destruction runs even after the error manager has been freed, and the
  // stream source is released afterwards.
  jpeg_destroy_decompress(cinfo);
  JPEGFreeSrc(cinfo);
}

void JPEGSetStreamSource(j_decompress_ptr cinfo, TStream* stream) { JPEGStreamSrc(cinfo, stream, nullptr); }

void JPEGSetFillFunction(j_decompress_ptr cinfo, TJPEGFillFunction fill) {
  // Takes effect only after JPEGSetStreamSource has installed a source.
  if (cinfo->src) cinfo->src->fill_input_buffer = fill;
}

void JPEGSetSourceBytes(j_decompress_ptr cinfo, const JOCTET* bytes, size_t count) {
  if (!cinfo->src) return;
  cinfo->src->next_input_byte = bytes;
  cinfo->src->bytes_in_buffer = count;
}

int32_t JPEGReadHeader(j_decompress_ptr cinfo, bool requireImage) {
  int32_t result = 0;
  // The result is libjpeg's return code, for example JPEG_HEADER_OK, or JPEG_HEADER_TABLES_ONLY
  // when requireImage is false and the stream holds only tables.
  Run(cinfo, [cinfo, requireImage, &result] { result = jpeg_read_header(cinfo, requireImage ? TRUE : FALSE); });
  return result;
}

bool JPEGStartDecompress(j_decompress_ptr cinfo) {
  bool result = false;
  Run(cinfo, [cinfo, &result] { result = jpeg_start_decompress(cinfo) != FALSE; });
  return result;
}

int32_t JPEGOutputWidth(j_decompress_ptr cinfo) { return static_cast<int32_t>(cinfo->output_width); }
int32_t JPEGOutputHeight(j_decompress_ptr cinfo) { return static_cast<int32_t>(cinfo->output_height); }
int32_t JPEGOutputComponents(j_decompress_ptr cinfo) { return cinfo->output_components; }
int32_t JPEGOutputScanline(j_decompress_ptr cinfo) { return static_cast<int32_t>(cinfo->output_scanline); }

JSAMPARRAY JPEGAllocSampleRows(j_decompress_ptr cinfo, int32_t pool, int32_t samplesPerRow, int32_t rows) {
  JSAMPARRAY result = nullptr;
  Run(cinfo, [cinfo, pool, samplesPerRow, rows, &result] {
    // The rows come from the given libjpeg pool and are freed with it, at the latest when the
    // decompressor is destroyed; the caller never frees them.
    result = cinfo->mem->alloc_sarray(reinterpret_cast<j_common_ptr>(cinfo), pool,
                                      static_cast<JDIMENSION>(samplesPerRow), static_cast<JDIMENSION>(rows));
  });
  return result;
}

int32_t JPEGReadRows(j_decompress_ptr cinfo, JSAMPARRAY rows, int32_t count) {
  int32_t result = 0;
  Run(cinfo, [cinfo, rows, count, &result] {
    // The result is the number of rows actually read, which can be below count.
    result = static_cast<int32_t>(jpeg_read_scanlines(cinfo, rows, static_cast<JDIMENSION>(count)));
  });
  return result;
}

bool JPEGFinishDecompress(j_decompress_ptr cinfo) {
  bool result = false;
  // With a non-suspending source, libjpeg returns true here.
  Run(cinfo, [cinfo, &result] { result = jpeg_finish_decompress(cinfo) != FALSE; });
  return result;
}
