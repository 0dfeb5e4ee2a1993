#pragma once
// The PSD tests' runs of the codec: a progress record with its abort flag and error text, a
// picture written to bytes, bytes read back.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "iesrc/codecs/iepsd.h"
#include "platform/rtl/Streams.h"

namespace psdtest {

struct TRun {
  bool aborting = false;
  std::string error;
  TIEProgressRec progress;
  TRun() {
    progress.AbortFlag = &aborting;
    progress.ErrorText = &error;
  }
};

// Written twice: into a memory stream, whose rows are packed in place at the end, and into a
// string stream, which gets them from packed blocks; the two must agree byte for byte.
inline std::vector<uint8_t> Write(TIEBitmap& b, TRun& run, const std::vector<TIELayer*>& layers = {},
                                  TIOParamsVals* given = nullptr) {
  TMemoryStream s;
  TIOParamsVals params(nullptr);
  WritePSDStream(&s, given ? *given : params, run.progress, layers, &b);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  std::vector<uint8_t> file(p, p + s.Size());
  TStringStream plain;
  TIOParamsVals again(nullptr);
  WritePSDStream(&plain, given ? *given : again, run.progress, layers, &b);
  EXPECT_EQ(std::string(file.begin(), file.end()), plain.DataString()) << "memory and string stream differ";
  return file;
}

inline void Read(const std::vector<uint8_t>& data, TIEBitmap& b, TRun& run, TIOParamsVals& params,
                 bool loadLayers = false, TIEPSDLayerList* layers = nullptr) {
  TMemoryStream s;
  s.Write(data.data(), static_cast<int64_t>(data.size()));
  s.SetPosition(0);
  ReadPSDStream(&s, &b, params, run.progress, loadLayers, layers);
}

inline void Read(const std::vector<uint8_t>& data, TIEBitmap& b, TRun& run, bool native = true,
                 bool loadLayers = false, TIEPSDLayerList* layers = nullptr) {
  TIOParamsVals params(nullptr);
  params.NativePixelFormat = native;
  Read(data, b, run, params, loadLayers, layers);
}

// The RGBA bytes of a bitmap read by us (opaque where it has no alpha).
inline std::vector<uint8_t> Rgba(TIEBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TIEColorTriple c = b.GetPixel24(x, y);
      const uint8_t a = b.HasAlphaChannel() ? b.GetAlphaChannel()->GetPixel8(x, y) : 255;
      out.insert(out.end(), {c.r, c.g, c.b, a});
    }
  return out;
}

}  // namespace psdtest
