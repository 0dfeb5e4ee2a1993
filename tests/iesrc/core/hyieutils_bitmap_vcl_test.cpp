// A TIEBitmap kept in a TBitmap, its own or a caller's, follows whatever is done to that TBitmap
// from outside (size, pixel format, Assign, loads) on every access path, and never touches the
// rows the TBitmap gave up. The same for the DIB bitmap. Checked through the TBitmap's own pixel
// reading.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Streams.h"

namespace {

// One way of holding the image in a TBitmap: the TIEBitmap's own (ieTBitmap location) or a
// caller's that it encapsulates.
struct Holder {
  // image always exists. callers is set only by Encapsulated and owns the caller's TBitmap. vcl
  // points at the TBitmap that holds the pixels, which is the one the outside changes are applied
  // to.
  std::unique_ptr<TIEBitmap> image = std::make_unique<TIEBitmap>();
  std::unique_ptr<TBitmap> callers;
  TBitmap* vcl = nullptr;
};

Holder Own() {
  Holder h;
  // vcl is whatever TBitmap the image reports through GetVclBitmap after this 10 x 10 allocation.
  h.image->Allocate(10, 10, ie24RGB);
  h.vcl = h.image->GetVclBitmap();
  return h;
}

Holder Encapsulated() {
  Holder h;
  // The caller's 10 x 10 pf24bit TBitmap is kept in the Holder, so it exists for the whole case.
  h.callers = std::make_unique<TBitmap>(10, 10, pf24bit);
  h.image->EncapsulateTBitmap(h.callers.get(), true);
  h.vcl = h.callers.get();
  return h;
}

// Each case calls one of these factories afresh, so no change carries over from one case to the
// next.
const std::vector<std::pair<std::string, Holder (*)()>> Holders = {{"own", Own}, {"encapsulated", Encapsulated}};

// What the TIEBitmap must see after an outside change.
struct Change {
  std::string name;
  std::function<void(TBitmap*)> apply;
  // The size and format that the TIEBitmap must report after apply.
  int32_t width, height;
  TIEPixelFormat format;
};

const std::vector<Change> Changes = {
    {"grow", [](TBitmap* b) { b->SetSize(40, 40); }, 40, 40, ie24RGB},
    {"shrink", [](TBitmap* b) { b->SetSize(3, 2); }, 3, 2, ie24RGB},
    {"width only", [](TBitmap* b) { b->SetWidth(37); }, 37, 10, ie24RGB},
    {"to 32 bits", [](TBitmap* b) { b->SetPixelFormat(pf32bit); }, 10, 10, ie32RGB},
    {"to 8 bits", [](TBitmap* b) { b->SetPixelFormat(pf8bit); }, 10, 10, ie8g},
    {"to 1 bit", [](TBitmap* b) { b->SetPixelFormat(pf1bit); }, 10, 10, ie1g},
    {"to 4 bits", [](TBitmap* b) { b->SetPixelFormat(pf4bit); }, 10, 10, ie24RGB},
    {"assigned", [](TBitmap* b) { TBitmap other(17, 5, pf32bit); b->Assign(other); }, 17, 5, ie32RGB},
    {"loaded", [](TBitmap* b) {
       TBitmap other(6, 9, pf24bit);
       const std::vector<uint8_t> bytes = other.SaveToBytes();
       b->LoadFromBytes(bytes.data(), bytes.size());
     }, 6, 9, ie24RGB},
    {"shrunk then grown", [](TBitmap* b) { b->SetSize(1, 1); b->SetSize(12, 30); }, 12, 30, ie24RGB},
};

// A fill value, a value for one pixel written with the format's own setter, and the colours the
// TBitmap must show for them.
struct Values {
  double fill;
  TColor filled;
  std::function<void(TIEBitmap*, int32_t, int32_t)> set;
  std::function<bool(TIEBitmap*, int32_t, int32_t)> got;
  TColor set_colour;
};

Values ValuesOf(TIEPixelFormat format) {
  switch (format) {
    case ie24RGB:
      // The triple (1, 2, 3) lists blue first, so the TBitmap shows RGB(3, 2, 1).
      return {RGB(10, 200, 30), RGB(10, 200, 30),
              [](TIEBitmap* b, int32_t x, int32_t y) { b->SetPixel24(x, y, TIEColorTriple{1, 2, 3}); },
              [](TIEBitmap* b, int32_t x, int32_t y) { return b->GetPixel24(x, y) == TIEColorTriple{1, 2, 3}; },
              RGB(3, 2, 1)};
    case ie32RGB:
      // Only the low 24 bits are compared, and 0x010203 puts 1 in red and 3 in blue, which shows
      // as RGB(1, 2, 3).
      return {RGB(10, 200, 30), RGB(10, 200, 30),
              [](TIEBitmap* b, int32_t x, int32_t y) { b->SetPixel32(x, y, 0x00010203); },
              [](TIEBitmap* b, int32_t x, int32_t y) { return (b->GetPixel32(x, y) & 0xFFFFFF) == 0x010203; },
              RGB(1, 2, 3)};
    case ie8g:
      return {77, RGB(77, 77, 77), [](TIEBitmap* b, int32_t x, int32_t y) { b->SetPixel8(x, y, 200); },
              [](TIEBitmap* b, int32_t x, int32_t y) { return b->GetPixel8(x, y) == 200; }, RGB(200, 200, 200)};
    default:  // ie1g
      // A fill of 1 makes every bit white, and a one-pixel FillRect with 0 clears the last bit,
      // which reads false and shows black.
      return {1, clWhite, [](TIEBitmap* b, int32_t x, int32_t y) { b->FillRect(x, y, x, y, 0); },
              [](TIEBitmap* b, int32_t x, int32_t y) { return !b->GetPixelBit(x, y); }, clBlack};
  }
}

}  // namespace

