// The preset frames: the list start-up builds, and the pictures as Pillow reads them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TestSupport.h"
#include "iesrc/core/iepresetim.h"

namespace {

struct Expected {
  int width, height;
  const char* mode;
  TRect inner;
};
const Expected kExpected[PresetImageCount] = {
    {162, 159, "RGBA", {18, 29, 140, 119}},
    {112, 100, "RGB", {13, 1, 95, 98}},
    {163, 108, "P", {30, 14, 147, 92}},
    {150, 150, "P", {17, 17, 131, 131}},
};

TEST(PresetImages, ListBuiltAtStartUp) {
  ASSERT_NE(PresetImages, nullptr);
  ASSERT_EQ(PresetImages->size(), 4u);
  for (int i = 0; i < PresetImageCount; ++i) {
    const TIEPresetImage& p = *(*PresetImages)[i];
    EXPECT_EQ(p.Format, 8);
    EXPECT_EQ(p.Inner, kExpected[i].inner) << i;
    EXPECT_EQ(p.Data, PresetPictures[i].Data);
    EXPECT_EQ(p.DataSize, PresetPictures[i].Size);
    ASSERT_GT(p.DataSize, 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.Data) + 1, 3), "PNG");
  }
}

// The final hook frees the list; the next start builds it again.
TEST(PresetImages, FinalAndInitAgain) {
  PresetImagesFinal();
  EXPECT_EQ(PresetImages, nullptr);
  PresetImagesFinal();
  PresetImagesInit();
  ASSERT_NE(PresetImages, nullptr);
  EXPECT_EQ(PresetImages->size(), 4u);
}

// Pillow reads each picture with the table's size and colour type; the inner rectangle is one
// plain colour (or fully transparent) and the frame's pixels around it are not.
TEST(PresetImages, PillowReadsFramesAroundTheInnerRectangles) {
  pelutest::TempDir dir;
  for (int i = 0; i < PresetImageCount; ++i) {
    const TIEPresetImage& p = *(*PresetImages)[i];
    const std::string file = dir.file("preset" + std::to_string(i) + ".png");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(p.Data), p.DataSize);
    const TRect r = p.Inner;
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1]); im.load()\n"
        "l, t, r, b = map(int, sys.argv[2:6])\n"
        "rgba = im.convert('RGBA')\n"
        "inner = set(rgba.crop((l, t, r, b)).getdata())\n"
        "ring = set(rgba.getpixel((x, y)) for x in range(l - 1, r + 1) for y in (t - 1, b) if 0 <= y < im.height)\n"
        "ring |= set(rgba.getpixel((x, y)) for y in range(t, b) for x in (l - 1, r) if 0 <= x < im.width)\n"
        "print(im.width, im.height, im.mode, len(inner), len(ring & inner))\n";
    std::ofstream(dir.file("check.py")) << script;
    std::string out;
    ASSERT_EQ(pelutest::RunCommand(std::string(PELU_TEST_PYTHON) + " " + dir.file("check.py") + " " + file + " " +
                                       std::to_string(r.Left) + " " + std::to_string(r.Top) + " " +
                                       std::to_string(r.Right) + " " + std::to_string(r.Bottom),
                                   &out),
              0)
        << out;
    const Expected& e = kExpected[i];
    EXPECT_EQ(out, std::to_string(e.width) + " " + std::to_string(e.height) + " " + e.mode + " 1 0\n") << i;
  }
}

}  // namespace
