// The metadata of a CIFF ("HEAPCCDR") file for the parameter set: the texts, the image size,
// the smallest embedded JPEG as the thumbnail and the maker-note words as a tag block. The
// JPEG reads go through the I/O component's hooks.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "iesrc/codecs/ieraw.h"

// All callers share this one instance. Measure and Load are tested before use, so an unset hook
// skips the thumbnail work.
TRawJpegHooks& RawJpegHooks() {
  static TRawJpegHooks hooks;
  return hooks;
}

namespace {

constexpr int32_t kMaxHeapDepth = 8;
// This caps the records of each directory, apart from the shared ReadBudget.
constexpr int32_t kRecordsPerDirectory = 256;
// A camera writes two candidates; a hostile heap could list the same JPEG without end.
constexpr int32_t kMaxCandidates = 32;

// Count is in 16-bit words, and Data holds the 2 × Count bytes read at the record.
struct TMakerEntry {
  uint16_t Tag;
  uint32_t Count;
  std::string Data;
};

// This state is shared through the whole recursive walk. bestWidth and bestHeight start near the
// int32 maximum, so the first JPEG that is measured becomes the best.
struct TCiffWalk {
  RawContext& ctx;
  TIOParamsVals& params;
  int64_t fsize;
  std::vector<TMakerEntry> makerNote;
  int64_t makerBytes = 0;
  int32_t candidates = 0;
  int32_t bestWidth = 2147483646, bestHeight = 2147483646;
  std::string bestJpeg;
};

// `length` bytes at `position`, as far as the stream holds them.
std::string ReadBytes(RawContext& ctx, int64_t position, int64_t length, int64_t fsize) {
  // A start outside the stream or a length of zero or less gives an empty string. Otherwise the
  // read is clipped at the end: position 90, length 20 and fsize 100 read 10 bytes.
  if (position < 0 || position >= fsize || length <= 0) return {};
  std::string bytes(static_cast<size_t>(std::min(length, fsize - position)), '\0');
  raw_seek(ctx, position);
  raw_read(ctx, bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

// The text at the start of `bytes`, to its first zero.
std::string TextOf(const std::string& bytes, size_t from = 0) {
  if (from >= bytes.size()) return {};
  const size_t end = bytes.find('\0', from);
  // With no zero byte, the rest of the string is the text.
  return bytes.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

bool IsSubHeap(uint16_t kind) {
  switch (kind) {
    case 10240: case 10247: case 12288: case 12290: case 12291: case 12292: case 12298: case 12299:
      return true;
    default:
      return false;
  }
}

void CollectMakerEntry(TCiffWalk& w, uint16_t tag, int64_t data, uint32_t length) {
  // StoreMakerNote writes the entry count as a 16-bit word, so it stops at 0xFFFF entries.
  if (w.makerNote.size() >= 0xFFFF) return;
  // The words as far as the stream goes, and the block no larger than twice the stream.
  const int64_t words = std::min<int64_t>(length, std::max<int64_t>(0, w.fsize - data) / 2);
  // The length is taken as a count of words. With fsize 1000, once 2000 bytes are gathered, every
  // later record is dropped.
  if (w.makerBytes + 2 * words > 2 * w.fsize) return;
  w.makerBytes += 2 * words;
  w.makerNote.push_back({tag, static_cast<uint32_t>(words), ReadBytes(w.ctx, data, 2 * words, w.fsize)});
}

void ConsiderJpeg(TCiffWalk& w, int64_t data, uint32_t length) {
  // Every attempt counts toward the limit, even one that cannot be read or measured.
  if (!RawJpegHooks().Measure || w.candidates >= kMaxCandidates) return;
  ++w.candidates;
  std::string jpeg = ReadBytes(w.ctx, data, length, w.fsize);
  if (jpeg.empty()) return;
  TIEMemStream stream(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  int32_t width = 0, height = 0;
  if (!RawJpegHooks().Measure(&stream, width, height)) return;
  // Both sides must be strictly smaller. 160×120 replaces 1536×1024, but 160×1200 does not.
  if (width < w.bestWidth && height < w.bestHeight) {
    w.bestWidth = width;
    w.bestHeight = height;
    w.bestJpeg = std::move(jpeg);
  }
}

// Each record is reached by seeking to directory + 2 + 10 × i. Nested calls and data reads
// therefore need no position restored afterwards.
void ciff_walk_heap(TCiffWalk& w, int64_t offset, int64_t length, int32_t depth) {
  RawContext& ctx = w.ctx;
  if (depth >= kMaxHeapDepth || length < 4) return;
  raw_seek(ctx, offset + length - 4);
  const int64_t directory = offset + read_dword(ctx);
  if (directory < 0 || directory >= w.fsize) return;
  raw_seek(ctx, directory);
  const int64_t left = std::max<int64_t>(0, w.fsize - directory - 2);
  const int32_t records = static_cast<int32_t>(std::min<int64_t>(
      {read_word(ctx), kRecordsPerDirectory, left / 10, std::max(0, ctx.ReadBudget)}));
  ctx.ReadBudget -= records;
  for (int32_t i = 0; i < records; ++i) {
    const int64_t entry = directory + 2 + 10 * int64_t{i};
    raw_seek(ctx, entry);
    const uint16_t type = read_word(ctx);
    const uint32_t len = read_dword(ctx);
    const uint32_t roff = read_dword(ctx);
    const bool inRecord = (type >> 14) == 1;
    // In-record data starts at the record's length field, 2 bytes into the entry, and is 8 bytes
    // long.
    const int64_t data = inRecord ? entry + 2 : offset + roff;
    const int64_t size = inRecord ? 8 : len;
    // A data start past the end of the file ends the whole directory, not just this record.
    if (data >= w.fsize) return;
    // The low 14 bits pick the kind, and the storage bits are dropped.
    const uint16_t kind = type & 0x3FFF;
    if (kind == 2053) {
      w.params.EXIF_ImageDescription = TextOf(ReadBytes(ctx, data, size, w.fsize));
    } else if (kind == 2058) {
      const std::string bytes = ReadBytes(ctx, data, size, w.fsize);
      w.params.EXIF_Make = TextOf(bytes);
      // Model starts after Make's terminator. If that lies past the bytes read, it comes out
      // empty.
      w.params.EXIF_Model = TextOf(bytes, w.params.EXIF_Make.size() + 1);
    } else if (kind == 2059) {
      w.params.EXIF_Software = TextOf(ReadBytes(ctx, data, size, w.fsize));
    } else if (kind == 4138 || kind == 4141) {
      // The two records become tags 4 and 1, with len counted in words.
      CollectMakerEntry(w, kind == 4138 ? 4 : 1, data, len);
    } else if (kind == 6160) {
      raw_seek(ctx, data);
      w.params.EXIF_ExifImageWidth = static_cast<int32_t>(read_dword(ctx));
      w.params.EXIF_ExifImageHeight = static_cast<int32_t>(read_dword(ctx));
    } else if (kind == 8199 || kind == 8200) {
      ConsiderJpeg(w, data, static_cast<uint32_t>(size));
    } else if (IsSubHeap(kind)) {
      ciff_walk_heap(w, data, size, depth + 1);
    }
  }
}

// The collected records as a tag block in machine order: count, 12-byte entries, data.
void StoreMakerNote(const std::vector<TMakerEntry>& entries, TIETagsHandler& note) {
  // Every entry has type 3, and the offsets count from the block start. With two entries, the data
  // begins at 2 + 24 = 26, and the second offset is 26 plus the first entry's byte size.
  note.Clear();
  TMemoryStream& out = note.Data();
  const uint16_t count = static_cast<uint16_t>(entries.size());
  out.Write(&count, 2);
  uint32_t offset = 2 + 12 * static_cast<uint32_t>(entries.size());
  for (const TMakerEntry& e : entries) {
    const uint16_t type = 3;
    out.Write(&e.Tag, 2);
    out.Write(&type, 2);
    out.Write(&e.Count, 4);
    out.Write(&offset, 4);
    offset += static_cast<uint32_t>(e.Data.size());
  }
  for (const TMakerEntry& e : entries) {
    if (!e.Data.empty()) out.Write(e.Data.data(), static_cast<int64_t>(e.Data.size()));
  }
  // The stream is rewound so that ReadTags parses from the count word.
  out.SetPosition(0);
  note.ReadTags();
}

}  // namespace

void ReadCIFFMetadata(RawContext& ctx, TIOParamsVals& params) {
  const int64_t fsize = raw_file_size(ctx);
  if (fsize < 14) return;
  uint8_t head[14] = {};
  raw_seek(ctx, 0);
  raw_read(ctx, head, sizeof head);
  // The header holds a byte-order mark at 0, the root heap offset dword at 2 and the signature at
  // 6.
  const bool ii = head[0] == 'I' && head[1] == 'I', mm = head[0] == 'M' && head[1] == 'M';
  if (!(ii || mm) || std::memcmp(head + 6, "HEAPCCDR", 8) != 0) return;
  const uint16_t order = ctx.ByteOrder;
  // The walk reads in the file's order, and the caller's order is restored right after it.
  ctx.ByteOrder = ii ? 0x4949 : 0x4D4D;
  raw_seek(ctx, 2);
  const int64_t h = read_dword(ctx);

  TCiffWalk walk{ctx, params, fsize};
  ctx.ReadBudget = RawReadBudget;
  // The root heap runs from h to the end of the file.
  if (h < fsize) ciff_walk_heap(walk, h, fsize - h, 0);
  ctx.ByteOrder = order;

  if (!params.EXIF_Bitmap) params.EXIF_Bitmap = std::make_unique<TIEBitmap>();
  // The bitmap is always emptied, so a file without a usable JPEG, or without a Load hook, leaves
  // no earlier thumbnail behind.
  params.EXIF_Bitmap->FreeImage(true);
  if (!walk.bestJpeg.empty() && RawJpegHooks().Load) {
    TIEMemStream stream(walk.bestJpeg.data(), static_cast<int64_t>(walk.bestJpeg.size()));
    RawJpegHooks().Load(&stream, params.EXIF_Bitmap.get());
  }
  // The maker note is replaced even when nothing was collected, and then holds a zero count.
  StoreMakerNote(walk.makerNote, params.EXIF_MakerNote);
  raw_seek(ctx, 0);
}
