// The GIF codec: frames of animations that Pillow and ImageMagick wrote decode as netpbm's
// giftopnm decodes them; our files read back alike in Pillow and giflib; the reader's and
// writer's edge cases on streams laid out byte by byte; damaged streams refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GifTestFiles.h"
#include "TestSupport.h"
#include "iesrc/codecs/giffilter.h"
#include "iesrc/codecs/iecodec.h"

namespace {

using pelutest::GifFrame;
using pelutest::MakeGif;
using pelutest::Quote;
using pelutest::ReadBytes;
using pelutest::RunTool;

// Holds everything one read fills. Frames starts at -1 so a count the reader writes can be told
// from none; Steps keeps each progress value.
struct TRead {
  TIOParamsVals Params{nullptr};
  TIEBitmap Bitmap;
  std::unique_ptr<TIEMask> Mask;
  int32_t Frames = -1;
  bool Abort = false;
  std::vector<int32_t> Steps;
};

// Reads frame `index` (from 0) of `bytes` into `r`. Values already set in r.Params, such as
// NativePixelFormat, carry into the read; the image index and the decompressor are set on each
// call.
void Read(TRead& r, const std::string& bytes, int index, bool preview = false, bool ignoreAlpha = false) {
  TStringStream stream(bytes);
  r.Params.GIF_ImageIndex = index;
  r.Params.GIF_LZWDecompress = GIFLZWDecompress;
  TIEProgressRec progress;
  progress.AbortFlag = &r.Abort;
  progress.ProgressProc = [&r](TObject*, int32_t p) { r.Steps.push_back(p); };
  ReadGIFStream(&stream, &r.Bitmap, r.Frames, ignoreAlpha, r.Mask, preview, progress, r.Params);
}

// Converts a copy to 24 bits, leaving `b` in its own format. It emits red, green and blue per
// pixel by taking each pixel's scan-line bytes from the third to the first, the order giftopnm's
// PPM and gif2rgb use.
std::vector<uint8_t> RGBOf(TIEBitmap& b) {
  TIEBitmap copy;
  copy.AssignImage(&b);
  copy.SetPixelFormat(ie24RGB);
  std::vector<uint8_t> rgb;
  for (int32_t y = 0; y < copy.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(copy.GetScanLine(y));
    for (int32_t x = 0; x < copy.Width(); ++x) rgb.insert(rgb.end(), {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]});
  }
  return rgb;
}

// Returns the whole file as a string, in the form the reader helper takes.
std::string FileText(const std::string& file) {
  const std::vector<uint8_t> b = ReadBytes(file);
  return std::string(b.begin(), b.end());
}

// All three frames of both animations must match giftopnm's output in size and pixels. giftopnm
// counts frames from 1 and the reader from 0.
TEST(GIFReference, FramesOfPillowAndImageMagickAnimationsDecodeAsGiftopnm) {
  ASSERT_TRUE(pelutest::HaveTool("giftopnm")) << "giftopnm (netpbm) is missing";
  ASSERT_TRUE(pelutest::HaveTool("convert")) << "convert (ImageMagick) is missing";
  pelutest::TScratch scratch;
  // Pillow: three frames of their own palettes, one interlaced, one with a transparent index.
  const std::string pillow = std::string(PELU_TEST_PYTHON) + " -c '" R"(
import sys
from PIL import Image
frames = []
for k in range(3):
    im = Image.new("RGB", (37, 23))
    im.putdata([((x * 7 + k * 40) % 256, (y * 11) % 256, (x * y + k) % 256) for y in range(23) for x in range(37)])
    frames.append(im.quantize(colors=[256, 16, 4][k]))
frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=[10, 20, 30],
               transparency=3, disposal=[1, 2, 1], interlace=True, optimize=False)
)" "' " + Quote(scratch.File("pillow.gif"));
  ASSERT_TRUE(RunTool(pillow)) << pillow;
  // ImageMagick: frames of different sizes and offsets on a larger screen.
  const std::string magick = "convert -size 40x30 xc:red \\( -size 10x12 gradient:blue-yellow -repage +5+7 \\) "
                             "\\( -size 21x3 plasma:fractal -colors 13 -repage +19+26 \\) -set dispose background " +
                             Quote(scratch.File("magick.gif"));
  ASSERT_TRUE(RunTool(magick)) << magick;
  for (const std::string name : {"pillow.gif", "magick.gif"}) {
    const std::string bytes = FileText(scratch.File(name));
    for (int n = 0; n < 3; ++n) {
      // giftopnm's output is piped through ppmtoppm before ReadPPM loads it.
      const std::string command = "giftopnm --image=" + std::to_string(n + 1) + " " + Quote(scratch.File(name)) +
                                  " | ppmtoppm > " + Quote(scratch.File("frame.ppm"));
      ASSERT_TRUE(RunTool(command)) << command;
      int w = 0, h = 0;
      const std::vector<uint8_t> expected = pelutest::ReadPPM(scratch.File("frame.ppm"), w, h);
      TRead r;
      Read(r, bytes, n);
      ASSERT_FALSE(r.Abort) << name << " frame " << n;
      // The reader reports the file's three frames whichever frame it decodes.
      EXPECT_EQ(r.Frames, 3);
      EXPECT_EQ(r.Params.ImageCount(), 3);
      ASSERT_EQ(r.Bitmap.Width(), w) << name << " frame " << n;
      ASSERT_EQ(r.Bitmap.Height(), h) << name << " frame " << n;
      EXPECT_EQ(RGBOf(r.Bitmap), expected) << name << " frame " << n;
    }
  }
}

