// The GIF LZW coder against other GIF software: frames that Pillow and ImageMagick wrote decode to
// Pillow's indices, and our frames in a minimal GIF read alike in giflib (gif2rgb) and Pillow.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "StripTools.h"
#include "TestSupport.h"
#include "iesrc/codecs/giflzw.h"

namespace {

using pelutest::CorpusEntry;
using pelutest::CorpusFile;
using pelutest::ReadBytes;

// Each corpus entry names a file, the offset at which its frame's code bytes begin, the frame
// size, an interlace flag and a reference file of Pillow's indices. The frame is decoded in place
// and compared byte for byte with that reference.
TEST(GIFLZWReference, FramesOfPillowAndImageMagickDecode) {
  const std::vector<CorpusEntry> entries = pelutest::CorpusEntries("giflzw", "strips.txt");
  // At least two frames are needed so that both writers' output is covered.
  ASSERT_GE(entries.size(), 2u);
  bool interlacedSeen = false;
  for (const CorpusEntry& e : entries) {
    const std::vector<uint8_t> file = ReadBytes(CorpusFile(e["file"]));
    TStringStream stream(std::string(file.begin(), file.end()));
    stream.SetPosition(e.Int("offset"));
    // The 0xEE fill makes any pixel the decoder never writes differ from a reference index.
    std::vector<uint8_t> indices(static_cast<size_t>(e.Int("w")) * e.Int("h"), 0xEE);
    GIFLZWDecompress(&stream, e.Int("h"), e.Int("w"), indices.data(), e.Int("interlaced") != 0);
    // The decoder must move the stream forward past the frame it read; a stream left at the offset
    // fails here.
    EXPECT_GT(stream.Position(), e.Int("offset")) << e["name"];
    EXPECT_EQ(indices, ReadBytes(CorpusFile(e["ref"]))) << e["name"];
    interlacedSeen |= e.Int("interlaced") != 0;
  }
  // The corpus must hold an interlaced frame, or the interlaced row order would go untested
  // against other software.
  EXPECT_TRUE(interlacedSeen);
}

// A GIF89a of one frame with our code bytes; palette entry i is (i, 7i, 255 - i).
std::string MinimalGif(int w, int h, int bits, const std::vector<uint8_t>& indices, bool interlaced) {
  // The colour table size field holds n - 1 for a table of 2^n entries, so n cannot be 0. With
  // bits 4, the packed byte is 0x80 | 0x70 | 3 = 0xF3, giving 16 entries.
  const int tableBits = std::max(bits, 1);
  std::string gif = "GIF89a";
  auto u16 = [&gif](int v) {
    gif += static_cast<char>(v & 0xFF);
    gif += static_cast<char>(v >> 8);
  };
  u16(w);
  u16(h);
  // 0x80 marks a global colour table and 0x70 sets the colour resolution field to its highest
  // value. The two zero bytes that follow are the background index and the aspect ratio.
  gif += static_cast<char>(0x80 | 0x70 | (tableBits - 1));
  gif += '\0';
  gif += '\0';
  // Storing the byte as a char keeps only the low 8 bits of 7i; for example, i = 40 gives 280,
  // stored as 24.
  for (int i = 0; i < (1 << tableBits); ++i) {
    gif += static_cast<char>(i);
    gif += static_cast<char>(i * 7);
    gif += static_cast<char>(255 - i);
  }
  // This is the image descriptor: the separator, a left and top of 0, the frame size, and a flags
  // byte with only the interlace bit (0x40) set, so no local table is used.
  gif += ',';
  u16(0);
  u16(0);
  u16(w);
  u16(h);
  gif += static_cast<char>(interlaced ? 0x40 : 0);
  TStringStream out;
  // The coder writes the code-size byte, the sub-blocks and the zero terminator; the ';' trailer
  // closes the file.
  GIFLZWCompress(&out, h, w, bits, indices.data(), interlaced);
  gif += out.DataString();
  gif += ';';
  return gif;
}

TEST(GIFLZWReference, GiflibAndPillowReadOurFrames) {
  const bool giflib = pelutest::HaveTool("gif2rgb");
  // A missing gif2rgb records a failure but does not stop the test, so the Pillow checks still
  // run.
  if (!giflib) ADD_FAILURE() << "gif2rgb (giflib-tools) is missing";
  std::mt19937 random(29);
  pelutest::TScratch scratch;
  for (int bits : {1, 2, 4, 8}) {
    for (bool interlaced : {false, true}) {
      for (bool runs : {false, true}) {
        const int w = 123, h = 45;
        std::vector<uint8_t> indices(w * h);
        for (size_t i = 0; i < indices.size();) {
          // With runs on, each value repeats 1 to 60 times, which builds long table strings.
          // Without runs, every pixel is drawn on its own, which keeps strings short.
          const size_t n = runs ? random() % 60 + 1 : 1;
          const uint8_t v = static_cast<uint8_t>(random() % (1 << bits));
          for (size_t k = 0; k < n && i < indices.size(); ++k) indices[i++] = v;
        }
        const std::string what = std::to_string(bits) + " bits" + (interlaced ? ", interlaced" : "") + (runs ? ", runs" : "");
        scratch.Write("frame.gif", MinimalGif(w, h, bits, indices, interlaced));
        // Pillow's tobytes on a palette image gives one index byte per pixel, so its output is
        // compared directly with the indices.
        const std::string pillow = std::string("'") + PELU_TEST_PYTHON +
                                   "' -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                   "open(sys.argv[2], \"wb\").write(im.tobytes())' '" +
                                   scratch.File("frame.gif") + "' '" + scratch.File("pillow.idx") + "'";
        ASSERT_EQ(std::system(pillow.c_str()), 0) << pillow;
        EXPECT_EQ(ReadBytes(scratch.File("pillow.idx")), indices) << "Pillow, " << what;
        if (!giflib) continue;
        const std::string command = "gif2rgb -1 -o '" + scratch.File("giflib.rgb") + "' '" + scratch.File("frame.gif") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<uint8_t> expected;
        // gif2rgb writes RGB triples, so the expected bytes come from the same (i, 7i, 255 - i)
        // palette, with uint8_t wrapping 7i just as the char did.
        for (uint8_t i : indices) expected.insert(expected.end(), {i, static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i)});
        EXPECT_EQ(ReadBytes(scratch.File("giflib.rgb")), expected) << "giflib, " << what;
      }
    }
  }
}

}  // namespace
