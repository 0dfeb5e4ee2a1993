// What the reader's two JPEG decoders (lossless and sequential DCT) share: the marker walk up to
// the first scan and the Huffman tables with their 8-bit lookup.
#include <algorithm>
#include <climits>
#include <cstring>

#include "iesrc/codecs/iedicom.h"

// Builds the canonical codes of T.81 Annex C. Codes of one length run consecutively, and the code
// is doubled on moving to the next length. MinCode, MaxCode and ValuePointer record each length's
// range, and codes of up to 8 bits fill every lookup slot that begins with them. With counts
// starting {0, 2}, length 1 gets MaxCode -1 and code 0, then length 2 takes codes 00 and 01,
// filling slots 0..63 and 64..127. Slots left at length 0 belong to longer codes.
bool BuildDICOMHuffman(const uint8_t counts[16], const uint8_t* values, int total, TDICOMHuffman& t) {
  if (total < 0 || total > 256) return false;
  std::memcpy(t.Values, values, static_cast<size_t>(total));
  std::fill(std::begin(t.LookLength), std::end(t.LookLength), 0);
  int32_t code = 0, k = 0;
  // A length with no codes keeps MaxCode -1, so no code compares within its range.
  for (int length = 1; length <= 16; ++length) {
    const int n = counts[length - 1];
    t.ValuePointer[length] = k;
    t.MinCode[length] = code;
    for (int i = 0; i < n; ++i, ++k, ++code) {
      // More codes than the length can hold: an over-full table.
      if (code >= (1 << length)) return false;
      if (length <= 8) {
        const int first = code << (8 - length), span = 1 << (8 - length);
        for (int j = 0; j < span; ++j) {
          t.LookLength[first + j] = static_cast<uint8_t>(length);
          t.LookValue[first + j] = values[k];
        }
      }
    }
    t.MaxCode[length] = n ? code - 1 : -1;
    code <<= 1;
  }
  t.MaxCode[17] = INT32_MAX;
  t.Count = total;
  t.Defined = true;
  return true;
}

// Walks the markers after SOI up to the first SOS, filling h from frame, DHT, DQT and DRI segments
// as they come. It returns true with DataStart at the first entropy-coded byte. It fails on EOI
// before a scan, on a scan before a frame and on any segment running past the data. Fields of
// segments it never meets keep whatever h held.
bool ReadDICOMJPEGHeader(const uint8_t* data, int64_t size, TDICOMJPEGHeader& h) {
  if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  int64_t at = 2;
  // Skips to the next 0xFF, then past any fill bytes of 0xFF before the marker code.
  for (;;) {
    while (at < size && data[at] != 0xFF) ++at;
    while (at < size && data[at] == 0xFF) ++at;
    // The marker code and two length bytes must still lie inside the data.
    if (at + 2 >= size) return false;
    const uint8_t marker = data[at++];
    // SOI, RSTn and TEM carry no length field, so the walk resumes straight after them.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (marker == 0xD9) return false;
    const int64_t length = (data[at] << 8) | data[at + 1];
    if (length < 2 || at + length > size) return false;
    const uint8_t* m = data + at + 2;
    const int64_t n = length - 2;
    // Every SOFn code: C4 is DHT, C8 is reserved and CC is DAC. The header holds P, Y, X and Nf,
    // then three bytes for each component.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (n < 6) return false;
      h.FrameMarker = marker;
      h.Precision = m[0];
      h.Height = (m[1] << 8) | m[2];
      h.Width = (m[3] << 8) | m[4];
      h.Components = m[5];
      if (h.Components < 1 || h.Components > 4 || n < 6 + 3 * h.Components) return false;
      for (int i = 0; i < h.Components; ++i) {
        h.ComponentId[i] = m[6 + 3 * i];
        // Horizontal factor in the high nibble, vertical in the low.
        h.H[i] = m[7 + 3 * i] >> 4;
        h.V[i] = m[7 + 3 * i] & 15;
        h.QuantTable[i] = m[8 + 3 * i];
      }
    } else if (marker == 0xC4) {
      // One DHT segment may hold several tables, each of 1 + 16 + total bytes.
      int64_t p = 0;
      while (p < n) {
        if (p + 17 > n) return false;
        const int kind = m[p] >> 4, id = m[p] & 15;
        // Class 0 is DC or lossless, class 1 is AC, and ids 0..3 index the four slots of each
        // class.
        if (kind > 1 || id > 3) return false;
        int total = 0;
        for (int i = 0; i < 16; ++i) total += m[p + 1 + i];
        if (total > 256 || p + 17 + total > n) return false;
        if (!BuildDICOMHuffman(m + p + 1, m + p + 17, total, h.Huffman[kind][id])) return false;
        p += 17 + total;
      }
    } else if (marker == 0xDB) {
      int64_t p = 0;
      while (p < n) {
        // Pq 0 means 8-bit entries and Pq 1 big-endian 16-bit ones. They are kept in the order
        // read, so the entries stay in zigzag order.
        const int wide = m[p] >> 4, id = m[p] & 15;
        if (wide > 1 || id > 3 || p + 1 + 64 * (wide + 1) > n) return false;
        for (int k = 0; k < 64; ++k) {
          h.Quant[id][k] = wide ? static_cast<uint16_t>((m[p + 1 + 2 * k] << 8) | m[p + 2 + 2 * k]) : m[p + 1 + k];
        }
        h.QuantDefined[id] = true;
        p += 1 + 64 * (wide + 1);
      }
    } else if (marker == 0xDD) {
      if (n < 2) return false;
      h.RestartInterval = (m[0] << 8) | m[1];
    } else if (marker == 0xDA) {
      // A scan needs a frame to check its components against.
      if (n < 1 || h.FrameMarker == 0) return false;
      h.ScanComponents = m[0];
      // Besides its component selectors, the scan header needs three more bytes: Ss, Se, and
      // Ah/Al.
      if (h.ScanComponents < 1 || h.ScanComponents > 4 || n < 1 + 2 * h.ScanComponents + 3) return false;
      for (int i = 0; i < h.ScanComponents; ++i) {
        // The scan names the frame's components in the frame's order.
        if (m[1 + 2 * i] != h.ComponentId[i]) return false;
        // Masked to 0..3 so the selectors always index within the four tables of each class.
        h.DCTable[i] = (m[2 + 2 * i] >> 4) & 3;
        h.ACTable[i] = m[2 + 2 * i] & 3;
      }
      const uint8_t* s = m + 1 + 2 * h.ScanComponents;
      h.Ss = s[0];
      h.Se = s[1];
      h.Ah = s[2] >> 4;
      h.Al = s[2] & 15;
      // at points at the segment's length bytes, so at + length is the first byte after the scan
      // header.
      h.DataStart = at + length;
      return true;
    }
    at += length;
  }
}

// Returns 0 when no frame marker was met at all.
int32_t DICOMJPEGPrecision(const uint8_t* data, int64_t size) {
  TDICOMJPEGHeader header;
  if (ReadDICOMJPEGHeader(data, size, header)) return header.Precision;
  // A header this walk does not take (for instance one without a scan) still names its
  // precision when it has a frame.
  return header.FrameMarker ? header.Precision : 0;
}
