// Pictures and a capture of what a document writer (PostScript, PDF) puts into a stream.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "IETestImages.h"
#include "TestSupport.h"
#include "iesrc/codecs/bmpfilt.h"

namespace doctools {

// A picture with areas of one colour and noise, so that every coder has runs and literals.
inline std::unique_ptr<TIEBitmap> Picture(TIEPixelFormat format, int w, int h, uint32_t seed) {
  auto b = pelutest::MakeRandomImage(format, w, h, seed);
  for (int y = 0; y < h / 2; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    std::memset(row, y % 3 ? 0xFF : 0x0F, static_cast<size_t>(b->GetRowLen()) / 2);
  }
  return b;
}

// A smooth picture for the lossy JPEG coding.
inline std::unique_ptr<TIEBitmap> Smooth(int w, int h) {
  auto b = std::make_unique<TIEBitmap>();
  EXPECT_TRUE(b->Allocate(w, h, ie24RGB));
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 3);
      row[3 * x + 1] = static_cast<uint8_t>(y * 5);
      row[3 * x + 2] = static_cast<uint8_t>(200 - x - y);
    }
  }
  return b;
}

struct Written {
  std::string bytes;
  bool aborted = false;
};

using TDocumentWriter = void (*)(TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressRec&);

inline Written Write(TDocumentWriter writer, TIEBitmap& bitmap, TIOParamsVals& params) {
  Written out;
  TIEProgressRec progress;
  progress.AbortFlag = &out.aborted;
  TStringStream stream;
  writer(&stream, &bitmap, params, progress);
  out.bytes = stream.DataString();
  return out;
}

inline std::string Save(const pelutest::TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string file = dir.file(name);
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

}  // namespace doctools
