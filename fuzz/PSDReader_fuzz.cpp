// Feeds arbitrary bytes to the PSD reader, with and without layers. Every outcome must be an
// abort or pictures whose sizes the file gave.
#include <cstddef>
#include <cstdint>
#include <string>

#include "iesrc/codecs/iepsd.h"
#include "platform/rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (bool loadLayers : {false, true}) {
    TStringStream stream(bytes);
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    params.NativePixelFormat = loadLayers;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    TIEPSDLayerList layers;
    ReadPSDStream(&stream, &bitmap, params, progress, loadLayers, &layers);
    if (aborting) continue;
    if (!bitmap.IsEmpty() && (bitmap.Width() != params.Width || bitmap.Height() != params.Height)) __builtin_trap();
    for (const auto& layer : layers) {
      if (!layer->Bitmap || layer->Bitmap->Width() <= 0 || layer->Bitmap->Height() <= 0) __builtin_trap();
    }
  }
  return 0;
}
