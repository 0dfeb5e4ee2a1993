#pragma once
// Metafiles written record by record in a test: a WMF (placeable or not) and an EMF, with the
// few records the tests need and raw records for the rest. Header-only.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace pelutest {

inline void Put16(std::string& out, int v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& out, int64_t v) {
  Put16(out, static_cast<int>(v & 0xFFFF));
  Put16(out, static_cast<int>((v >> 16) & 0xFFFF));
}
// $RRGGBB as a COLORREF.
inline uint32_t ColorRef(uint32_t rgb) { return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16); }

class WmfBuilder {
 public:
  // A record of 16-bit parameters.
  WmfBuilder& Rec(int function, std::initializer_list<int> words) {
    std::string params;
    for (int w : words) Put16(params, w);
    return Raw(function, params);
  }
  // A record of raw parameter bytes (padded to whole words).
  WmfBuilder& Raw(int function, std::string params) {
    if (params.size() % 2 != 0) params += '\0';
    std::string r;
    Put32(r, 3 + static_cast<int64_t>(params.size() / 2));
    Put16(r, function);
    records_.push_back(r + params);
    return *this;
  }
  WmfBuilder& Window(int width, int height) {
    return Rec(0x0103, {8}).Rec(0x020B, {0, 0}).Rec(0x020C, {height, width});
  }
  WmfBuilder& NullPen() {
    std::string p;
    Put16(p, 5);
    Put32(p, 0);
    Put32(p, 0);
    return Raw(0x02FA, p);
  }
  WmfBuilder& Brush(int style, uint32_t rgb, int hatch = 0) {
    std::string p;
    Put16(p, style);
    Put32(p, ColorRef(rgb));
    Put16(p, hatch);
    return Raw(0x02FC, p);
  }
  WmfBuilder& Select(int object) { return Rec(0x012D, {object}); }
  WmfBuilder& Delete(int object) { return Rec(0x01F0, {object}); }
  WmfBuilder& Rectangle(int l, int t, int r, int b) { return Rec(0x041B, {b, r, t, l}); }
  // A packed 24-bit DIB of `width` x `height` whose pixel (x, y from the top) is rgb(x, y).
  template <class Rgb>
  static std::string Dib24(int width, int height, Rgb rgb) {
    const int row = (width * 3 + 3) / 4 * 4;
    std::string d;
    Put32(d, 40);
    Put32(d, width);
    Put32(d, height);
    Put16(d, 1);
    Put16(d, 24);
    for (int i = 0; i < 6; ++i) Put32(d, i == 1 ? int64_t{row} * height : 0);
    for (int y = height - 1; y >= 0; --y) {
      std::string line;
      for (int x = 0; x < width; ++x) {
        const uint32_t c = rgb(x, y);
        line += static_cast<char>(c & 0xFF);
        line += static_cast<char>((c >> 8) & 0xFF);
        line += static_cast<char>((c >> 16) & 0xFF);
      }
      line.resize(static_cast<size_t>(row), '\0');
      d += line;
    }
    return d;
  }
  // STRETCHDIB of a whole DIB onto (x, y, w, h).
  WmfBuilder& StretchDib(int x, int y, int w, int h, int dibWidth, int dibHeight, const std::string& dib) {
    std::string p;
    Put32(p, 0x00CC0020);
    Put16(p, 0);
    for (int v : {dibHeight, dibWidth, 0, 0, h, w, y, x}) Put16(p, v);
    return Raw(0x0F43, p + dib);
  }
  // The header (objects in the table), the records and the end record.
  std::string Plain(int objects = 8) const {
    std::string body;
    size_t largest = 3;
    for (const std::string& r : records_) {
      body += r;
      largest = std::max(largest, r.size() / 2);
    }
    body += std::string("\x03\x00\x00\x00\x00\x00", 6);
    std::string h;
    Put16(h, 1);
    Put16(h, 9);
    Put16(h, 0x0300);
    Put32(h, static_cast<int64_t>((18 + body.size()) / 2));
    Put16(h, objects);
    Put32(h, static_cast<int64_t>(largest));
    Put16(h, 0);
    return h + body;
  }
  // With the placeable header: the box (0, 0, width, height) at `inch` units per inch.
  std::string Placeable(int width, int height, int inch, int objects = 8) const {
    std::string p;
    Put32(p, 0x9AC6CDD7);
    for (int v : {0, 0, 0, width, height, inch}) Put16(p, v);
    Put32(p, 0);
    int sum = 0;
    for (size_t i = 0; i < p.size(); i += 2) {
      sum ^= static_cast<uint8_t>(p[i]) | (static_cast<uint8_t>(p[i + 1]) << 8);
    }
    Put16(p, sum);
    return p + Plain(objects);
  }

 private:
  std::vector<std::string> records_;
};

class EmfBuilder {
 public:
  EmfBuilder& Rec(int type, const std::string& payload) {
    std::string r;
    Put32(r, type);
    Put32(r, 8 + static_cast<int64_t>(payload.size()));
    records_.push_back(r + payload);
    return *this;
  }
  EmfBuilder& Rec(int type, std::initializer_list<int64_t> values) {
    std::string p;
    for (int64_t v : values) Put32(p, v);
    return Rec(type, p);
  }
  // Device pixels (0, 0)-(width, height), `handles` object slots.
  std::string File(int width, int height, int handles = 4) const {
    std::string body;
    for (const std::string& r : records_) body += r;
    body += std::string("\x0E\x00\x00\x00\x14\x00\x00\x00\x00\x00\x00\x00\x10\x00\x00\x00\x14\x00\x00\x00", 20);
    std::string h;
    Put32(h, 1);
    Put32(h, 108);
    for (int64_t v : {0, 0, width - 1, height - 1}) Put32(h, v);
    for (int64_t v : {int64_t{0}, int64_t{0}, int64_t{width} * 2540 / 96, int64_t{height} * 2540 / 96}) Put32(h, v);
    Put32(h, 0x464D4520);
    Put32(h, 0x10000);
    Put32(h, 108 + static_cast<int64_t>(body.size()));
    Put32(h, static_cast<int64_t>(records_.size()) + 2);
    Put16(h, handles);
    Put16(h, 0);
    for (int64_t v : {0, 0, 0, 1920, 1080, 508, 286, 0, 0, 0, 508000, 286000}) Put32(h, v);
    return h + body;
  }

 private:
  std::vector<std::string> records_;
};

}  // namespace pelutest
