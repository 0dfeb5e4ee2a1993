// The PSD codec against independent readers and writers: Pillow reads our merged images, a small
// Python reader unpacks our PackBits rows, and ImageMagick's files of the codec corpus read by
// us equal its own reading of them, merged image and layers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "CodecCorpus.h"
#include "IETestImages.h"
#include "TestSupport.h"
#include "PsdTools.h"
#include "iesrc/codecs/iepsd.h"

namespace {

using psdtest::Read;
using psdtest::Rgba;
using psdtest::TRun;
using psdtest::Write;

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Pillow's reading of a file: its mode on the first line, then its pixel bytes (a 1-bit picture
// as 0 and 255 bytes), then for a palette picture the 768 palette bytes.
const char* kPillowDump = R"(import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
data = (im.convert("L") if im.mode == "1" else im).tobytes()
if im.mode == "P":
    data += bytes(im.getpalette()[:768])
open(sys.argv[2], "wb").write(im.mode.encode() + b"\n" + data)
)";

TEST(PSDOracle, PillowReadsOurMergedImages) {
  pelutest::TempDir dir;
  WriteFile(dir.file("dump.py"), std::vector<uint8_t>(kPillowDump, kPillowDump + std::strlen(kPillowDump)));
  struct Case { TIEPixelFormat format; std::string mode; };
  for (const Case& c : {Case{ie1g, "1"}, Case{ie8g, "L"}, Case{ie8p, "P"}, Case{ie24RGB, "RGB"},
                        Case{ieCMYK, "CMYK"}, Case{ieCIELab, "LAB"}}) {
    SCOPED_TRACE(c.mode);
    // Odd sizes; rows with runs so that PackBits has both kinds of block.
    auto source = pelutest::MakeRandomImage(c.format, 21, 9, 17);
    for (int y = 0; y < 9; y += 2) {
      auto* row = static_cast<uint8_t*>(source->GetScanLine(y));
      const int bytes = c.format == ie1g ? 3 : 21 * (c.format == ieCMYK ? 4 : c.format == ie24RGB || c.format == ieCIELab ? 3 : 1);
      std::memset(row, 0x5a, static_cast<size_t>(bytes / 2));
    }
    TRun run;
    WriteFile(dir.file("o.psd"), Write(*source, run));
    ASSERT_FALSE(run.aborting) << run.error;
    std::string log;
    ASSERT_EQ(pelutest::RunCommand("/usr/bin/python3 '" + dir.file("dump.py") + "' '" + dir.file("o.psd") + "' '" +
                                   dir.file("o.dump") + "'", &log), 0) << log;
    const std::vector<uint8_t> dump = pelutest::ReadBytes(dir.file("o.dump"));
    const auto nl = std::find(dump.begin(), dump.end(), '\n');
    ASSERT_NE(nl, dump.end());
    EXPECT_EQ(std::string(dump.begin(), nl), c.mode);
    std::vector<uint8_t> want;
    for (int y = 0; y < 9; ++y) {
      const auto* row = static_cast<const uint8_t*>(source->GetScanLine(y));
      for (int x = 0; x < 21; ++x) {
        switch (c.format) {
          // Pillow 9.4 takes a set bit of a bitmap-mode PSD for white, the format and ImageMagick
          // for black (checked below): its reading is the inverse of ours.
          case ie1g: want.push_back((row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255); break;
          case ie8g: case ie8p: want.push_back(row[x]); break;
          case ie24RGB: want.insert(want.end(), {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]}); break;
          // Pillow hands out ink; ieCMYK keeps 255 for no ink, as the file does.
          case ieCMYK:
            for (int k = 0; k < 4; ++k) want.push_back(static_cast<uint8_t>(255 - row[x * 4 + k]));
            break;
          // Pillow keeps a and b signed, as ieCIELab does (the file holds them plus 128).
          case ieCIELab: want.insert(want.end(), row + x * 3, row + x * 3 + 3); break;
          default: break;
        }
      }
    }
    if (c.format == ie8p) {
      for (int k = 0; k < 256; ++k) {
        const TIEColorTriple p = source->GetPaletteColor(k);
        want.insert(want.end(), {p.r, p.g, p.b});
      }
    }
    EXPECT_EQ(std::vector<uint8_t>(nl + 1, dump.end()), want);
    if (c.format != ie1g) continue;
    ASSERT_EQ(pelutest::RunCommand("convert '" + dir.file("o.psd") + "[0]' -depth 8 gray:'" + dir.file("o.gray") + "'", &log), 0)
        << log;
    for (uint8_t& v : want) v = static_cast<uint8_t>(255 - v);
    EXPECT_EQ(pelutest::ReadBytes(dir.file("o.gray")), want);
  }
}

// Reads the merged image of a PSD of one 8-bit channel written with PackBits, by the format's
// layout alone: the rows as Python unpacks them.
const char* kPackBitsReader = R"(import struct, sys
d = open(sys.argv[1], "rb").read()
channels, rows, cols = struct.unpack(">HII", d[12:22])
p = 26
for _ in range(3):
    p += 4 + struct.unpack(">I", d[p:p + 4])[0]
assert struct.unpack(">H", d[p:p + 2])[0] == 1
counts = struct.unpack(">%dH" % rows, d[p + 2:p + 2 + 2 * rows])
p += 2 + 2 * rows * channels
out = bytearray()
for n in counts:
    row, q = bytearray(), p
    while q < p + n:
        h = d[q] - 256 if d[q] > 127 else d[q]
        if h >= 0:
            row += d[q + 1:q + 2 + h]
            q += 2 + h
        elif h != -128:
            row += bytes([d[q + 1]]) * (1 - h)
            q += 2
        else:
            q += 1
    assert len(row) == cols, (len(row), cols)
    out += row
    p += n
