// Feeds arbitrary bytes to the TIFF reader's EXIF, GPS and maker-note mapping, writes what it
// found back as directories and reads those again: no read may leave the data, and our own
// directories must read back without an abort.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/tiffilt.h"
#include "platform/rtl/Streams.h"

namespace {

bool ReadParams(const std::string& bytes, TIOParamsVals& params) {
  TStringStream stream(bytes);
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> mask;
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  int32_t pages = 0;
  ReadTIFFStream(&bitmap, &stream, pages, false, true, true, mask, true, progress, params);
  return !aborting;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IEMaxPixelCount = IEDefaultMaxPixelCount;
  TIOParamsVals params(nullptr);
  if (!ReadParams(std::string(reinterpret_cast<const char*>(data), size), params)) return 0;
  TStringStream out;
  out.Write("II*\0\0\0\0\0", 8);
  std::vector<TIFFEntry> ifd0;
  bool aborting = false;
  WriteEXIFTags(ifd0, &out, 0, params, aborting);
  TIFFEntry width{256, 4, 1, {1, 0, 0, 0}}, height{257, 4, 1, {1, 0, 0, 0}};
  ifd0.push_back(width);
  ifd0.push_back(height);
  if (out.Position() & 1) out.Write("", 1);
  const uint32_t directory = static_cast<uint32_t>(out.Position());
  const uint16_t count = static_cast<uint16_t>(ifd0.size());
  out.Write(&count, 2);
  std::sort(ifd0.begin(), ifd0.end(), [](const TIFFEntry& a, const TIFFEntry& b) { return a.Tag < b.Tag; });
  for (const TIFFEntry& e : ifd0) {
    out.Write(&e.Tag, 2);
    out.Write(&e.Type, 2);
    out.Write(&e.Count, 4);
    out.Write(e.Raw, 4);
  }
  out.Write("\0\0\0\0", 4);
  out.SetPosition(4);
  out.Write(&directory, 4);
  TIOParamsVals again(nullptr);
  if (aborting || !ReadParams(out.DataString(), again)) __builtin_trap();
  if (again.EXIF_Make != params.EXIF_Make || again.EXIF_GPSVersionID.empty() != params.EXIF_GPSVersionID.empty()) {
    __builtin_trap();
  }
  return 0;
}
