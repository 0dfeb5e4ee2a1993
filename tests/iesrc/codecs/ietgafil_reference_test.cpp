// The Targa codec against plain per-pixel references of its rows: the reader over random files of
// every type and depth (odd sizes, packets across rows, both orientations, truncated anywhere),
// from buffered and from memory streams, and the run-length writer over rows of every run shape.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/ietgafil.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Reference reader: one byte at a time, zeros past the end.

struct TReference {
  // Set when the header or the bytes left after it fail the size check; a refused reference leaves
  // every other field at its default.
  bool refused = false;
  int width = 0, height = 0;
  size_t outBytes = 0;
  std::vector<uint8_t> pixels;  // outBytes per row, top row first
  std::vector<uint8_t> alpha;   // width per row; empty without a mask
};

// Reads the string strictly in order; past the end it returns 0 and sets short_ rather than
// stopping, so the reference decodes a cut file into zeros just as far as its loops run. It holds
// a reference, so the string must outlive the cursor.
struct TCursor {
  const std::string& data;
  size_t at = 0;
  bool short_ = false;
  uint8_t U8() {
    if (at < data.size()) return static_cast<uint8_t>(data[at++]);
    short_ = true;
    return 0;
  }
};

// Parses the 18-byte header, skips the id, builds a 256-entry palette, refuses files too short for
// their pixels, then decodes row by row into B,G,R bytes (packed bits at depth 1). Each row is
// mirrored if asked and stored at its top-down place.
TReference ReferenceRead(const std::string& file) {
  TReference r;
  TCursor in{file};
  uint8_t h[18];
  for (uint8_t& b : h) b = in.U8();
  // Sixteen-bit header fields are little-endian: bytes 12 and 13 of 0x2D and 0x01 give a width of
  // 301.
  const int idLength = h[0], mapType = h[1], type = h[2], mapFirst = h[3] | h[4] << 8;
  const int mapLength = h[5] | h[6] << 8, mapBits = h[7], width = h[12] | h[13] << 8;
  const int height = h[14] | h[15] << 8, depth = h[16], descriptor = h[17];
  for (int i = 0; i < idLength; ++i) in.U8();
  uint8_t palette[256][3], paletteAlpha[256];
  bool paletteHasAlpha = false;
  // Default palette: the low two bits of the index pick the first byte, the next three the second,
  // the top three the third. Index 2 gives 64*2+60 = 188, then 28 and 28.
  for (int i = 0; i < 256; ++i) {
    palette[i][0] = static_cast<uint8_t>(64 * (i & 3) + 60);
    palette[i][1] = static_cast<uint8_t>(32 * ((i >> 2) & 7) + 28);
    palette[i][2] = static_cast<uint8_t>(32 * (i >> 5) + 28);
    paletteAlpha[i] = 255;
  }
  // Bytes per map entry: 15 and 16 bits take 2, 24 take 3, 32 take 4.
  const int entryBytes = (mapBits + 7) / 8;
  if (mapType == 1) {
    for (int i = 0; i < mapLength; ++i) {
      uint8_t e[4] = {};
      for (int k = 0; k < entryBytes; ++k) e[k] = in.U8();
      const int index = mapFirst + i;
      // Entries past index 255 or of other sizes are still read, so the cursor stays at the
      // pixels; only their values are dropped.
      if (index > 255 || !(mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32)) continue;
      // Two-byte entries hold five bits per channel, scaled by 8: 0x7FFF gives 248, 248, 248, and
      // the top bit is ignored.
      if (entryBytes == 2) {
        const int w = e[0] | e[1] << 8;
        palette[index][0] = static_cast<uint8_t>((w & 31) * 8);
        palette[index][1] = static_cast<uint8_t>(((w >> 5) & 31) * 8);
        palette[index][2] = static_cast<uint8_t>(((w >> 10) & 31) * 8);
      } else {
        std::memcpy(palette[index], e, 3);
        if (entryBytes == 4) paletteAlpha[index] = e[3], paletteHasAlpha = true;
      }
    }
  } else if (depth == 8) {
    for (int i = 0; i < 256; ++i) std::memset(palette[i], i, 3);
  } else if (depth == 1) {
    std::memset(palette[0], 0, 3);
    std::memset(palette[1], 255, 3);
  }
  // Types 9, 10 and 11 are run-length; 1, 2 and 3 are raw.
  const bool packed = type >= 9;
  // A 16-bit grey image is a grey byte followed by an alpha byte, not five bits per channel.
  const bool greyAlpha = depth == 16 && (type == 3 || type == 11);
  const int64_t pixels = int64_t{width} * height;
  // Bytes per raw row: width 10 at depth 1 takes 2, width 5 at depth 4 takes 3, width 5 at depth
  // 24 takes 15.
  const int64_t rowBytes = depth == 1 ? (width + 7) / 8 : depth == 4 ? (width + 1) / 2 : int64_t{width} * (depth / 8);
  // Run-length data needs at least one header and one value per 128 pixels: 300x40 at depth 24 is
  // 12000 pixels, (12000+127)/128 = 94 packets, 94*4 = 376 bytes. Raw data needs every row in
  // full.
  const int64_t minimum = packed ? (pixels + 127) / 128 * (1 + depth / 8) : rowBytes * height;
  // Counts only the bytes left after the header, id and map; a header that was itself cut short is
  // refused too.
  if (static_cast<int64_t>(file.size() - std::min(file.size(), in.at)) < minimum || in.short_) {
    r.refused = true;
    return r;
  }
  r.width = width;
  r.height = height;
  // Depth 1 keeps its packed bits; every other depth becomes three bytes per pixel.
  r.outBytes = depth == 1 ? static_cast<size_t>((width + 7) / 8) : static_cast<size_t>(width) * 3;
  r.pixels.assign(r.outBytes * height, 0);
  // A mask exists for 32-bit pixels, 32-bit map entries and grey with alpha. It starts at 255, so
  // rows never reached stay opaque.
  const bool withAlpha = depth == 32 || mapBits == 32 || greyAlpha;
  if (withAlpha) r.alpha.assign(static_cast<size_t>(width) * height, 255);
  // One alpha row is reused for every row; only alpha-bearing pixels overwrite its entries.
  std::vector<uint8_t> alphaRow(static_cast<size_t>(width), 255);
  uint8_t* alpha = withAlpha ? alphaRow.data() : nullptr;
  // Bytes per file pixel for depths 8 to 32; depths 1 and 4 take their own branches and never use
  // it.
  const int size = depth / 8;

  // One file pixel into B,G,R and, when given, alpha.
  const auto expand = [&](const uint8_t* v, uint8_t* rgb, uint8_t* a) {
    // An 8-bit pixel's alpha is taken from the palette only when the map carried alpha; otherwise
    // the existing value stands.
    if (depth == 8) {
      std::memcpy(rgb, palette[v[0]], 3);
      if (a && paletteHasAlpha) *a = paletteAlpha[v[0]];
    } else if (depth == 16 && greyAlpha) {
      rgb[0] = rgb[1] = rgb[2] = v[0];
      if (a) *a = v[1];
    } else if (depth == 16) {
      const int w = v[0] | v[1] << 8;
      rgb[0] = static_cast<uint8_t>((w & 31) * 8);
      rgb[1] = static_cast<uint8_t>(((w >> 5) & 31) * 8);
      rgb[2] = static_cast<uint8_t>(((w >> 10) & 31) * 8);
    } else {
      std::memcpy(rgb, v, 3);
      if (depth == 32 && a) *a = v[3];
    }
  };
  // The packet state lives outside the row loop, so a packet begun in one row goes on into the
  // next.
  int pending = 0;
  bool pendingRun = false;
  uint8_t runValue[4] = {};
  std::vector<uint8_t> row(r.outBytes);
  // Stops at the first row begun after the data ran short. The row during which it ran short is
  // still stored, holding zeros for its missing bytes; later rows stay zero.
  for (int done = 0; done < height && !in.short_; ++done) {
    if (!packed && depth == 1) {
      for (uint8_t& b : row) b = in.U8();
    } else if (!packed && depth == 4) {
      std::vector<uint8_t> nibbles(static_cast<size_t>((width + 1) / 2));
      for (uint8_t& b : nibbles) b = in.U8();
      for (int x = 0; x < width; ++x) {
        // The high nibble is the left pixel: x = 0 uses nibbles[0] >> 4, x = 1 uses nibbles[0] &
        // 15.
        std::memcpy(&row[3 * x], palette[x % 2 ? nibbles[x / 2] & 15 : nibbles[x / 2] >> 4], 3);
      }
    } else if (!packed) {
      for (int x = 0; x < width; ++x) {
        uint8_t v[4];
        for (int k = 0; k < size; ++k) v[k] = in.U8();
        expand(v, &row[3 * x], alpha ? alpha + x : nullptr);
      }
    } else {
      int x = 0;
      while (x < width && !in.short_) {
        if (pending == 0) {
          const uint8_t head = in.U8();
          // A head of 0x82 is a run of 3; 0x02 is 3 raw pixels. The low seven bits count pixels
          // minus one.
          pending = (head & 0x7F) + 1;
          pendingRun = head & 0x80;
          if (pendingRun) {
            for (int k = 0; k < size; ++k) runValue[k] = in.U8();
          }
        }
        // A packet is cut at the row's end, and its remainder is left in pending for the next row.
        const int n = std::min(pending, width - x);
        for (int i = 0; i < n; ++i, ++x) {
          if (pendingRun) {
            // A run value is expanded into a local, and alpha is copied only for kinds that carry
            // it, so other kinds keep the row's earlier alpha.
            uint8_t a = 255;
            expand(runValue, &row[3 * x], &a);
            if (alpha && (depth == 32 || greyAlpha || paletteHasAlpha)) alpha[x] = a;
          } else {
            uint8_t v[4];
            for (int k = 0; k < size; ++k) v[k] = in.U8();
            expand(v, &row[3 * x], alpha ? alpha + x : nullptr);
          }
        }
        pending -= n;
      }
      // Pixels a short packet stream never reached are zeroed.
      std::fill(row.begin() + 3 * x, row.end(), 0);
    }
    // Bit 0x10 mirrors each row left to right; bit 0x20 puts the top row first.
    if (descriptor & 0x10) {
      if (depth == 1) {
        std::vector<uint8_t> bits(row.size(), 0);
        for (int x = 0; x < width; ++x) {
          // Depth 1 mirrors bit by bit: at width 10 pixel 9 lands at 0 and pixel 0 at 9.
          const int from = width - 1 - x;
          if (row[from / 8] & (0x80 >> (from % 8))) bits[x / 8] |= 0x80 >> (x % 8);
        }
        row = bits;
      } else {
        for (int left = 0, right = width - 1; left < right; ++left, --right) {
          std::swap_ranges(&row[3 * left], &row[3 * left] + 3, &row[3 * right]);
          if (alpha) std::swap(alpha[left], alpha[right]);
        }
      }
    }
    // Without bit 0x20 the file stores the bottom row first: the first row read goes to y =
    // height-1.
    const int y = descriptor & 0x20 ? done : height - 1 - done;
    std::memcpy(&r.pixels[r.outBytes * y], row.data(), r.outBytes);
    if (alpha) std::memcpy(&r.alpha[static_cast<size_t>(width) * y], alpha, static_cast<size_t>(width));
  }
  // A mask of nothing but zeros is no mask.
  if (std::all_of(r.alpha.begin(), r.alpha.end(), [](uint8_t a) { return a == 0; })) r.alpha.clear();
  return r;
}

