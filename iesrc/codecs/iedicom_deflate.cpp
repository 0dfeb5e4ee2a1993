// Deflated DICOM data sets: the raw deflate stream after the file meta group, inflated within
// what its bytes can hold (deflate makes at most 1032 bytes of one) and what pictures under the
// pixel limit need.
#include <algorithm>
#include <string>
#include <vector>

#include <zlib.h>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/iedicom.h"
#include "platform/rtl/Numbers.h"

namespace {

constexpr int64_t kDeflateRatio = 1032;

}  // namespace

bool InflateDICOMDataSet(TIEBoundedReader& in, std::vector<uint8_t>& out, TIEProgressRec& progress) {
  std::vector<uint8_t> packed(static_cast<size_t>(in.BytesLeft()));
  in.Read(packed.data(), static_cast<int64_t>(packed.size()));
  int64_t limit = SaturatingAdd(SaturatingMul(static_cast<int64_t>(packed.size()), kDeflateRatio), int64_t{4096});
  // Three samples of two bytes at the pixel limit, and room for the other elements.
  if (IEMaxPixelCount > 0) limit = std::min(limit, SaturatingAdd(SaturatingMul(IEMaxPixelCount, int64_t{6}), int64_t{16} << 20));
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return IEFail(progress, "dicom deflate cannot start"), false;
  z.next_in = packed.data();
  z.avail_in = static_cast<uInt>(std::min<size_t>(packed.size(), UINT32_MAX));
  size_t produced = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    if (produced == out.size()) {
      if (static_cast<int64_t>(out.size()) >= limit) {
        inflateEnd(&z);
        return IEFail(progress, "dicom deflated data set grows past " + std::to_string(limit) + " bytes from " +
                                    std::to_string(packed.size())), false;
      }
      out.resize(static_cast<size_t>(std::min<int64_t>(limit, std::max<int64_t>(65536, 2 * static_cast<int64_t>(out.size())))));
    }
    const size_t room = std::min<size_t>(out.size() - produced, UINT32_MAX);
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(room);
    status = inflate(&z, Z_NO_FLUSH);
    produced += room - z.avail_out;
  }
  inflateEnd(&z);
  out.resize(produced);
  // A stream cut short gives what it holds; the walk then fails where the elements stop.
  if (status != Z_STREAM_END && status != Z_BUF_ERROR) return IEFail(progress, "dicom deflated data set is damaged"), false;
  return true;
}

