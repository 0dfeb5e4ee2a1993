// Feeds arbitrary bytes to the core reading of layers files (picture blocks through the I/O
// component) and to the layer record. Every outcome must be a result or a stream exception;
// layers that were read must be whole.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/core/ielayer.h"
#include "iesrc/io/roradirio.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace {

// Target the layers reader calls back into: it collects the layers in a vector and reads picture
// blocks through the I/O component.
class ListTarget : public TIELayersFileTarget {
 public:
  // Keeps only the first layer, if there is one.
  void RemoveUpperLayers() override { layers.resize(layers.empty() ? 0 : 1); }
  TIELayer* NewLayer(int32_t index) override {
    // Index 0 reuses the existing first layer, so the base layer is never added twice.
    if (index == 0 && !layers.empty()) return layers[0].get();
    layers.push_back(std::make_unique<TIELayer>(nullptr, false, nullptr));
    return layers.back().get();
  }
  bool CodecReadable(int32_t codec) override { return HasRasterStreamReader(codec); }
  // Decodes into the layer's own bitmap; mask layers keep their native pixel format. The block
  // counts as read when the component did not abort.
  bool ReadCodecBlock(TStream* stream, int32_t codec, TIELayer* layer) override {
    TRoradIrIO io(nullptr);
    io.AttachedIEBitmap(layer->Bitmap);
    io.SetNativePixelFormat(layer->MaskLayer != 0);
    io.LoadFromStreamFormat(stream, codec);
    return !io.Aborting();
  }
  bool ClaimCodecBlock(TStream* stream, int32_t codec, int64_t& pixels, int64_t& minimumBytes) override {
    return RasterStreamClaim(stream, codec, pixels, minimumBytes);
  }
  // The answer comes from IECheckImageSize's return value alone; its abort flag is local and is
  // never read here.
  bool ClaimsFit(int64_t pixels, int64_t minimumBytes, int64_t bytes) override {
    bool aborted = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborted;
    return IECheckImageSize("layers file", pixels, 1, minimumBytes, bytes, progress);
  }
  std::vector<std::unique_ptr<TIELayer>> layers;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (StaticInitialize(), true);
  (void)started;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    TStringStream stream(bytes);
    ListTarget target;
    // Stream and out-of-memory exceptions are accepted outcomes, and any layers made before the
    // throw are still checked below.
    try {
      ReadLayersFile(&stream, target);
    } catch (const EStreamError&) {
    } catch (const EOutOfMemory&) {
    }
    for (const auto& layer : target.layers) {
      TIEBitmap* b = layer->Bitmap;
      if (b->Width() < 0 || b->Height() < 0) __builtin_trap();
      // Empty bitmaps are left out of the alpha check, so their alpha channel may have any size.
      if (b->HasAlphaChannel() && !b->IsEmpty() &&
          (b->GetAlphaChannel()->Width() != b->Width() || b->GetAlphaChannel()->Height() != b->Height())) {
        __builtin_trap();
      }
    }
  }
  {
    TStringStream stream(bytes);
    TIELayer layer(nullptr, false, nullptr);
    try {
      // Reads layer records back to back until the stream runs out or a record fails to load; only
      // stream exceptions are accepted here.
      while (stream.Position() < stream.Size() && layer.LoadFromStream(&stream)) {
      }
    } catch (const EStreamError&) {
    }
  }
  return 0;
}
