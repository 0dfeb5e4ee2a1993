#pragma once
// Value-tag bytes for archive tests, written independently of the engine's writer.
#include <cstdint>
#include <string>
#include <vector>

namespace archivetest {

class Bytes {
 public:
  Bytes& Int(int32_t v) {
    if (v >= -128 && v <= 127) {
      Tag(2).Raw(&v, 1);
    } else if (v >= -32768 && v <= 32767) {
      Tag(3).Raw(&v, 2);
    } else {
      Tag(4).Raw(&v, 4);
    }
    return *this;
  }
  Bytes& Str(const std::u16string& text) {
    Tag(18);
    const uint32_t n = static_cast<uint32_t>(text.size());
    Raw(&n, 4);
    for (char16_t c : text) Raw(&c, 2);
    return *this;
  }
  Bytes& Bool(bool v) { return Tag(v ? 9 : 8); }
  Bytes& Begin() { return Tag(1); }
  Bytes& End() { return Tag(0); }
  Bytes& Tag(uint8_t t) { return Raw(&t, 1); }
  Bytes& Raw(const void* p, size_t n) {
    data.append(static_cast<const char*>(p), n);
    return *this;
  }
  // A list archive: version, count, item size, the items; vector lists add their own version 0.
  Bytes& List(const std::vector<float>& items, int32_t itemSize, bool vectorList = true) {
    const int32_t count = static_cast<int32_t>(items.size() * 4 / size_t(itemSize));
    Int(0).Int(count).Int(itemSize).Raw(items.data(), items.size() * 4);
    if (vectorList) Int(0);
    return *this;
  }
  Bytes& Ints(const std::vector<int32_t>& items) {
    return Int(0).Int(int32_t(items.size())).Int(4).Raw(items.data(), items.size() * 4);
  }
  std::string data;
};

}  // namespace archivetest
