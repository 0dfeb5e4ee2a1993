// The PSD reader's image resources: resolution, IPTC, the JPEG thumbnail, the ICC profile, the
// transparent palette index and XMP; every other resource is stepped over.
#include <algorithm>
#include <cstring>

#include "iesrc/codecs/iepsd_private.h"
#include "iesrc/codecs/jpegfilt.h"

namespace {

// The JPEG after the thumbnail's 28-byte header, into EXIF_Bitmap; a failed one is ignored.
void ReadPSDThumbnail(PSDContext& ctx, const std::vector<uint8_t>& d) {
  // The thumbnail's JPEG, past its 28-byte header, gets a memory stream of its own so the decoder
  // sees only those bytes; the caller has already checked that more than 28 bytes are there.
  TMemoryStream jpeg;
  jpeg.Write(d.data() + 28, static_cast<int64_t>(d.size() - 28));
  jpeg.SetPosition(0);
  // The separate parameters and abort flag keep a bad thumbnail from failing the whole document
  // read.
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  if (!ctx.Params.EXIF_Bitmap) ctx.Params.EXIF_Bitmap = std::make_unique<TIEBitmap>();
  try {
    ReadJPEGStream(&jpeg, nullptr, ctx.Params.EXIF_Bitmap.get(), ctx.Params.NativePixelFormat, -1, true, true,
                   false, false, false, false, progress, params);
  } catch (const Exception&) {
    aborting = true;
  }
  if (aborting) return;
  // When only a thumbnail is wanted, it becomes the picture and layers are not loaded;
  // ThumbnailLoaded later makes ReadPSD skip the merged image.
  if (ctx.Params.GetThumbnail() && ctx.Work) {
    ctx.LoadLayers = false;
    ctx.Work->Assign(ctx.Params.EXIF_Bitmap.get());
    ctx.ThumbnailLoaded = true;
  }
}

void ApplyPSDResource(PSDContext& ctx, int32_t id, const std::vector<uint8_t>& d) {
  const auto be32 = [&](size_t o) {
    return (uint32_t{d[o]} << 24) | (uint32_t{d[o + 1]} << 16) | (uint32_t{d[o + 2]} << 8) | d[o + 3];
  };
  switch (id) {
    case 1005:
      if (d.size() >= 12) {
        // Resolutions are 16.16 fixed point, so the high 16 bits are whole dots per inch:
        // 0x00480000 gives 72.
        ctx.Params.SetDpiX(static_cast<int32_t>(be32(0) >> 16));
        ctx.Params.SetDpiY(static_cast<int32_t>(be32(8) >> 16));
      }
      break;
    case 1028:
      ctx.Params.IPTC_Info.LoadFromBuffer(d.data(), static_cast<int32_t>(d.size()));
      break;
    case 1036:
      if (d.size() > 28) ReadPSDThumbnail(ctx, d);
      break;
    case 1039:
      ctx.Params.GetInputICC()->LoadFromBuffer(d.data(), static_cast<int32_t>(d.size()));
      // ConvertToRGB uses the profile only when this flag is set.
      ctx.ICCLoaded = true;
      break;
    case 1047:
      if (d.size() >= 2) ctx.TransparentIndex = (d[0] << 8) | d[1];
      break;
    case 1060:
      ctx.Params.XMP_Info.assign(d.begin(), d.end());
      break;
    default:
      break;
  }
}

}  // namespace

void ReadPSDImageResources(PSDContext& ctx) {
  TIEBoundedReader& in = ctx.In;
  const int64_t length = in.U32BE();
  const int64_t end = in.Position() + std::min<int64_t>(length, in.BytesLeft());
  std::vector<uint8_t> data;
  while (end - in.Position() > 0 && !in.ShortRead()) {
    // Resources start at even positions.
    if (in.Position() & 1) in.Skip(1);
    uint8_t sig[4];
    in.Read(sig, 4);
    if (std::memcmp(sig, "8BIM", 4) != 0) break;
    const int32_t id = in.U16BE();
    const int32_t nameLength = in.U8();
    // The name is skipped along with its padding, so that length byte plus name is even: a length
    // of 0 skips 1 byte and a length of 3 skips 3.
    in.Skip(nameLength + ((nameLength + 1) & 1));
    const int64_t size = in.U32BE();
    // An empty resource, or one running past the section, ends the scan.
    if (size <= 0 || size > end - in.Position()) break;
    data.resize(static_cast<size_t>(size));
    in.Read(data.data(), size);
    ApplyPSDResource(ctx, id, data);
  }
  // The seek puts the reader at the layer section even when the scan stopped early.
  in.Seek(end);
}