// A picture of at most `colours` colours (so that the quantizer keeps them exactly) with a
// checker of transparent pixels when `alpha`.
void FillPicture(TIEBitmap& b, int w, int h, int colours, bool alpha) {
  // Pixel colour index c is (x x 3 + y x 5) mod colours. Red is c x 255 / (colours - 1), which
  // differs for each index, so the picture never has more than `colours` colours; std::max guards
  // the one-colour case.
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int x = 0; x < w; ++x) {
      const int c = (x * 3 + y * 5) % colours;
      row[x * 3] = static_cast<uint8_t>(c * 255 / std::max(1, colours - 1));
      row[x * 3 + 1] = static_cast<uint8_t>(255 - c * 17);
      row[x * 3 + 2] = static_cast<uint8_t>(c * 29);
    }
  }
  if (!alpha) return;
  TIEBitmap* a = b.GetAlphaChannel();
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(a->GetScanLine(y));
    // Where (x / 3 + y / 2) mod 4 is 0, pixels take alpha 0 (odd x) or 100 (even x); everywhere
    // else they are opaque.
    for (int x = 0; x < w; ++x) row[x] = ((x / 3 + y / 2) % 4 == 0) ? (x % 2 ? 0 : 100) : 255;
  }
}

TEST(GIFReference, PillowAndGiflibReadOurFiles) {
  ASSERT_TRUE(pelutest::HaveTool("gif2rgb")) << "gif2rgb (giflib-tools) is missing";
  pelutest::TScratch scratch;
  for (int bits : {1, 2, 4, 8}) {
    for (bool interlaced : {false, true}) {
      for (bool alpha : {false, true}) {
        const std::string what = std::to_string(bits) + " bits" + (interlaced ? " interlaced" : "") + (alpha ? " alpha" : "");
        const int w = 41, h = 19;
        // With alpha one entry is the transparent one, and one bit becomes two.
        const int colours = bits == 1 ? 2 : (1 << bits) - (alpha ? 1 : 0);
        // At 4 bits with alpha this leaves 15 colours, keeping index 15 free for transparency.
        TIEBitmap picture;
        FillPicture(picture, w, h, colours, alpha);
        TIOParamsVals params(nullptr);
        params.BitsPerSample = bits;
        params.GIF_Interlaced = interlaced;
        params.GIF_LZWCompress = GIFLZWCompress;
        // A 300-character comment, an empty one and a short one; the reader checks below show how
        // each comes back.
        params.GIF_Comments.Add(std::string(300, 'c'));
        params.GIF_Comments.Add("");
        params.GIF_Comments.Add("second line");
        bool abort = false;
        TIEProgressRec progress;
        progress.AbortFlag = &abort;
        TStringStream out;
        WriteGIFStream(&out, &picture, params, progress);
        ASSERT_FALSE(abort) << what;
        scratch.Write("ours.gif", out.DataString());
        const std::string script = std::string(PELU_TEST_PYTHON) +
                                   " -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                   "open(sys.argv[2], \"wb\").write(im.convert(\"RGBA\").tobytes())' " +
                                   Quote(scratch.File("ours.gif")) + " " + Quote(scratch.File("pillow.rgba"));
        ASSERT_TRUE(RunTool(script)) << script;
        const std::vector<uint8_t> pillow = ReadBytes(scratch.File("pillow.rgba"));
        const std::vector<uint8_t> source = RGBOf(picture);
        ASSERT_EQ(pillow.size(), size_t{4} * w * h) << what;
        for (int i = 0; i < w * h; ++i) {
          const uint8_t a = alpha ? static_cast<const uint8_t*>(picture.GetAlphaChannel()->GetScanLine(i / w))[i % w] : 255;
          // Partly transparent pixels (alpha 100) must also come out fully transparent in Pillow;
          // opaque ones must keep their exact colour.
          if (a != 255) {
            EXPECT_EQ(pillow[i * 4 + 3], 0) << what << " pixel " << i;
            continue;
          }
          ASSERT_EQ(pillow[i * 4 + 3], 255) << what << " pixel " << i;
          for (int c = 0; c < 3; ++c) ASSERT_EQ(pillow[i * 4 + c], source[i * 3 + c]) << what << " pixel " << i;
        }
        // gif2rgb output has no alpha, so it is checked only for opaque pictures.
        if (!alpha) {
          const std::string command = "gif2rgb -1 -o " + Quote(scratch.File("giflib.rgb")) + " " + Quote(scratch.File("ours.gif"));
          ASSERT_TRUE(RunTool(command)) << command;
          EXPECT_EQ(ReadBytes(scratch.File("giflib.rgb")), source) << what;
        }
        const std::string text = "giftext " + Quote(scratch.File("ours.gif")) + " > " + Quote(scratch.File("text"));
        ASSERT_TRUE(RunTool(text)) << text;
        const std::string shown = FileText(scratch.File("text"));
        EXPECT_NE(shown.find("GIF89 graphics control"), std::string::npos) << what;
        EXPECT_NE(shown.find("GIF89 comment"), std::string::npos) << what;
        if (alpha) {
          // The transparent index is the last entry of a table of at least 4 entries: 3 at 1 or 2
          // bits, 15 at 4 bits, 255 at 8 bits.
          const int transparent = (1 << std::max(bits, 2)) - 1;
          EXPECT_NE(shown.find("Transparent Index: " + std::to_string(transparent)), std::string::npos) << what;
        }
        // Our reader gives the comments back: the empty line is gone, the long one whole.
        TRead r;
        Read(r, out.DataString(), 0);
        ASSERT_EQ(r.Params.GIF_Comments.Count(), 3) << what;
        // The 300 characters come back as 255 and 45, the sizes of the data sub-blocks. The empty
        // comment leaves no line, so three lines remain.
        EXPECT_EQ(r.Params.GIF_Comments[0], std::string(255, 'c'));
        EXPECT_EQ(r.Params.GIF_Comments[1], std::string(45, 'c'));
        EXPECT_EQ(r.Params.GIF_Comments[2], "second line");
        EXPECT_EQ(r.Params.GIF_FlagTranspColor, alpha);
        EXPECT_EQ(r.Mask != nullptr, alpha) << what;
      }
    }
  }
}

const std::vector<uint8_t> kBlackWhite = {0, 0, 0, 255, 255, 255};
const std::vector<uint8_t> kWhiteBlack = {255, 255, 255, 0, 0, 0};

TEST(GIFReader, ThreeFramesGiveTheSecondWithItsControlValues) {
  std::vector<GifFrame> frames(3);
  for (int i = 0; i < 3; ++i) {
    // Frame i sits at (i, 2i), is 2 + i wide and 2 high, and holds only index i. Its packed value
    // is i shifted two bits, plus the transparency bit for frame 1 only, so frame 1's value 5
    // gives action 1. Its delay is 10 x (i + 1).
    frames[i] = GifFrame{i, i * 2, 2 + i, 2, {}, std::vector<uint8_t>(4 + 2 * i, static_cast<uint8_t>(i)), 2, false,
                         true, (i << 2) | (i == 1 ? 1 : 0), 10 * (i + 1), 1};
  }
  TRead r;
  Read(r, MakeGif(8, 8, {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3}, frames), 1);
  ASSERT_FALSE(r.Abort);
  EXPECT_EQ(r.Frames, 3);
  EXPECT_EQ(r.Bitmap.Width(), 3);
  EXPECT_EQ(r.Params.GIF_XPos, 1);
  EXPECT_EQ(r.Params.GIF_YPos, 2);
  EXPECT_EQ(r.Params.GIF_DelayTime, 20);
  EXPECT_EQ(r.Params.GIF_Action, 1);
  EXPECT_TRUE(r.Params.GIF_FlagTranspColor);
  // Transparent index 1 picks global table entry 1: red 40, green 50, blue 60.
  EXPECT_EQ(r.Params.GIF_TranspColor, (TIEColorTriple{60, 50, 40}));
  EXPECT_EQ(r.Steps, (std::vector<int32_t>{0, 30, 70, 100}));
  // Every pixel is index 1, the transparent one: the mask stays.
  ASSERT_NE(r.Mask, nullptr);
  // Every pixel of frame 1 is transparent, so the mask is kept and reads 0.
  EXPECT_EQ(r.Mask->GetPixel(0, 0), 0);
  // Past the last frame: nothing read, no abort.
  TRead past;
  // Index 7 is past the last of the three frames.
  Read(past, MakeGif(8, 8, kBlackWhite, frames), 7);
  EXPECT_FALSE(past.Abort);
  EXPECT_EQ(past.Frames, 3);
  EXPECT_EQ(past.Bitmap.Width(), 0);
}

TEST(GIFReader, PaletteOrderChoosesTheFormatAndNinthPixelStays) {
  std::vector<uint8_t> indices = {1, 0, 1, 0, 1, 0, 1, 0, 1};
  struct Case {
    std::vector<uint8_t> Table;
    bool Native;
    TIEPixelFormat Format;
  };
  // A black-then-white table reads as ie1g. White-then-black needs colours, so it reads as
  // ie24RGB, or as ie8p when native.
  for (const Case& c : {Case{kBlackWhite, false, ie1g}, Case{kWhiteBlack, false, ie24RGB}, Case{kWhiteBlack, true, ie8p}}) {
    TRead r;
    r.Params.NativePixelFormat = c.Native;
    Read(r, MakeGif(9, 1, c.Table, {GifFrame{0, 0, 9, 1, {}, indices}}), 0);
    ASSERT_FALSE(r.Abort);
    EXPECT_EQ(r.Bitmap.PixelFormat(), c.Format);
    EXPECT_EQ(r.Params.BitsPerSample, 1);
    EXPECT_EQ(r.Params.ColorMapCount, 2);
    const std::vector<uint8_t> rgb = RGBOf(r.Bitmap);
    // With 9 pixels a 1-bit row spans two bytes; each red byte, the ninth included, must equal the
    // red of its index's table entry.
    for (int x = 0; x < 9; ++x) EXPECT_EQ(rgb[x * 3], c.Table[indices[x] * 3]) << x;
  }
}

// Without any table the frame takes a grey ramp of the header's size (two entries here); indices
// past it are black.
TEST(GIFReader, AllOpaqueTransparentFrameHasNoMaskAndFrameWithoutTableIsGrey) {
  // The frame sets a transparent index that none of its four pixels holds, so no mask is made.
  GifFrame f{0, 0, 4, 1, {}, {0, 1, 2, 3}, 2, false, true, 1, 0, 9};
  TRead r;
  Read(r, MakeGif(4, 1, {}, {f}), 0);
  ASSERT_FALSE(r.Abort);
  EXPECT_EQ(r.Mask, nullptr);
  // Index 0 is black and 1 white on the two-entry ramp; 2 and 3 lie past it and read black.
  EXPECT_EQ(RGBOf(r.Bitmap), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0}));
}