open(sys.argv[2], "wb").write(bytes(out))
)";

TEST(PSDOracle, APythonReaderUnpacksOurPackBitsRows) {
  pelutest::TempDir dir;
  WriteFile(dir.file("unpack.py"), std::vector<uint8_t>(kPackBitsReader, kPackBitsReader + std::strlen(kPackBitsReader)));
  // Row 0: a 4-byte run, then 300 bytes without runs (a 128-byte literal and more); row 1: a run
  // of 130 (128 and a 2-byte tail); row 2: runs of 3 in the literal, a run at the row's end.
  const int w = 304;
  TIEBitmap b(w, 3, ie8g);
  for (int x = 0; x < w; ++x) {
    b.SetPixel8(x, 0, static_cast<uint8_t>(x < 4 ? 9 : x * 7 + 1));
    b.SetPixel8(x, 1, static_cast<uint8_t>(x < 130 ? 200 : x));
    b.SetPixel8(x, 2, static_cast<uint8_t>(x > 290 ? 3 : (x / 3) * 5));
  }
  TRun run;
  WriteFile(dir.file("p.psd"), Write(b, run));
  ASSERT_FALSE(run.aborting) << run.error;
  std::string log;
  ASSERT_EQ(pelutest::RunCommand("/usr/bin/python3 '" + dir.file("unpack.py") + "' '" + dir.file("p.psd") + "' '" +
                                 dir.file("p.raw") + "'", &log), 0) << log;
  std::vector<uint8_t> want;
  for (int y = 0; y < 3; ++y) {
    const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
    want.insert(want.end(), row, row + w);
  }
  EXPECT_EQ(pelutest::ReadBytes(dir.file("p.raw")), want);
}

// The samples of a natively read bitmap in ImageMagick's raw order: 16-bit words big-endian,
// CMYK as ink.
std::vector<uint8_t> NativeSamples(TIEBitmap& b) {
  std::vector<uint8_t> out;
  const TIEPixelFormat f = b.PixelFormat();
  const int n = f == ieRGB48 ? 6 : f == ieCMYK ? 4 : f == ie16g ? 2 : 1;
  for (int y = 0; y < b.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
    for (int i = 0; i < b.Width() * n; ++i) {
      if (f == ieRGB48 || f == ie16g) {
        out.push_back(row[i ^ 1]);
      } else if (f == ieCMYK) {
        out.push_back(static_cast<uint8_t>(255 - row[i]));
      } else {
        out.push_back(row[i]);
      }
    }
  }
  return out;
}

TEST(PSDOracle, ImageMagickCorpusFilesReadAsImageMagickReadsThem) {
  const auto entries = pelutest::CorpusEntries("psd");
  ASSERT_GE(entries.size(), 6u);
  for (const auto& e : entries) {
    SCOPED_TRACE(e["name"]);
    const auto bytes = pelutest::ReadBytes(pelutest::CorpusFile(e["file"]));
    const bool cmyk = e["nativekind"] == "cmyk8";
    {
      // The merged image as the I/O component asks for it: a list, layers not loaded.
      TRun run;
      TIEBitmap merged;
      TIEPSDLayerList none;
      Read(bytes, merged, run, false, false, &none);
      ASSERT_FALSE(run.aborting) << run.error;
      ASSERT_EQ(merged.Width(), e.Int("w"));
      ASSERT_EQ(merged.Height(), e.Int("h"));
      EXPECT_EQ(merged.HasAlphaChannel(), e.Int("alpha") == 1);
      // ImageMagick's CMYK to RGB is not ours: CMYK is compared by its samples below.
      if (!cmyk) {
        EXPECT_EQ(Rgba(merged), pelutest::ReadBytes(pelutest::CorpusFile(e["ref"])));
      }
    }
    if (!e["native"].empty()) {
      TRun run;
      TIEBitmap native;
      Read(bytes, native, run, true);
      ASSERT_FALSE(run.aborting) << run.error;
      EXPECT_EQ(NativeSamples(native), pelutest::ReadBytes(pelutest::CorpusFile(e["native"])));
    }
    TRun run;
    TIEBitmap none;
    TIEPSDLayerList layers;
    Read(bytes, none, run, false, true, &layers);
    ASSERT_FALSE(run.aborting) << run.error;
    ASSERT_EQ(static_cast<int>(layers.size()), e.Int("layers"));
    for (size_t i = 0; i < layers.size(); ++i) {
      const std::string field = e["layer" + std::to_string(i + 1)];
      std::vector<std::string> parts;
      for (size_t at = 0; at <= field.size();) {
        const size_t comma = std::min(field.find(',', at), field.size());
        parts.push_back(field.substr(at, comma - at));
        at = comma + 1;
      }
      ASSERT_GE(parts.size(), 4u) << field;
      TIELayer& l = *layers[i];
      EXPECT_EQ(l.PosX, std::stoi(parts[0]));
      EXPECT_EQ(l.PosY, std::stoi(parts[1]));
      EXPECT_EQ(l.Bitmap->Width(), std::stoi(parts[2]));
      EXPECT_EQ(l.Bitmap->Height(), std::stoi(parts[3]));
      if (parts.size() > 4 && !cmyk) {
        EXPECT_EQ(Rgba(*l.Bitmap), pelutest::ReadBytes(pelutest::CorpusFile(parts[4]))) << i;
      }
    }
  }
}

}  // namespace
