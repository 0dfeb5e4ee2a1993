// The PSD writer's image resources: resolution, the transparent palette index, IPTC, the ICC
// profile, the JPEG thumbnail and XMP.
#include "iesrc/codecs/iepsd_private.h"
#include "iesrc/codecs/jpegfilt.h"

namespace {

// Each resource is the tag, its id, an empty name (a zero length byte and its pad byte, written as
// one zero word), the size, then the data.
void WritePSDResource(TIEStreamWriter& out, int32_t id, const void* data, int64_t size) {
  // Resources start on an even offset, so the odd-length data of the one before is padded here
  // rather than after it.
  if (out.Stream()->Position() & 1) out.U8(0);
  out.Write("8BIM", 4);
  out.U16BE(static_cast<uint16_t>(id));
  out.U16BE(0);
  out.U32BE(static_cast<uint32_t>(size));
  out.Write(data, size);
}

// The one palette index the alpha channel marks transparent, or -1.
int32_t TransparentIndexOf(TIEBitmap* b) {
  // Two passes: the first finds the single palette index that every fully clear pixel uses, giving
  // up at a second index; the second rejects it if any pixel that is not fully clear uses it too.
  // For example, clear pixels all at 5 and no visible pixel at 5 gives 5.
  if (!b->HasAlphaChannel()) return -1;
  TIEBitmap* a = b->GetAlphaChannel();
  int32_t index = -1;
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(b->GetScanLine(y));
    const auto* q = static_cast<const uint8_t*>(a->GetScanLine(y));
    for (int32_t x = 0; x < b->Width(); ++x) {
      if (q[x] == 0) {
        if (index >= 0 && p[x] != index) return -1;
        index = p[x];
      }
    }
  }
  // No fully clear pixel at all.
  if (index < 0) return -1;
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(b->GetScanLine(y));
    const auto* q = static_cast<const uint8_t*>(a->GetScanLine(y));
    for (int32_t x = 0; x < b->Width(); ++x) {
      if (q[x] != 0 && p[x] == index) return -1;
    }
  }
  return index;
}

// Resource 1036: a 28-byte header and the thumbnail as a JPEG of default parameters.
void MakePSDThumbnail(TIEStreamWriter& out, TIEBitmap& thumbnail) {
  // Encoded from a 24-bit copy, so the caller's thumbnail keeps its format.
  TIEBitmap rgb;
  rgb.Assign(&thumbnail);
  rgb.SetPixelFormat(ie24RGB);
  TMemoryStream jpeg;
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  // An encoder that throws or aborts leaves the resource out without failing the whole file.
  try {
    WriteJPEGStream(&jpeg, &rgb, params, progress);
  } catch (const Exception&) {
    return;
  }
  if (aborting) return;
  const uint32_t w = static_cast<uint32_t>(rgb.Width()), h = static_cast<uint32_t>(rgb.Height());
  std::vector<uint8_t> d(28);
  const auto put32 = [&](int o, uint32_t v) {
    d[o] = v >> 24; d[o + 1] = v >> 16; d[o + 2] = v >> 8; d[o + 3] = v;
  };
  // Big-endian fields: 1, width, height, row bytes, total bytes, JPEG size, then the words 24 and
  // 1 at offsets 24 and 26; a 160 by 120 thumbnail gives 480 and 57600.
  put32(0, 1);
  put32(4, w);
  put32(8, h);
  put32(12, w * 3);
  put32(16, w * h * 3);
  put32(20, static_cast<uint32_t>(jpeg.Size()));
  d[25] = 24;
  d[27] = 1;
  const auto* j = static_cast<const uint8_t*>(jpeg.Memory());
  d.insert(d.end(), j, j + jpeg.Size());
  WritePSDResource(out, 1036, d.data(), static_cast<int64_t>(d.size()));
}

}  // namespace

void WritePSDImageResources(TIEStreamWriter& out, TIOParamsVals& params, TIEBitmap* bitmap) {
  const int64_t field = out.Stream()->Position();
  out.U32BE(0);
  uint8_t res[16] = {};
  const auto put32 = [&](int o, uint32_t v) {
    res[o] = v >> 24; res[o + 1] = v >> 16; res[o + 2] = v >> 8; res[o + 3] = v;
  };
  // Each resolution is 16.16 fixed point (300 dpi gives 0x012C0000), followed by two unit words
  // set to 1.
  put32(0, static_cast<uint32_t>(params.DpiX()) << 16);
  res[5] = 1; res[7] = 1;
  put32(8, static_cast<uint32_t>(params.DpiY()) << 16);
  res[13] = 1; res[15] = 1;
  WritePSDResource(out, 1005, res, 16);
  if (bitmap->PixelFormat() == ie8p) {
    const int32_t index = TransparentIndexOf(bitmap);
    if (index >= 0) {
      // The index goes out as a big-endian word.
      const uint8_t v[2] = {0, static_cast<uint8_t>(index)};
      WritePSDResource(out, 1047, v, 2);
    }
  }
  if (params.IPTC_Info.Count() > 0) {
    std::unique_ptr<uint8_t[]> buffer;
    int32_t size = 0;
    params.IPTC_Info.SaveToBuffer(buffer, size, false);
    if (size > 0) WritePSDResource(out, 1028, buffer.get(), size);
  }
  if (params.HasInputICC()) {
    TMemoryStream icc;
    params.GetInputICC()->SaveToStream(&icc, true);
    if (icc.Size() > 0) WritePSDResource(out, 1039, icc.Memory(), icc.Size());
  }
  if (params.EXIF_Bitmap && !params.EXIF_Bitmap->IsEmpty()) MakePSDThumbnail(out, *params.EXIF_Bitmap);
  if (!params.XMP_Info.empty())
    WritePSDResource(out, 1060, params.XMP_Info.data(), static_cast<int64_t>(params.XMP_Info.size()));
  // The section ends even, and its length field is patched to count the bytes after it.
  if (out.Stream()->Position() & 1) out.U8(0);
  PSDPatchLength(out, field);
}