TEST(BitmapInTBitmap, FillAndPixelsFollowChangesFromOutside) {
  for (const auto& [holderName, make] : Holders) {
    for (const Change& c : Changes) {
      SCOPED_TRACE(holderName + ", " + c.name);
      Holder h = make();
      TIEBitmap* image = h.image.get();
      // The image is used once at the old size before the TBitmap is changed behind its back.
      image->Fill(0);
      c.apply(h.vcl);
      const Values v = ValuesOf(c.format);
      // Fill and the format's setter are the first uses after the change, so they must work on the
      // new size and format.
      image->Fill(v.fill);
      // This is the bottom-right pixel of the new size, e.g. (2, 1) after the shrink to 3 x 2.
      const int32_t x = c.width - 1, y = c.height - 1;
      v.set(image, x, y);
      EXPECT_TRUE(v.got(image, x, y));
      ASSERT_EQ(h.vcl->Width(), c.width);
      ASSERT_EQ(h.vcl->Height(), c.height);
      EXPECT_EQ(image->Width(), c.width);
      EXPECT_EQ(image->Height(), c.height);
      EXPECT_EQ(image->PixelFormat(), c.format);
      int wrong = 0;
      for (int32_t j = 0; j < c.height; ++j) {
        for (int32_t i = 0; i < c.width; ++i) {
          const TColor expected = (i == x && j == y) ? v.set_colour : v.filled;
          // Each pixel is read through the TBitmap itself and compared on its low 24 bits, and
          // mismatches are counted so that one expectation covers the whole image.
          if ((h.vcl->PixelColor(i, j) & 0xFFFFFF) != expected) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// Each access path as the first use after a change from outside: results of the new size, and
// (under the address sanitizer) no use of the rows given up. The last pixel was set through the
// TBitmap to blue 4, green 5, red 6.
TEST(BitmapInTBitmap, EveryAccessPathFollowsChangesFromOutside) {
  // RGB(6, 5, 4) drawn on the canvas reads as the blue-first triple (4, 5, 6).
  const TIEColorTriple set{4, 5, 6}, white{255, 255, 255};
  struct Path {
    std::string name;
    std::function<void(TIEBitmap*, int32_t w, int32_t h)> run;
  };
  const std::vector<Path> paths = {
      {"scan line", [&](TIEBitmap* b, int32_t w, int32_t h) {
         auto* row = static_cast<uint8_t*>(b->GetScanLine(h - 1));
         ASSERT_NE(row, nullptr);
         // Byte 2 of the last 3-byte pixel is red, which is 6. For a 3-pixel row that byte is at
         // index 8.
         EXPECT_EQ(row[3 * (w - 1) + 2], 6);
       }},
      {"pixel", [&](TIEBitmap* b, int32_t w, int32_t h) { EXPECT_EQ(b->GetPixel24(w - 1, h - 1), set); }},
      {"fill", [&](TIEBitmap* b, int32_t w, int32_t h) {
         b->Fill(clWhite);
         EXPECT_EQ(b->GetPixel24(w - 1, h - 1), white);
       }},
      {"fill rect", [&](TIEBitmap* b, int32_t w, int32_t h) {
         // The rectangle reaches 100, beyond both tested sizes.
         b->FillRect(0, 0, 100, 100, clWhite);
         EXPECT_EQ(b->GetPixel24(w - 1, h - 1), white);
       }},
      {"whole-image tests", [&](TIEBitmap* b, int32_t, int32_t) {
         EXPECT_FALSE(b->IsAllZero());
         b->SyncFull();
         EXPECT_FALSE(b->Full());
       }},
      {"copy in", [&](TIEBitmap* b, int32_t w, int32_t h) {
         TIEBitmap source(50, 50, ie24RGB);
         source.Fill(clWhite);
         // The 50 x 50 source is larger than both tested sizes, so it covers the last pixel.
         source.CopyRectTo(b, 0, 0, 0, 0, 50, 50);
         EXPECT_EQ(b->GetPixel24(w - 1, h - 1), white);
       }},
      {"copy within", [&](TIEBitmap* b, int32_t w, int32_t h) {
         // Copies the bottom-right pixel onto (0, 0) of the same bitmap.
         b->CopyRectTo(b, w - 1, h - 1, 0, 0, 1, 1);
         EXPECT_EQ(b->GetPixel24(0, 0), set);
       }},
      {"copy out", [&](TIEBitmap* b, int32_t w, int32_t h) {
         TIEBitmap copy;
         ASSERT_TRUE(copy.AssignImage(b));
         EXPECT_EQ(copy.Width(), w);
         EXPECT_EQ(copy.Height(), h);
         EXPECT_EQ(copy.GetPixel24(w - 1, h - 1), set);
       }},
      {"conversion", [&](TIEBitmap* b, int32_t w, int32_t h) {
         ASSERT_TRUE(b->ConvertToPixelFormat(ie8g));
         EXPECT_EQ(b->Width(), w);
         EXPECT_EQ(b->GetPixel8(w - 1, h - 1), 5);
       }},
      {"location", [&](TIEBitmap* b, int32_t w, int32_t h) {
         // Only an image held in its own TBitmap is moved to memory, and the encapsulated case
         // returns without checks.
         if (b->IsEncapsulated()) return;
         ASSERT_TRUE(b->SetLocation(ieMemory));
         EXPECT_EQ(b->Width(), w);
         EXPECT_EQ(b->GetPixel24(w - 1, h - 1), set);
       }},
      {"raw stream", [&](TIEBitmap* b, int32_t w, int32_t h) {
         TMemoryStream stream;
         b->SaveRawToStream(&stream);
         stream.SetPosition(0);
         TIEBitmap back;
         ASSERT_TRUE(back.LoadRawFromStream(&stream));
         EXPECT_EQ(back.Width(), w);
         EXPECT_EQ(back.Height(), h);
         EXPECT_EQ(back.GetPixel24(w - 1, h - 1), set);
       }},
      {"alpha", [&](TIEBitmap* b, int32_t w, int32_t h) {
         b->SetAlpha(w - 1, h - 1, 9);
         EXPECT_EQ(b->GetAlpha(w - 1, h - 1), 9);
         EXPECT_EQ(b->GetAlphaChannel()->Width(), w);
       }},
      {"alpha merge", [&](TIEBitmap* b, int32_t w, int32_t h) {
         // The channel of the old size is opaque: each channel c becomes floor(c * 255 / 256).
         b->RemoveAlphaChannel(true, clBlack);
         EXPECT_FALSE(b->HasAlphaChannel());
         // 4, 5 and 6, each multiplied by 255 / 256 and floored, give 3, 4 and 5.
         EXPECT_EQ(b->GetPixel24(w - 1, h - 1), (TIEColorTriple{3, 4, 5}));
       }},
      {"resize", [&](TIEBitmap* b, int32_t w, int32_t h) {
         // The two new columns take the black background, while the old pixels stay in place.
         b->Resize(w + 2, h, clBlack, 255, 0, 0);
         EXPECT_EQ(b->Width(), w + 2);
         EXPECT_EQ(b->GetPixel24(w - 1, h - 1), set);
         EXPECT_EQ(b->GetPixel24(w + 1, h - 1), (TIEColorTriple{0, 0, 0}));
       }},
      {"mask", [&](TIEBitmap* b, int32_t w, int32_t h) {
         TIEMask mask;
         b->CopyToTIEMask(&mask);
         EXPECT_EQ(mask.Width(), w);
         EXPECT_EQ(mask.Height(), h);
       }},
  };
  for (const auto& [holderName, make] : Holders) {
    // Every path runs once after a grow to 40 x 40 and once after a shrink to 3 x 2.
    for (const auto& [w, h] : {std::pair{40, 40}, std::pair{3, 2}}) {
      for (const Path& p : paths) {
        SCOPED_TRACE(holderName + ", " + p.name + ", " + std::to_string(w) + " x " + std::to_string(h));
        Holder holder = make();
        holder.image->Fill(0);
        // The alpha paths get their channel before the change, so the channel still has the old 10
        // x 10 size.
        if (p.name.starts_with("alpha")) holder.image->GetAlphaChannel();
        holder.vcl->SetSize(w, h);
        // The path makes its first call only after the resize and this pixel drawn through the
        // canvas.
        holder.vcl->Canvas()->SetPixels(w - 1, h - 1, RGB(6, 5, 4));
        p.run(holder.image.get(), w, h);
      }
    }
  }
}

TEST(BitmapInTBitmap, DibBitmapFollowsItsTBitmap) {
  TIEDibbitmap dib;
  ASSERT_TRUE(dib.AllocateBits(8, 8, 24));
  // The DIB's TBitmap is resized from outside, and 2 pixels of 24 bits (6 bytes) pad to an 8-byte
  // row.
  dib.VclBitmap()->SetSize(2, 3);
  EXPECT_EQ(dib.GetWidth(), 2);
  EXPECT_EQ(dib.GetHeight(), 3);
  EXPECT_EQ(dib.GetRowLen(), 8);
  // At 1 bit, the 2-pixel row takes one byte, padded to 4.
  dib.VclBitmap()->SetPixelFormat(pf1bit);
  EXPECT_EQ(dib.GetPixelFormat(), ie1g);
  EXPECT_EQ(dib.GetRowLen(), 4);
  TIEBitmap copy;
  // The copy takes the size and format now in the TBitmap, not the 8 x 8 24-bit ones that were
  // first allocated.
  copy.CopyFromTIEDibbitmap(&dib);
  EXPECT_EQ(copy.Width(), 2);
  EXPECT_EQ(copy.Height(), 3);
  EXPECT_EQ(copy.PixelFormat(), ie1g);
}
