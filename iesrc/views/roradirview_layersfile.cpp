// The image view's layers file: writing every layer with its data block, and reading a file into
// the view's layers through the core reader, the I/O component decoding picture blocks.
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/views/roradirview.h"
#include "iesrc/views/roradirview_private.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/Exceptions.h"

namespace {

// The view's layers as the reader's target: layer 0 first, then a new layer for each further one.
class TViewLayersTarget : public TIELayersFileTarget {
 public:
  explicit TViewLayersTarget(TRoradIrView& view) : view_(view) {}
  void RemoveUpperLayers() override {
    // Removes from the top down and leaves only layer 0. RemoveLayer refuses to remove the last
    // remaining layer.
    for (int32_t i = view_.LayerCount() - 1; i >= 1; --i) view_.RemoveLayer(i);
  }
  TIELayer* NewLayer(int32_t index) override {
    // Index 0 reuses the existing base layer. Any other index appends a layer with AddLayer, which
    // makes the new layer current, so the layer returned is the one just made.
    if (index == 0) {
      view_.SetCurrentLayer(0);
    } else {
      view_.AddLayer();
    }
    return view_.GetLayer(view_.CurrentLayer());
  }
  bool CodecReadable(int32_t codec) override { return HasRasterStreamReader(codec); }
  bool ReadCodecBlock(TStream* stream, int32_t codec, TIELayer* layer) override {
    TRoradIrIO* io = view_.GetIO();
    // For a mask layer, the native pixel format is forced on. The scope exit restores the previous
    // setting even when loading throws.
    const bool native = io->NativePixelFormat();
    // A mask keeps its grey pixels.
    if (layer->MaskLayer) io->SetNativePixelFormat(true);
    TScopeExit restore([&] { io->SetNativePixelFormat(native); });
    io->LoadFromStreamFormat(stream, codec);
    // An abort reported by the I/O component makes the block count as failed.
    return !io->Aborting();
  }
  bool ClaimCodecBlock(TStream* stream, int32_t codec, int64_t& pixels, int64_t& minimumBytes) override {
    return RasterStreamClaim(stream, codec, pixels, minimumBytes);
  }
  bool ClaimsFit(int64_t pixels, int64_t minimumBytes, int64_t bytes) override {
    TIEProgressRec progress = view_.GetIO()->MakeProgressRec();
    // Checks the claimed pixel count and minimum byte count against the bytes available, using the
    // I/O component's progress record.
    return IECheckImageSize("layers file", pixels, 1, minimumBytes, bytes, progress);
  }

 private:
  TRoradIrView& view_;
};

}  // namespace

bool TRoradIrView::SaveLayersToStream(TStream* stream, int32_t codec) {
  if (!stream) return false;
  // TIFF blocks are written as PNG instead. Codecs -1 and -2 write raw blocks.
  if (codec == fiTIFF) codec = fiPNG;
  // A block the reader could not take back would make the whole file unreadable.
  if (codec != -1 && codec != -2 && (!HasRasterStreamWriter(codec) || !HasRasterStreamReader(codec))) return false;
  // The scope puts the current layer back after the loop, which makes each layer current in turn.
  TLayerWorkScope scope(*this);
  layers_[size_t(currentLayer_)]->Bitmap = current_;
  const int32_t count = LayersCount();
  // All headers are written first, each returning the place of its data-position field. Each block
  // is then appended at the stream's end and its field patched with that position.
  WriteLayersFileHead(stream, codec, count);
  std::vector<int64_t> fields;
  for (int32_t i = 0; i < count; ++i) fields.push_back(WriteLayerFileHeader(stream, layers_[size_t(i)]));
  bool ok = true;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t position = stream->Seek(0, soFromEnd);
    PatchLayerDataPosition(stream, fields[size_t(i)], position);
    // Patching moves the stream position, so it is set back to the block start before writing.
    stream->SetPosition(position);
    SetCurrentLayer(i);
    if (codec == -1 || codec == -2) {
      WriteRawLayerBlock(stream, current_, codec);
    } else {
      TRoradIrIO* io = GetIO();
      TIOParamsVals& params = io->Params();
      const TIEPixelFormat format = current_->PixelFormat();
      // A 1-bit grey bitmap is saved as 1 bit × 1 sample and 8-bit grey as 8 × 1; every other
      // format is saved as 8 × 3.
      params.BitsPerSample = format == ie1g ? 1 : 8;
      params.SamplesPerPixel = format == ie1g || format == ie8g ? 1 : 3;
      io->SaveToStreamFormat(stream, codec);
      // One aborted block makes the result false, but the remaining layers are still written.
      ok = ok && !io->Aborting();
    }
    stream->Seek(0, soFromEnd);
  }
  return ok;
}

bool TRoradIrView::LoadLayersFromStream(TStream* stream) {
  if (!stream) return false;
  TViewLayersTarget target(*this);
  const TIELayersReadResult result = ReadLayersFile(stream, target);
  // Only a wrong magic leaves the view untouched. Partial reads still update the I/O size to layer
  // 0 and refresh the view, yet return false.
  if (result == TIELayersReadResult::WrongMagic) return false;
  layers_[size_t(currentLayer_)]->Bitmap = current_;
  if (io_) {
    TIOParamsVals& params = io_->Params();
    params.Width = params.OriginalWidth = layers_[0]->Bitmap->Width();
    params.Height = params.OriginalHeight = layers_[0]->Bitmap->Height();
  }
  Update();
  return result == TIELayersReadResult::Read;
}

// Without an I/O component, the error is an empty string.
std::string TRoradIrView::LayersLoadError() { return io_ ? io_->LastError() : std::string(); }

bool TRoradIrView::LoadLayersFromFile(const std::string& fileName) {
  TIEWideFileStream stream(fileName, fmOpenRead);
  return LoadLayersFromStream(&stream);
}