// ---------------------------------------------------------------------------------------------
// Random files

std::string Header(int mapType, int type, int mapLength, int mapBits, int w, int h, int depth, int desc) {
  // The id length is always 2, matching the "id" appended below; the map start and the origin are
  // zero.
  const uint8_t b[18] = {2, static_cast<uint8_t>(mapType), static_cast<uint8_t>(type), 0, 0,
                         static_cast<uint8_t>(mapLength), static_cast<uint8_t>(mapLength >> 8),
                         static_cast<uint8_t>(mapBits), 0, 0, 0, 0, static_cast<uint8_t>(w),
                         static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8),
                         static_cast<uint8_t>(depth), static_cast<uint8_t>(desc)};
  return std::string(reinterpret_cast<const char*>(b), 18) + "id";
}

// Pixels as photographs and drawings have them: long and short runs, equal pairs, noise.
std::string RandomPixels(std::mt19937& random, int count, int size) {
  // Each piece is a long run of up to 300 copies (kind 0), two or three copies of a random pixel,
  // or of one whose bytes are 0 to 2, so neighbours often match. The result is cut to count
  // pixels.
  std::string out;
  std::string value(static_cast<size_t>(size), '\0');
  while (static_cast<int>(out.size()) < count * size) {
    const int kind = static_cast<int>(random() % 4);
    const int length = kind == 0 ? 1 + static_cast<int>(random() % 300) : 1 + static_cast<int>(random() % 3);
    for (char& c : value) c = static_cast<char>(random() % (kind == 3 ? 3 : 256));
    for (int i = 0; i < length; ++i) out += value;
  }
  out.resize(static_cast<size_t>(count) * size);
  return out;
}