TEST(GIFReader, CommentSubBlocksBecomeLines) {
  // Comment extensions holding "abc", "d" followed by a zero byte, nothing, and a zero byte before
  // "x"; then a 0x01 extension with two data bytes, then a stray 0x99 byte.
  const std::string extra = std::string("\x21\xFE\x03" "abc" "\x00", 7) + std::string("\x21\xFE\x02" "d\0" "\x00", 6) +
                            std::string("\x21\xFE\x00", 3) + std::string("\x21\xFE\x02" "\0x" "\x00", 6) +
                            std::string("\x21\x01\x02zz\x00", 6) + std::string("\x99", 1);
  TRead r;
  Read(r, MakeGif(1, 1, kBlackWhite, {GifFrame{0, 0, 1, 1, {}, {1}}}, extra), 0);
  ASSERT_FALSE(r.Abort);
  // Only "abc" and "d" survive: text stops at a zero byte, and empty results are dropped.
  ASSERT_EQ(r.Params.GIF_Comments.Count(), 2);
  EXPECT_EQ(r.Params.GIF_Comments[0], "abc");
  EXPECT_EQ(r.Params.GIF_Comments[1], "d");
  // None of the extra blocks hides the one frame.
  EXPECT_EQ(r.Frames, 1);
}

TEST(GIFWriter, AlphaGivesTransparentLastIndexAndEmptyCommentExtension) {
  TIEBitmap picture;
  // 255 colours plus transparency fill all 256 table entries.
  FillPicture(picture, 20, 20, 255, true);
  TIOParamsVals params(nullptr);
  params.GIF_LZWCompress = GIFLZWCompress;
  // GIF87a is requested, but the control extension needed for transparency makes the writer emit
  // GIF89a.
  params.GIF_Version = "GIF87a";
  bool abort = false;
  TIEProgressRec progress;
  progress.AbortFlag = &abort;
  TStringStream out;
  WriteGIFStream(&out, &picture, params, progress);
  ASSERT_FALSE(abort);
  const std::string gif = out.DataString();
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  // The control extension (21 F9 04) is searched for past the 13-byte header and the 768-byte
  // global table.
  const size_t control = gif.find("\x21\xF9\x04", 13 + 768);
  ASSERT_NE(control, std::string::npos);
  // Bit 0 of the packed byte marks transparency, and the index that follows two delay bytes is
  // 255, the last entry.
  EXPECT_EQ(static_cast<uint8_t>(gif[control + 3]) & 1, 1);
  EXPECT_EQ(static_cast<uint8_t>(gif[control + 6]), 255);
  // Table entry 255, the transparent one, is written as zero bytes.
  EXPECT_EQ(gif.substr(13 + 255 * 3, 3), std::string(3, '\0'));
  // With no comments given, the file ends with an empty comment extension and then the ';'
  // trailer.
  EXPECT_EQ(gif.substr(gif.size() - 4), std::string("\x21\xFE\x00;", 4));
  TRead r;
  Read(r, gif, 0);
  ASSERT_NE(r.Mask, nullptr);
  for (int y = 0; y < 20; ++y) {
    const auto* a = static_cast<const uint8_t*>(picture.GetAlphaChannel()->GetScanLine(y));
    // The mask is set exactly where the source alpha is 255; pixels at 0 or 100 are clear.
    for (int x = 0; x < 20; ++x) EXPECT_EQ(r.Mask->GetPixel(x, y) != 0, a[x] == 255) << x << "," << y;
  }
}

