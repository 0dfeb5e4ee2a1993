// Feeds arbitrary bytes to the TIFF reader and its probes: parameters only, the first page, the
// second page in the file's own pixel format with alpha ignored, and one tile. Every outcome must
// be a picture of the size the parameters give, or an abort; no read may leave the data.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/tiffilt.h"
#include "iesrc/codecs/tiflzw.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The library's own limit: a small input that claims a picture near it must be refused by what
  // its bytes can hold, not by a lower limit here.
  IEMaxPixelCount = IEDefaultMaxPixelCount;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    TStringStream stream(bytes);
    IsTIFFStream(&stream);
    IsRAWInTIFF(&stream);
    IsHDPhotoTIFF(&stream);
    if (stream.Position() != 0) __builtin_trap();
  }
  for (int mode = 0; mode < 4; ++mode) {
    TStringStream stream(bytes);
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    params.TIFF_LZWDecompress = TIFFLZWDecompress;
    params.NativePixelFormat = mode == 2;
    params.TIFF_ImageIndex = mode == 2 ? 1 : 0;
    params.TIFF_GetTile = mode == 3 ? 1 : -1;
    std::unique_ptr<TIEMask> mask;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    int32_t pages = 0;
    ReadTIFFStream(&bitmap, &stream, pages, false, mode == 2, true, mask, mode == 0, progress, params);
    if (!aborting && mode != 0 && bitmap.Width() > 0 &&
        (bitmap.Width() != params.Width || bitmap.Height() != params.Height)) {
      __builtin_trap();
    }
    if (mask && !aborting && bitmap.Width() > 0 && mask->Width() != bitmap.Width()) __builtin_trap();
  }
  return 0;
}
