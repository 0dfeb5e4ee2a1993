// The GIF members: animations composed as ImageMagick's -coalesce composes them, the frame count
// returned, single frames left alone, the background taken from the file, and a failed save
// that keeps the old file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "iesrc/io/roradirio.h"
#include "tests/iesrc/codecs/GifTestFiles.h"

namespace {

using pelutest::GifFrame;
using pelutest::Quote;

// Counts OnFinishWork calls only; the handler captures this, so the object must not be copied.
struct Component {
  TRoradIrIO io{nullptr};
  int finishes = 0;
  Component() {
    io.OnFinishWork = [this](TObject*) { ++finishes; };
  }
};

TEST(GIFMembers, AnimationsComposeAsImageMagickCoalesces) {
  // A missing convert makes the test fail rather than skip.
  ASSERT_TRUE(pelutest::HaveTool("convert")) << "convert (ImageMagick) is missing";
  pelutest::TScratch scratch;
  // Frame 1 is cleared to the background after it shows (disposal 2); the others stay (1). The
  // last frame has transparent pixels.
  const std::string make =
      "convert -dispose none -size 30x20 xc:red -dispose background \\( -size 10x8 xc:blue -repage +3+4 \\) "
      "-dispose none \\( -size 6x6 xc:lime -repage +12+9 \\) "
      "\\( -size 8x8 xc:none -fill yellow -draw 'rectangle 2,2 5,5' -repage +1+2 \\) " +
      Quote(scratch.File("anim.gif"));
  ASSERT_TRUE(pelutest::RunTool(make)) << make;
  // +adjoin with %d writes each composed frame to its own raw 8-bit RGBA file, frame0.rgba to
  // frame3.rgba.
  const std::string coalesce = "convert " + Quote(scratch.File("anim.gif")) + " -coalesce +adjoin -depth 8 " +
                               Quote("rgba:" + scratch.File("frame%d.rgba"));
  ASSERT_TRUE(pelutest::RunTool(coalesce)) << coalesce;
  for (int n = 0; n < 4; ++n) {
    Component c;
    c.io.Params().GIF_ImageIndex = n;
    // The return value is the frame count, 4, whichever index is asked for.
    EXPECT_EQ(c.io.LoadFromFileGIF(scratch.File("anim.gif")), 4);
    ASSERT_FALSE(c.io.Aborting());
    EXPECT_EQ(c.finishes, 1);
    EXPECT_EQ(c.io.Params().FileType, fiGIF);
    EXPECT_EQ(c.io.Params().GIF_ImageIndex, n);
    TIEBitmap& b = *c.io.IEBitmap();
    ASSERT_EQ(b.Width(), 30);
    ASSERT_EQ(b.Height(), 20);
    const std::vector<uint8_t> rgba = pelutest::ReadBytes(scratch.File("frame" + std::to_string(n) + ".rgba"));
    ASSERT_EQ(rgba.size(), 30u * 20 * 4);
    int compared = 0;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 30; ++x) {
        const uint8_t* m = &rgba[(y * 30 + x) * 4];
        // Pixels that ImageMagick leaves fully transparent are skipped; only opaque ones are
        // compared.
        if (m[3] == 0) continue;
        const TIEColorTriple ours = b.GetPixelAsRGB(x, y);
        // The triple is filled from the RGBA bytes in reverse order, blue first.
        ASSERT_EQ(ours, (TIEColorTriple{m[2], m[1], m[0]})) << "frame " << n << " at " << x << "," << y;
        ++compared;
      }
    }
    // More than 500 of the 600 pixels must have been compared, so a frame that came out almost
    // entirely transparent cannot pass.
    EXPECT_GT(compared, 500) << n;
  }
}