// Photograph-like pixels: neighbours differ, except one pair in `equalOneIn`; long raw
// packets, often cut at 127 pixels or by the row's end.
std::string NoisyPixels(std::mt19937& random, int count, int size, int equalOneIn) {
  // Each pixel either copies its left neighbour with odds 1 in equalOneIn, or is random. A random
  // pixel that happens to equal its neighbour has its first byte bumped, so only the chosen pairs
  // are equal.
  std::string out(static_cast<size_t>(count) * size, '\0');
  for (int i = 0; i < count; ++i) {
    char* p = out.data() + static_cast<size_t>(i) * size;
    if (i > 0 && random() % equalOneIn == 0) {
      std::memcpy(p, p - size, size);
    } else {
      for (int b = 0; b < size; ++b) p[b] = static_cast<char>(random() % 256);
      if (i > 0 && std::memcmp(p, p - size, size) == 0) p[0] = static_cast<char>(p[0] + 1);
    }
  }
  return out;
}

// Packets of random kinds and lengths over the pixels, running on across rows.
std::string RandomPackets(std::mt19937& random, const std::string& pixels, int size) {
  // Packets ignore row ends. Two in three are at most 12 pixels, the rest at most 128, so n-1
  // always fits in seven bits. A run packet stores only its first pixel, so the file's picture is
  // not `pixels`; the reference decodes the file itself, so both readers see the same data.
  std::string out;
  const int count = static_cast<int>(pixels.size()) / size;
  for (int p = 0; p < count;) {
    const int n = std::min(count - p, 1 + static_cast<int>(random() % (random() % 3 ? 12 : 128)));
    if (random() % 3 == 0) {
      out += static_cast<char>(0x80 | (n - 1));
      out += pixels.substr(static_cast<size_t>(p) * size, size);
    } else {
      out += static_cast<char>(n - 1);
      out += pixels.substr(static_cast<size_t>(p) * size, static_cast<size_t>(n) * size);
    }
    p += n;
  }
  return out;
}