TEST(GIFReader, DamagedStreamsAreRefused) {
  const std::string good = MakeGif(4, 4, kBlackWhite, {GifFrame{0, 0, 4, 4, {}, std::vector<uint8_t>(16, 1)}});
  struct Case {
    const char* Name;
    std::string Bytes;
    bool Abort;
  };
  // Byte offsets: 13 header bytes, 6 for a two-entry table, then the descriptor's separator and 4
  // position bytes, so width sits at +5 and height at +7.
  std::string huge = good;
  huge[13 + 6 + 5] = '\xFF';  // width 65535
  huge[13 + 6 + 6] = '\xFF';
  huge[13 + 6 + 7] = '\xFF';  // height 65535
  huge[13 + 6 + 8] = '\xFF';
  std::string badCode = good;
  // The byte right after the 10-byte descriptor is the LZW minimum code size.
  badCode[13 + 6 + 10] = 12;  // code size past 9
  // Damaged signatures, headers, sizes and code sizes abort. Data cut short, or a sub-block
  // claiming bytes past the end, still read without an abort.
  const Case cases[] = {
      {"no signature", "GIX89a" + good.substr(6), true},
      {"header only", good.substr(0, 13), true},
      {"ends after the table", good.substr(0, 19), true},
      {"huge frame", huge, true},
      {"undecodable data", badCode, true},
      {"cut in the data", good.substr(0, good.size() - 4), false},
      {"sub-block past the end", good.substr(0, 19) + std::string("\x21\x01\xFF\x01", 4), false},
  };
  for (const Case& c : cases) {
    TRead r;
    Read(r, c.Bytes, 0);
    EXPECT_EQ(r.Abort, c.Abort) << c.Name;
  }
}

}  // namespace
