// The icon and cursor members: cursors in a file named .ico, the mask as alpha channel, the
// hot spot, parameters without pixels.
#include <gtest/gtest.h>

#include <filesystem>

#include "../codecs/CodecCorpus.h"
#include "TestSupport.h"
#include "iesrc/io/roradirio.h"

namespace {

TEST(IcoMembers, CursorContentUnderEitherNameAndItsMaskAsAlpha) {
  const auto entries = pelutest::CorpusEntries("ico");
  const std::string cursor = pelutest::CorpusFile("cur_hand_4.cur");
  ASSERT_TRUE(std::filesystem::exists(cursor));
  pelutest::TempDir dir;
  const std::string asIcon = dir.file("cursor.ico");
  std::filesystem::copy_file(cursor, asIcon);
  // The same bytes give fiICO under the .ico name and fiCUR under the .cur name, so with true as
  // the second argument the file's extension decides between the two kinds.
  EXPECT_EQ(FindFileFormat(asIcon, true), fiICO);
  EXPECT_EQ(FindFileFormat(cursor, true), fiCUR);
  EXPECT_EQ(FindFileFormat(cursor, false), fiICO) << "the icon probe runs first and takes both kinds";

  TIEBitmap target;
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(&target);
  io.LoadFromFile(cursor);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(io.Params().FileType, fiCUR);
  // The hot spot, 5 and 7, is read from the cursor's own header and kept in the parameters.
  EXPECT_EQ(io.Params().CUR_XHotSpot, 5);
  EXPECT_EQ(io.Params().CUR_YHotSpot, 7);
  ASSERT_TRUE(target.HasAlphaChannel());
  // The cursor's mask becomes the alpha channel: pixel (0, 0) is fully transparent and pixel (10,
  // 5) fully opaque.
  EXPECT_EQ(target.GetAlphaChannel()->GetPixel8(0, 0), 0);
  EXPECT_EQ(target.GetAlphaChannel()->GetPixel8(10, 5), 255);

  TRoradIrIO params(nullptr);
  params.ParamsFromFile(pelutest::CorpusFile("ico_magick_multi.ico"));
  EXPECT_EQ(params.Params().FileType, fiICO);
  EXPECT_EQ(params.Params().ICO_Sizes[1].Width, 32);
  // In an icon's directory a width byte of 0 stands for 256, so the third size reads as 256.
  EXPECT_EQ(params.Params().ICO_Sizes[2].Width, 256) << "size byte 0";
}

}  // namespace