struct TRead {
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> mask;
  bool aborting = false;
};

// Both streams are built over the same bytes, and `memory` picks which one is read. The abort flag
// points into the heap object, so its address survives the return.
std::unique_ptr<TRead> Read(const std::string& file, bool memory) {
  auto r = std::make_unique<TRead>();
  TIOParamsVals params(nullptr);
  TIEProgressRec progress;
  progress.AbortFlag = &r->aborting;
  TStringStream buffered(file);
  TIEMemStream inMemory(file.data(), static_cast<int64_t>(file.size()));
  ReadTGAStream(memory ? static_cast<TStream*>(&inMemory) : &buffered, &r->bitmap, params, progress, false,
                r->mask, false);
  return r;
}

// A refused file must abort and leave height 0. Otherwise the rows are compared as scan lines of
// outBytes each, and the mask must exist exactly when the reference kept alpha. At most three
// differing rows are reported per stream.
void ExpectSameAsReference(const std::string& file, const std::string& what) {
  const TReference want = ReferenceRead(file);
  for (bool memory : {false, true}) {
    SCOPED_TRACE(what + (memory ? " from memory" : " buffered"));
    auto got = Read(file, memory);
    if (want.refused) {
      EXPECT_TRUE(got->aborting);
      EXPECT_EQ(got->bitmap.Height(), 0);
      continue;
    }
    ASSERT_EQ(got->bitmap.Height(), want.height);
    ASSERT_EQ(got->bitmap.Width(), want.width);
    int wrong = 0;
    for (int y = 0; y < want.height && wrong < 3; ++y) {
      const auto* row = static_cast<const uint8_t*>(got->bitmap.GetScanLine(y));
      if (std::memcmp(row, &want.pixels[want.outBytes * y], want.outBytes) != 0) {
        ADD_FAILURE() << "row " << y << " differs";
        ++wrong;
      }
    }
    ASSERT_EQ(got->mask != nullptr, !want.alpha.empty());
    for (int y = 0; got->mask && y < want.height && wrong < 3; ++y) {
      if (std::memcmp(got->mask->GetScanLine(y), &want.alpha[static_cast<size_t>(want.width) * y],
                      static_cast<size_t>(want.width)) != 0) {
        ADD_FAILURE() << "alpha row " << y << " differs";
        ++wrong;
      }
    }
  }
}

