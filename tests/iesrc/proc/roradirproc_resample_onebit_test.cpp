// Resampling 1-bit pictures: the result does not depend on what the destination's memory held
// before. Writers copy 1-bit rows byte for byte, bits past the last pixel included, so those
// bits must come out the same (0) every time.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "IETestImages.h"
#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"

namespace {

// Every row of `b`: whole rows for ie1g, the pixels' bytes otherwise.
std::vector<uint8_t> Rows(TIEBitmap* b) {
  const bool bits = b->GetPixelFormat() == ie1g;
  const int32_t used = bits ? b->GetRowLen() : b->Width() * IEBitsPerPixel[b->GetPixelFormat()] / 8;
  std::vector<uint8_t> all;
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b->GetScanLine(y));
    all.insert(all.end(), row, row + used);
  }
  return all;
}

// A destination in `format` whose memory holds `garbage` everywhere.
std::unique_ptr<TIEBitmap> Prefilled(int32_t w, int32_t h, TIEPixelFormat format, uint8_t garbage) {
  auto d = std::make_unique<TIEBitmap>(w, h, format);
  for (int32_t y = 0; y < h; ++y) std::memset(d->GetScanLine(y), garbage, static_cast<size_t>(d->GetRowLen()));
  return d;
}

struct Size {
  int32_t w, h;
};

}  // namespace

TEST(RoradIrProcResampleOneBit, ResultDoesNotDependOnTheDestinationsOldBytes) {
  const auto s = pelutest::MakeRandomImage(ie1g, 29, 17, 5);
  const TResampleFilter filters[] = {rfNone, rfProjectBW, rfProjectWB, rfFastLinear, rfBilinear, rfLanczos3, rfTriangle};
  for (const Size c : {Size{5, 4}, Size{13, 23}, Size{61, 9}, Size{32, 3}, Size{1, 1}}) {
    for (const TResampleFilter f : filters) {
      const TIEPixelFormat out = f == rfNone || f == rfProjectBW || f == rfProjectWB ? ie1g : ie24RGB;
      const auto zeros = Prefilled(c.w, c.h, out, 0x00);
      const auto ones = Prefilled(c.w, c.h, out, 0xFF);
      const auto mixed = Prefilled(c.w, c.h, out, 0x5A);
      ResampleBitmap(s.get(), zeros.get(), f, nullptr);
      ResampleBitmap(s.get(), ones.get(), f, nullptr);
      ResampleBitmap(s.get(), mixed.get(), f, nullptr);
      ASSERT_EQ(zeros->GetPixelFormat(), out);
      const std::vector<uint8_t> expected = Rows(zeros.get());
      EXPECT_EQ(Rows(ones.get()), expected) << "filter " << static_cast<int>(f) << " to " << c.w << "x" << c.h;
      EXPECT_EQ(Rows(mixed.get()), expected) << "filter " << static_cast<int>(f) << " to " << c.w << "x" << c.h;
      if (out != ie1g) continue;
      // Bits past the last pixel are 0.
      for (int32_t y = 0; y < c.h; ++y) {
        const auto* row = static_cast<const uint8_t*>(ones->GetScanLine(y));
        for (int32_t x = c.w; x < ones->GetRowLen() * 8; ++x) {
          ASSERT_FALSE(GetBit(row, x)) << "filter " << static_cast<int>(f) << " row " << y << " bit " << x;
        }
      }
    }
  }
}

TEST(RoradIrProcResampleOneBit, SourcePaddingNeverReachesThePixels) {
  // Only the pixels' bits of the source are set; the rest keeps what the allocation held (under a
  // memory checker: undefined, so that any use of it is reported).
  const auto model = pelutest::MakeRandomImage(ie1g, 27, 11, 6);
  TIEBitmap s;
  ASSERT_TRUE(s.Allocate(27, 11, ie1g));
  for (int32_t y = 0; y < 11; ++y) {
    for (int32_t x = 0; x < 27; ++x) SetBit(static_cast<uint8_t*>(s.GetScanLine(y)), x, model->GetPixelBit(x, y));
  }
  for (int f = rfNone; f <= rfProjectWB; ++f) {
    const auto filter = static_cast<TResampleFilter>(f);
    const TIEPixelFormat out = filter == rfNone || filter == rfProjectBW || filter == rfProjectWB ? ie1g : ie24RGB;
    for (const Size c : {Size{9, 5}, Size{40, 23}}) {
      const auto expected = Prefilled(c.w, c.h, out, 0x00);
      ResampleBitmap(model.get(), expected.get(), filter, nullptr);
      TIEBitmap fresh(c.w, c.h, out);
      ResampleBitmap(&s, &fresh, filter, nullptr);
      EXPECT_EQ(Rows(&fresh), Rows(expected.get())) << "filter " << f << " to " << c.w << "x" << c.h;
    }
  }
}
