/*
 * Builds a whole lossless JPEG stream in memory for tests: the table, frame, restart and scan
 * segments first, then the entropy-coded differences. Encode turns each RawLjpegTable into
 * canonical codes with RawCanonicalCodes and predicts every sample with Predict. It then writes
 * each difference's length code and its sign-rule bits through a RawBitWriter that stuffs FF
 * bytes. Set the fields before calling Encode, with at least one table.
 */
#pragma once
// A test-side lossless JPEG writer: N interleaved components, predictors 1-7, a Huffman table
// per component and optional restart intervals; sample values are given per component.
#include <cstdint>
#include <string>
#include <vector>

#include "RawBits.h"

namespace pelutest {

// Counts give how many codes each length 1..16 has; symbols are difference lengths in code order,
// as many as the counts add up to (17 in the tables below).
struct RawLjpegTable {
  std::vector<uint8_t> counts;  // 16 counts
  std::vector<uint8_t> symbols;
};

// Two tables that differ, each coding lengths 0..16.
inline RawLjpegTable RawLjpegTableA() {
  return {{0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
}
inline RawLjpegTable RawLjpegTableB() {
  return {{0, 2, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, {5, 4, 6, 3, 7, 2, 8, 1, 9, 0, 10, 11, 12, 13, 14, 15, 16}};
}

// Symbol 2 comes first here, so it gets the shortest code, the one-bit 0.
inline RawLjpegTable RawLjpegTableC() {
  return {{0, 1, 4, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}, {2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
}

struct RawLjpegWriter {
  int precision = 12;
  int width = 0, height = 0;  // per component
  int components = 2;
  int predictor = 1;
  int restart = 0;  // MCUs per interval, 0 none
  std::vector<RawLjpegTable> tables;  // one per component
  bool twoTablesInOneSegment = true;

  static void Word(std::string& s, int v) {
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
  }
  // The length counts its own two bytes but not the marker.
  static void Segment(std::string& s, int tag, const std::string& data) {
    Word(s, tag);
    Word(s, static_cast<int>(data.size()) + 2);
    s += data;
  }

  // On a first line (of the image or of a restart), column 0 predicts the midpoint 1 << (precision
  // - 1), for example 2048 at 12 bits, and later columns predict the left sample. Column 0 of any
  // other line predicts the sample above. Elsewhere the predictor picks from left a, above b and
  // upper-left cc, and 7 or any other value averages a and b.
  int Predict(const std::vector<int>& c, int x, int y, bool firstLine) const {
    if (firstLine) return x == 0 ? 1 << (precision - 1) : c[y * width + x - 1];
    if (x == 0) return c[(y - 1) * width + x];
    const int a = c[y * width + x - 1], b = c[(y - 1) * width + x], cc = c[(y - 1) * width + x - 1];
    switch (predictor) {
      case 1: return a;
      case 2: return b;
      case 3: return cc;
      case 4: return a + b - cc;
      case 5: return a + ((b - cc) >> 1);
      case 6: return b + ((a - cc) >> 1);
      default: return (a + b) / 2;
    }
  }

  // planes[k] holds width x height samples of component k.
  std::string Encode(const std::vector<std::vector<int>>& planes) const {
    std::string s;
    Word(s, 0xFFD8);
    std::string dht;
    for (size_t k = 0; k < tables.size(); ++k) {
      std::string one;
      // Table class 0 with id k, which the scan selects with k << 4.
      one.push_back(static_cast<char>(k));
      for (uint8_t c : tables[k].counts) one.push_back(static_cast<char>(c));
      for (uint8_t c : tables[k].symbols) one.push_back(static_cast<char>(c));
      if (twoTablesInOneSegment) {
        dht += one;
      } else {
        Segment(s, 0xFFC4, one);
      }
    }
    if (twoTablesInOneSegment) Segment(s, 0xFFC4, dht);
    std::string sof;
    sof.push_back(static_cast<char>(precision));
    Word(sof, height);
    Word(sof, width);
    sof.push_back(static_cast<char>(components));
    for (int k = 0; k < components; ++k) {
      sof.push_back(static_cast<char>(k + 1));
      // Sampling 1x1 and quantisation table 0.
      sof.push_back(0x11);
      sof.push_back(0);
    }
    Segment(s, 0xFFC3, sof);
    if (restart) {
      std::string dri;
      Word(dri, restart);
      Segment(s, 0xFFDD, dri);
    }
    std::string sos;
    sos.push_back(static_cast<char>(components));
    for (int k = 0; k < components; ++k) {
      sos.push_back(static_cast<char>(k + 1));
      sos.push_back(static_cast<char>(k << 4));
    }
    sos.push_back(static_cast<char>(predictor));
    sos.push_back(0);
    sos.push_back(0);
    Segment(s, 0xFFDA, sos);

    std::vector<std::map<int, RawCode>> codes;
    for (const RawLjpegTable& t : tables) {
      std::vector<uint8_t> table(t.counts);
      table.insert(table.end(), t.symbols.begin(), t.symbols.end());
      codes.push_back(RawCanonicalCodes(table.data()));
    }
    RawBitWriter bits;
    bits.stuff = true;
    // Restart intervals here cover whole lines: each one starts like the first line.
    int interval = 0;
    for (int y = 0; y < height; ++y) {
      const bool firstLine = y == 0 || (restart && (y * width) % restart == 0);
      if (y > 0 && firstLine) {
        // Done pads the open byte with ones before the RSTn marker. Clearing the data starts the
        // next interval afresh, and markers cycle through FFD0..FFD7.
        s += bits.Done();
        bits.data.clear();
        Word(s, 0xFFD0 + (interval++ & 7));
      }
      for (int x = 0; x < width; ++x) {
        for (int k = 0; k < components; ++k) {
          const std::vector<int>& c = planes[k];
          int d = c[y * width + x] - Predict(c, x, y, firstLine);
          // Wraps the difference to signed 16 bits: 40000 becomes 7232 - 32768 = -25536.
          d = ((d + 32768) & 0xFFFF) - 32768;
          const int n = RawDiffLength(d);
          // Component k uses table k, wrapping when there are fewer tables. at() throws
          // std::out_of_range if that table has no code for length n.
          const RawCode& code = codes[k % codes.size()].at(n);
          bits.Put(code.Value, code.Length);
          // Length 16, which only -32768 reaches, has no extra bits. For example, d = -3 gives n 2
          // and the bits -3 + 4 - 1 = 0.
          if (n < 16) bits.Put(RawDiffBits(d, n), n);
        }
      }
    }
    s += bits.Done();
    Word(s, 0xFFD9);
    return s + std::string(16, '\0');
  }
};

}  // namespace pelutest