struct TKind {
  // Type and depth are header fields; mapBits is the size of each map entry.
  int type, depth, mapBits;  // mapBits 0: no colour map
};

// Every type and depth, with each kind of colour map where one applies.
const TKind kKinds[] = {
    {3, 1, 0},   {1, 4, 24},  {1, 8, 24},  {9, 8, 24},  {9, 8, 32},  {9, 8, 16},  {3, 8, 0},
    {11, 8, 0},  {2, 16, 0},  {10, 16, 0}, {3, 16, 0},  {11, 16, 0}, {2, 24, 0},  {10, 24, 0},
    {10, 24, 32}, {2, 32, 0}, {10, 32, 0},
};

std::string RandomFile(std::mt19937& random, const TKind& k, int w, int h, int desc) {
  // A 4-bit file gets 16 entries so every nibble has one; other mapped files get 1 to 256 random
  // entries.
  const int mapLength = k.mapBits ? (k.depth == 4 ? 16 : 1 + static_cast<int>(random() % 256)) : 0;
  std::string file = Header(k.mapBits ? 1 : 0, k.type, mapLength, k.mapBits, w, h, k.depth, desc);
  for (int i = 0; i < mapLength * ((k.mapBits + 7) / 8); ++i) file += static_cast<char>(random());
  // Depths 1 and 4 are only written raw here, as random row bytes.
  if (k.depth == 1 || k.depth == 4) {
    const int rowBytes = k.depth == 1 ? (w + 7) / 8 : (w + 1) / 2;
    for (int i = 0; i < rowBytes * h; ++i) file += static_cast<char>(random());
    return file;
  }
  const int size = k.depth / 8;
  const std::string pixels = RandomPixels(random, w * h, size);
  // Types 9 and up get random packets; the others get the pixels as they are.
  return file + (k.type >= 9 ? RandomPackets(random, pixels, size) : pixels);
}

TEST(TgaReaderReference, EveryTypeDepthAndOrientationDecodesAsThePlainReader) {
  // Fixed seeds make every file the same on every run. Widths 127 and 129 straddle the 128-pixel
  // packet limit, and every size is read under all four orientation bits.
  std::mt19937 random(7);
  const std::pair<int, int> sizes[] = {{1, 1}, {3, 5}, {127, 3}, {129, 7}, {300, 40}, {517, 23}};
  for (const TKind& k : kKinds) {
    for (const auto& [w, h] : sizes) {
      for (int desc : {0x00, 0x20, 0x10, 0x30}) {
        const std::string file = RandomFile(random, k, w, h, desc);
        ExpectSameAsReference(file, "type " + std::to_string(k.type) + " depth " + std::to_string(k.depth) +
                                        " map " + std::to_string(k.mapBits) + " " + std::to_string(w) + "x" +
                                        std::to_string(h) + " desc " + std::to_string(desc));
      }
    }
  }
}