TEST(GIFMembers, FiveFramesWithIndexThreeAndASingleFrame) {
  std::vector<GifFrame> frames;
  for (int i = 0; i < 5; ++i) {
    GifFrame f;
    // The five 2 x 2 frames sit side by side at x = 0, 2, 4, 6, 8, and frame i uses only palette
    // index i + 1.
    f.Left = i * 2;
    f.W = 2;
    f.H = 2;
    f.Indices.assign(4, static_cast<uint8_t>(i + 1));
    f.CodeBits = 3;
    f.Control = true;
    f.Flags = 1 << 2;
    frames.push_back(f);
  }
  const std::vector<uint8_t> table = {0, 0, 0, 10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0, 50, 0, 0};
  TStringStream stream(pelutest::MakeGif(10, 3, table, frames, std::string("\x21\xFE\x02hi\x00", 6), 0));
  Component c;
  // Index 3 asks for the fourth frame; the composed screen shows frames 0 to 3 together.
  c.io.Params().GIF_ImageIndex = 3;
  // The count of all five frames is returned, not the index.
  EXPECT_EQ(c.io.LoadFromStreamGIF(&stream), 5);
  ASSERT_FALSE(c.io.Aborting());
  // Four passes over the stream, one comment.
  EXPECT_EQ(c.io.Params().GIF_Comments.Count(), 1);
  TIEBitmap& b = *c.io.IEBitmap();
  ASSERT_EQ(b.Width(), 10);
  ASSERT_EQ(b.Height(), 3);
  for (int i = 0; i < 5; ++i) {
    // Frames 0 to 3 are drawn and stay; frame 4 and the row below are the screen's background.
    const bool drawn = i <= 3;
    // For example, i = 2 reads x = 4 and expects red 30; for i = 4, x = 8 has not been drawn yet
    // and reads 0.
    EXPECT_EQ(b.GetPixelAsRGB(i * 2, 0).r, drawn ? 10 * (i + 1) : 0) << i;
    EXPECT_EQ(b.GetAlphaChannel()->GetPixel8(i * 2 + 1, 1), drawn ? 255 : 0) << i;
  }
  // Row 2 lies below every 2-high frame, so it stays transparent background.
  EXPECT_EQ(b.GetAlphaChannel()->GetPixel8(0, 2), 0);

  // One frame: the frame itself, not the screen.
  TStringStream single(pelutest::MakeGif(10, 3, table, {frames[2]}, {}, 0));
  Component one;
  EXPECT_EQ(one.io.LoadFromStreamGIF(&single), 1);
  EXPECT_EQ(one.io.IEBitmap()->Width(), 2);
  EXPECT_EQ(one.io.IEBitmap()->Height(), 2);
}

TEST(GIFMembers, BackgroundIsTheTransparentColourElseTheFiles) {
  const std::vector<uint8_t> table = {1, 2, 3, 200, 100, 50};
  GifFrame f;
  f.W = 2;
  f.Indices = {0, 1};
  for (bool transparent : {false, true}) {
    // Transparent = 1 is set in both passes, but it only takes effect when the control block is
    // written.
    f.Control = transparent;
    f.Flags = 1;
    f.Transparent = 1;
    TStringStream stream(pelutest::MakeGif(2, 1, table, {f}, {}, 0));
    Component c;
    c.io.LoadFromStreamGIF(&stream);
    ASSERT_FALSE(c.io.Aborting());
    // TripleToColor receives the colours in reverse byte order, matching the blue-first triple
    // above.
    EXPECT_EQ(c.io.Background(), transparent ? TripleToColor({50, 100, 200}) : TripleToColor({3, 2, 1}));
  }
}

TEST(GIFMembers, AFailedSaveKeepsTheOldFile) {
  pelutest::TempDir dir;
  const std::string file = dir.file("old.gif");
  // The old content is there so the test can show that a failed save does not truncate the file.
  std::ofstream(file, std::ios::binary) << "old content";
  // A width of 70000 is larger than the 16-bit size field of GIF can hold, so the save must abort.
  TIEBitmap wide(70000, 1, ie24RGB);
  Component c;
  c.io.AttachedIEBitmap(&wide);
  c.io.SaveToFile(file);
  EXPECT_TRUE(c.io.Aborting());
  EXPECT_EQ(c.finishes, 1);
  const std::vector<uint8_t> kept = pelutest::ReadBytes(file);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "old content");
}

}  // namespace
