#pragma once
// Hand-built RAW container bytes: a growable buffer with 16/32-bit stores in either byte order
// TIFF-style IFDs and CIFF heaps.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace pelutest {

struct RawBytes {
  std::string data;
  bool big = false;
  explicit RawBytes(size_t size = 0, bool bigEndian = false) : data(size, '\0'), big(bigEndian) {}
  void Grow(size_t end) {
    if (data.size() < end) data.resize(end, '\0');
  }
  void Put8(size_t at, uint8_t v) {
    Grow(at + 1);
    data[at] = static_cast<char>(v);
  }
  void Put16(size_t at, uint32_t v) {
    Put8(at + (big ? 1 : 0), v & 0xFF);
    Put8(at + (big ? 0 : 1), (v >> 8) & 0xFF);
  }
  void Put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) Put8(at + (big ? 3 - i : i), (v >> (8 * i)) & 0xFF);
  }
  void PutText(size_t at, const std::string& text, bool zero = true) {
    Grow(at + text.size() + (zero ? 1 : 0));
    std::memcpy(&data[at], text.data(), text.size());
  }
  struct Entry {
    uint16_t Tag, Type;
    uint32_t Count, Value;
  };
  // An IFD at `at` (offsets as the file holds them) followed by `next`.
  void Ifd(size_t at, std::initializer_list<Entry> entries, uint32_t next = 0) {
    Put16(at, static_cast<uint32_t>(entries.size()));
    size_t p = at + 2;
    for (const Entry& e : entries) {
      Put16(p, e.Tag);
      Put16(p + 2, e.Type);
      Put32(p + 4, e.Count);
      if (e.Type == 3 && e.Count < 3) {
        Put16(p + 8, e.Value);
        Put16(p + 10, 0);
      } else {
        Put32(p + 8, e.Value);
      }
      p += 12;
    }
    Put32(p, next);
  }
  // A CIFF heap at `at`: the records' data, their directory (type, length, offset from `at`),
  // then the directory's offset; returns the heap's end.
  struct CiffRecord {
    uint16_t Type;
    std::string Data;
  };
  size_t CiffHeap(size_t at, std::initializer_list<CiffRecord> records) {
    size_t p = at;
    RawBytes dir(0, big);
    size_t i = 0;
    for (const CiffRecord& r : records) {
      dir.Put16(2 + 10 * i, r.Type);
      dir.Put32(4 + 10 * i, static_cast<uint32_t>(r.Data.size()));
      dir.Put32(8 + 10 * i, static_cast<uint32_t>(p - at));
      PutText(p, r.Data, false);
      p += r.Data.size();
      ++i;
    }
    dir.Put16(0, static_cast<uint32_t>(i));
    dir.Grow(2 + 10 * i);
    PutText(p, dir.data, false);
    Put32(p + dir.data.size(), static_cast<uint32_t>(p - at));
    return p + dir.data.size() + 4;
  }
  // A TIFF header at `at` whose first IFD is at `ifd` (relative to `at`).
  void TiffHeader(size_t at, uint32_t ifd) {
    PutText(at, big ? "MM" : "II", false);
    Put16(at + 2, 42);
    Put32(at + 4, ifd);
  }
};

}  // namespace pelutest
