// The I/O unit's start-up hands the LZW coders to every parameter set.
#include <gtest/gtest.h>

#include "iesrc/codecs/giflzw.h"
#include "iesrc/codecs/tiflzw.h"
#include "iesrc/io/roradirio.h"

namespace {

TEST(GIFLZW, EveryParameterSetCarriesTheCoders) {
  TIOParamsVals params(nullptr);
  EXPECT_EQ(params.GIF_LZWDecompress, &GIFLZWDecompress);
  EXPECT_EQ(params.GIF_LZWCompress, &GIFLZWCompress);
}

TEST(TIFFLZW, EveryParameterSetCarriesTheCoders) {
  TIOParamsVals params(nullptr);
  EXPECT_EQ(params.TIFF_LZWDecompress, &TIFFLZWDecompress);
  EXPECT_EQ(params.TIFF_LZWCompress, &TIFFLZWCompress);
}

}  // namespace