TEST(TgaReaderReference, TruncatedFilesKeepWhatThePlainReaderKeeps) {
  std::mt19937 random(11);
  for (const TKind& k : kKinds) {
    const std::string file = RandomFile(random, k, 301, 37, 0x20);
    // Cuts start at 18, the whole header, and step about a 23rd of the file plus 0 to 6 bytes, so
    // cuts land in the id, the map and the pixels.
    for (size_t cut = 18; cut < file.size(); cut += 1 + file.size() / 23 + random() % 7) {
      ExpectSameAsReference(file.substr(0, cut), "type " + std::to_string(k.type) + " depth " +
                                                     std::to_string(k.depth) + " cut at " + std::to_string(cut));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Reference writer: one row's packets, pixel by pixel.

std::string ReferenceEncodeRow(const uint8_t* pixels, int n, int size) {
  // Pixels compare equal when all their size bytes match.
  const auto same = [&](int a, int b) { return std::memcmp(pixels + a * size, pixels + b * size, size) == 0; };
  std::string out;
  int p = 0;
  while (p < n) {
    // Counts equal pixels from p, up to 128; two or more make a run packet.
    int run = 1;
    while (p + run < n && run < 128 && same(p + run, p)) ++run;
    if (run >= 2) {
      out += static_cast<char>(0x80 | (run - 1));
      out.append(reinterpret_cast<const char*>(pixels + p * size), size);
      p += run;
      continue;
    }
    // A raw packet grows while each pixel differs from the one before, up to 127, and stops before
    // a pixel equal to its predecessor, which can then start a run.
    int count = 1;
    while (p + count < n && count < 127 && !same(p + count, p + count - 1)) ++count;
    // A lone pixel left at the row's end joins the raw packet. A, B, C, C stops the raw count at 3
    // and then takes the last C, giving one raw packet of 4. 128 distinct pixels stop at 127 and
    // take the last one, giving header 0x7F.
    if (p + count == n - 1) ++count;
    out += static_cast<char>(count - 1);
    out.append(reinterpret_cast<const char*>(pixels + p * size), static_cast<size_t>(count) * size);
    p += count;
  }
  return out;
}

// Writes into a string stream and expects the writer not to abort.
std::string Write(TIEBitmap& bitmap, TIOParamsVals& params) {
  TStringStream stream;
  bool aborting = false;
  TIEProgressRec progress;
  progress.AbortFlag = &aborting;
  WriteTGAStream(&stream, &bitmap, params, progress, nullptr);
  EXPECT_FALSE(aborting);
  return stream.DataString();
}

TEST(TgaWriterReference, RunLengthRowsAreThePlainEncodersPackets) {
  std::mt19937 random(5);
  // Widths around 127, 128, 255 and 256 test packets cut at the limit and at the row's end.
  const int widths[] = {1, 2, 3, 4, 5, 6, 7, 15, 16, 17, 21, 33, 127, 128, 129, 130, 255, 256, 257, 383, 1000};
  // Rows of runs and short packets; photograph-like rows; rows of nearly no equal pairs.
  const int equalOneIn[] = {0, 9, 200};
  for (int w : widths) for (int noisy : equalOneIn) {
    // Each row is encoded alone, so the expected data is the rows' packets one after another.
    const int h = 6;
    const auto source = [&](int size) {
      return noisy ? NoisyPixels(random, w, size, noisy) : RandomPixels(random, w, size);
    };
    // 24-bit colour rows.
    TIEBitmap colour(w, h, ie24RGB);
    std::string want;
    for (int y = 0; y < h; ++y) {
      const std::string pixels = source(3);
      std::memcpy(colour.GetScanLine(y), pixels.data(), pixels.size());
      want += ReferenceEncodeRow(reinterpret_cast<const uint8_t*>(pixels.data()), w, 3);
    }
    TIOParamsVals params(nullptr);
    const std::string file = Write(colour, params);
    // Pixel data starts after the 18-byte header and one id byte.
    EXPECT_EQ(file.substr(19, want.size()), want) << w << " " << noisy;
    // After the pixels come a 495-byte extension and a 26-byte footer.
    EXPECT_EQ(file.size(), 19 + want.size() + 495 + 26) << w << " " << noisy;

    // 8-bit grey levels from a 1-bit picture.
    TIEBitmap mono(w, h, ie1g);
    std::string wantGrey;
    for (int y = 0; y < h; ++y) {
      std::string levels;
      // Noisy levels alternate: 0, 255, 0, ...
      const std::string drawn = source(1);
      std::string bits = drawn;
      // In noisy mode a bit flips exactly where the drawn byte changes, so the bits keep the drawn
      // row's pattern of equal neighbours. Otherwise each bit is the low bit of the drawn byte.
      for (int x = 1; noisy && x < w; ++x) {
        bits[x] = static_cast<char>(drawn[x] == drawn[x - 1] ? bits[x - 1] : bits[x - 1] ^ 1);
      }
      auto* row = static_cast<uint8_t*>(mono.GetScanLine(y));
      // Cleared first because bits are only ever ORed in; the most significant bit is the leftmost
      // pixel.
      std::memset(row, 0, static_cast<size_t>((w + 7) / 8));
      for (int x = 0; x < w; ++x) {
        const bool on = bits[x] & 1;
        if (on) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        levels += static_cast<char>(on ? 255 : 0);
      }
      wantGrey += ReferenceEncodeRow(reinterpret_cast<const uint8_t*>(levels.data()), w, 1);
    }
    TIOParamsVals grey(nullptr);
    grey.SamplesPerPixel = 1;
    grey.BitsPerSample = 8;
    // Asks for 8-bit grey, so each 1-bit pixel is written as level 0 or 255 and encoded as
    // one-byte pixels.
    grey.TGA_GrayLevel = true;
    const std::string greyFile = Write(mono, grey);
    EXPECT_EQ(greyFile.substr(19, wantGrey.size()), wantGrey) << w << " " << noisy;
  }
}

}  // namespace
