/*
 * Builds explicit little-endian DICOM byte strings: a 128-byte zero preamble, "DICM", then
 * elements. Read runs ReadDICOMStream for one image index, optionally for parameters only. It
 * keeps bitmap, parameters, abort flag and error text in a heap object.
 */
#pragma once
// DICOM byte strings for the reader's tests: elements of explicit little-endian files, a header
// describing a picture, encapsulated pixel data, and the read itself with its failure text.
#include <cstdint>
#include <memory>
#include <string>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iedicom.h"

namespace dicomtest {

// Kept on the heap because the progress record holds pointers to Aborting and Error.
struct TResult {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  bool Aborting = false;
  std::string Error;
};

inline std::unique_ptr<TResult> Read(const std::string& bytes, int32_t imageIndex = 0, bool paramsOnly = false) {
  auto r = std::make_unique<TResult>();
  r->Params.SetImageIndex(imageIndex);
  TStringStream stream(bytes);
  TIEProgressRec progress;
  progress.AbortFlag = &r->Aborting;
  progress.ErrorText = &r->Error;
  ReadDICOMStream(&stream, r->Params, &r->Bitmap, paramsOnly, progress);
  return r;
}

// A length of -2 means the value's own size; any other length is written as given even when it
// differs from the value, as Encapsulated does with 0xFFFFFFFF.
inline std::string Element(uint16_t g, uint16_t e, const char* vr, const std::string& value, int64_t length = -2) {
  std::string out;
  const auto put16 = [&](uint32_t v) { out += char(v & 0xFF), out += char(v >> 8); };
  put16(g), put16(e);
  out += vr;
  const uint32_t n = length == -2 ? static_cast<uint32_t>(value.size()) : static_cast<uint32_t>(length);
  const std::string v(vr);
  // These four VRs take two zero bytes and a 32-bit length; 0xFFFFFFFF becomes FF FF FF FF.
  if (v == "OB" || v == "OW" || v == "SQ" || v == "UN") {
    put16(0), put16(n & 0xFFFF), put16(n >> 16);
  } else {
    // Other VRs get a 16-bit length; put16 keeps only bits 0 to 15.
    put16(n);
  }
  return out + value;
}
inline std::string U16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

inline std::string Header(uint16_t rows, uint16_t cols, uint16_t bits, uint16_t spp = 1,
                   const std::string& syntax = "1.2.840.10008.1.2.1", const std::string& photometric = "MONOCHROME2 ") {
  std::string f(128, '\0');
  f += "DICM";
  // Odd-length UIDs get one NUL byte, so a 19-character syntax is written as 20 bytes.
  f += Element(2, 0x10, "UI", syntax + std::string(syntax.size() % 2, '\0'));
  f += Element(0x28, 2, "US", U16(spp)) + Element(0x28, 4, "CS", photometric);
  f += Element(0x28, 0x10, "US", U16(rows)) + Element(0x28, 0x11, "US", U16(cols));
  // The same `bits` value is written to both elements.
  f += Element(0x28, 0x100, "US", U16(bits)) + Element(0x28, 0x101, "US", U16(bits));
  return f;
}

inline std::string U32(uint32_t v) { return U16(static_cast<uint16_t>(v)) + U16(static_cast<uint16_t>(v >> 16)); }

// Encapsulated pixel data: an empty offset table and one fragment.
inline std::string Encapsulated(const std::string& fragment) {
  // Undefined-length element, then a zero-length item (the empty offset table), one item holding
  // the fragment, and a zero-length sequence delimiter.
  return Element(0x7FE0, 0x10, "OB", "", 0xFFFFFFFF) + U16(0xFFFE) + U16(0xE000) + U32(0) + U16(0xFFFE) + U16(0xE000) +
         U32(static_cast<uint32_t>(fragment.size())) + fragment + U16(0xFFFE) + U16(0xE0DD) + U32(0);
}

}  // namespace dicomtest
