// RAW containers other than the CIFF heap: the TIFF IFD chain with its sub-IFDs, EXIF IFD and
// maker note, the "DSC-Image" text header and the Foveon directory. Every count and offset
// comes from the file, so each walk is bounded by the bytes the stream holds.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "iesrc/codecs/ieraw.h"
#include "platform/rtl/Numbers.h"

namespace {

constexpr int32_t kMaxIfds = 256;

// 64 bytes into a 65-byte name field.
void ReadName(RawContext& ctx, char (&field)[65]) {
  // The 64 bytes read need not end in a terminator; writing one into the 65th slot keeps the later
  // strcmp and strncmp calls on this field inside the array.
  raw_read(ctx, field, 64);
  field[64] = 0;
}

// Only as many characters as the prefix holds are compared, so an empty prefix matches any text
// and a shorter text fails at its terminator.
bool BeginsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Entries that fit in the bytes left from the current position and in the read budget.
int32_t BoundedCount(RawContext& ctx, uint32_t count, int32_t entrySize) {
  // Bytes from the current position to the end of the file, floored at zero when the position
  // already lies past the end.
  const int64_t left = std::max<int64_t>(0, raw_file_size(ctx) - raw_tell(ctx));
  // The smallest of the file's count, the whole entries that fit in the remaining bytes (100 bytes
  // left with 12-byte entries gives 8) and the remaining budget, where a negative budget counts as
  // zero.
  const int64_t n = std::min<int64_t>({count, left / entrySize, std::max(0, ctx.ReadBudget)});
  // The budget is set once per read_tiff_ifds call and drawn down here by every directory walk it
  // leads to, so it bounds the entries of all IFDs, sub-IFDs, EXIF directories and maker notes
  // together.
  ctx.ReadBudget -= static_cast<int32_t>(n);
  return static_cast<int32_t>(n);
}

// One 12-byte directory entry: tag, type, count and a four-byte value field.
struct TEntry {
  uint16_t Tag, Type;
  uint32_t Count, Value;
};

TEntry ReadEntry(RawContext& ctx) {
  TEntry e{};
  e.Tag = read_word(ctx);
  e.Type = read_word(ctx);
  e.Count = read_dword(ctx);
  // Type 3 with a count of one or two keeps only the first word and skips the second, so the entry
  // still uses four bytes of value; every other entry reads the whole dword, which callers use
  // both as a number and as a position counted from base.
  if (e.Type == 3 && e.Count < 3) {
    e.Value = read_word(ctx);
    read_word(ctx);
  } else {
    e.Value = read_dword(ctx);
  }
  return e;
}

// A ratio of two values from the file; a zero divisor leaves the balance as it was.
void SetRatio(float& target, double a, double b) {
  // For example a = 512 and b = 256 store 2.0.
  if (b != 0) target = static_cast<float>(a / b);
}

// Width, height and strip offsets from the main chain; one instance lives across every IFD of the
// chain, so tag 324 and the fixes after the walk see the last values met so far.
struct TIfdState {
  int32_t Width = 0, Height = 0;
  int64_t StripOffset = 0, SecondStrip = 0;
};

// Called with the stream already at Value + base, so the tags that read (names, the second strip
// dword, a single sub-IFD) read from there; the caller restores the position afterwards.
void ActOnTag(RawContext& ctx, const TEntry& e, int64_t base, TIfdState& ifd) {
  const int64_t at = int64_t{e.Value} + base;
  switch (e.Tag) {
    // A fixed-point value in 1/256 steps: 384 gives 1.5.
    case 17: ctx.CameraRed = e.Value / 256.0f; break;
    case 18: ctx.CameraBlue = e.Value / 256.0f; break;
    case 256: ifd.Width = static_cast<int32_t>(e.Value); break;
    case 257: ifd.Height = static_cast<int32_t>(e.Value); break;
    case 271: ReadName(ctx, ctx.Make); break;
    case 272: ReadName(ctx, ctx.Model); break;
    case 273:
      ifd.StripOffset = e.Value;
      // Reads the dword at Value + base, where the caller left the stream, as the second strip
      // offset, while the value itself is kept as the first.
      ifd.SecondStrip = read_dword(ctx);
      break;
    case 291:
      ctx.CurveOffset = static_cast<int32_t>(e.Value);
      ctx.CurveLength = static_cast<int32_t>(e.Count);
      break;
    case 305: {
      char software[65];
      ReadName(ctx, software);
      // An empty Make makes identify_camera refuse the file unless a later entry of the chain
      // names a maker again.
      if (BeginsWith(software, "Adobe")) ctx.Make[0] = 0;
      break;
    }
    case 306: {
      char date[19];
      raw_read(ctx, date, sizeof date);
      break;
    }
    case 324:
      std::strcpy(ctx.Make, "Leaf");
      // The raw size comes from the width and height seen so far, so only size tags met before
      // this one in the chain count.
      ctx.RawWidth = ifd.Width;
      ctx.RawHeight = ifd.Height;
      // With a count below two the value itself is the data offset; otherwise the first dword at
      // Value + base is taken.
      ctx.DataOffset = static_cast<int32_t>(e.Count < 2 ? e.Value : read_dword(ctx));
      break;
    case 330: {
      uint32_t count = e.Count;
      // Kodak files follow at most two sub-IFD offsets however many the entry lists.
      if (count > 2 && std::strcmp(ctx.Make, "Kodak") == 0) count = 2;
      // With a count of zero or one the value is the sub-IFD's own position, where the stream
      // already is.
      if (count < 2) {
        read_sub_ifd(ctx, base);
        break;
      }
      const int32_t n = BoundedCount(ctx, count, 4);
      for (int32_t i = 0; i < n; ++i) {
        // read_sub_ifd moves the stream, so each pass seeks back to the i-th four-byte slot of the
        // list and then to the IFD it names, relative to base.
        raw_seek(ctx, at + 4 * i);
        raw_seek(ctx, int64_t{read_dword(ctx)} + base);
        read_sub_ifd(ctx, base);
      }
      break;
    }
    case 33405: ReadName(ctx, ctx.Model2); break;
    // The EXIF directory is read where the stream stands, at Value + base.
    case 34665: read_exif_ifd(ctx, base); break;
    default: break;
  }
}

}  // namespace

void read_tiff_ifds(RawContext& ctx, int64_t base) {
  const int64_t fsize = raw_file_size(ctx);
  // Each call starts a fresh entry budget that all nested walks below share.
  ctx.ReadBudget = RawReadBudget;
  raw_seek(ctx, base);
  // The first word sets how every later word and dword is decoded; the word after it is skipped
  // and the loop then reads the first IFD offset.
  ctx.ByteOrder = read_word(ctx);
  read_word(ctx);
  TIfdState ifd;
  std::vector<int64_t> visited;
  while (static_cast<int32_t>(visited.size()) < kMaxIfds) {
    // Once an IFD's entries are read, the stream stands after the last entry, so this dword is the
    // next-IFD link; on the first pass it is the header's offset.
    const int64_t o = read_dword(ctx);
    // A zero link ends the chain, as does a link reaching to or past the end of the file.
    if (o == 0 || o + base >= fsize) break;
    // A position already walked ends the chain, so a link back to itself or to any earlier IFD
    // cannot loop.
    if (std::find(visited.begin(), visited.end(), o + base) != visited.end()) break;
    visited.push_back(o + base);
    raw_seek(ctx, o + base);
    const int32_t entries = BoundedCount(ctx, read_word(ctx), 12);
    for (int32_t i = 0; i < entries; ++i) {
      const TEntry e = ReadEntry(ctx);
      // Saving the position lets each tag handler seek freely; restoring it puts the stream on the
      // next entry.
      const int64_t after = raw_tell(ctx);
      raw_seek(ctx, int64_t{e.Value} + base);
      ActOnTag(ctx, e, base, ifd);
      raw_seek(ctx, after);
    }
  }
  if (BeginsWith(ctx.Make, "OLYMPUS")) {
    // Cuts Make to its first seven characters; the height is rounded up to even, e.g. 1535 becomes
    // 1536, and the data starts at the second strip.
    ctx.Make[7] = 0;
    ctx.RawWidth = ifd.Width;
    ctx.RawHeight = ifd.Height + (ifd.Height & 1);
    ctx.DataOffset = static_cast<int32_t>(ifd.SecondStrip);
  }
  // Canon files other than the EOS D2000C take their data from the first strip offset.
  if (std::strcmp(ctx.Make, "Canon") == 0 && std::strcmp(ctx.Model, "EOS D2000C") != 0) {
    ctx.DataOffset = static_cast<int32_t>(ifd.StripOffset);
  }
  // A file with no maker and a 680 by 680 picture is named from its size alone.
  if (!ctx.Make[0] && ifd.Width == 680 && ifd.Height == 680) {
    std::strcpy(ctx.Make, "Imacon");
    std::strcpy(ctx.Model, "Ixpress");
  }
}

// Both read the IFD at the current position; offsets in it count from `base`.
void read_sub_ifd(RawContext& ctx, int64_t base) {
  // Unlike the main chain, entries here are not followed by a seek, so only the 273 case with
  // several strips reads from elsewhere.
  const int32_t entries = BoundedCount(ctx, read_word(ctx), 12);
  for (int32_t i = 0; i < entries; ++i) {
    const TEntry e = ReadEntry(ctx);
    switch (e.Tag) {
      case 256: ctx.RawWidth = static_cast<int32_t>(e.Value); break;
      case 257: ctx.RawHeight = static_cast<int32_t>(e.Value); break;
      case 259: ctx.Compression = static_cast<int32_t>(e.Value); break;
      case 262: ctx.Photometric = static_cast<int32_t>(e.Value); break;
      case 273:
        // A single strip stores its offset in the value; several strips store a list at Value +
        // base, whose first dword is taken before returning to the next entry.
        if (e.Count == 1) {
          ctx.DataOffset = static_cast<int32_t>(e.Value);
        } else {
          const int64_t after = raw_tell(ctx);
          raw_seek(ctx, base + e.Value);
          ctx.DataOffset = static_cast<int32_t>(read_dword(ctx));
          raw_seek(ctx, after);
        }
        break;
      // The curve position and length are kept as they stand, for read_tone_curve to use later.
      case 291:
        ctx.CurveOffset = static_cast<int32_t>(e.Value);
        ctx.CurveLength = static_cast<int32_t>(e.Count);
        break;
      default: break;
    }
  }
}

void read_exif_ifd(RawContext& ctx, int64_t base) {
  // Type and count are skipped and the value is always a full dword, used only as a position from
  // base.
  const int32_t entries = BoundedCount(ctx, read_word(ctx), 12);
  for (int32_t i = 0; i < entries; ++i) {
    const uint16_t tag = read_word(ctx);
    read_word(ctx);
    read_dword(ctx);
    const uint32_t v = read_dword(ctx);
    const int64_t after = raw_tell(ctx);
    // Each entry's value is visited and the stream returned, so the entries stay in step whatever
    // the handlers read.
    raw_seek(ctx, base + v);
    if (tag == 36867 || tag == 36868) {
      char date[19];
      raw_read(ctx, date, sizeof date);
    } else if (tag == 37500 && (BeginsWith(ctx.Make, "NIKON") || BeginsWith(ctx.Make, "OLYMPUS"))) {
      read_maker_note(ctx);
    }
    raw_seek(ctx, after);
  }
}

void read_maker_note(RawContext& ctx) {
  // The maker note may carry its own byte order, so the caller's is saved here and restored at the
  // end.
  const uint16_t order = ctx.ByteOrder;
  char head[10];
  raw_read(ctx, head, sizeof head);
  int64_t base = 0;
  // After a "Nikon" head, positions count from just past its ten bytes, where a byte-order word, a
  // skipped word and a dword follow; that dword is the distance to the directory from the same
  // point, less the 8 bytes already read, so a value of 8 means the directory follows at once.
  if (std::strncmp(head, "Nikon", 5) == 0) {
    base = raw_tell(ctx);
    ctx.ByteOrder = read_word(ctx);
    read_word(ctx);
    const int64_t forward = int64_t{read_dword(ctx)} - 8;
    raw_seek(ctx, raw_tell(ctx) + forward);
  } else {
    // Other notes keep base at zero; an "OLYMP" head steps back two bytes so the count is read at
    // byte 8 of the note, and any other head steps back all ten so the note begins with its count.
    raw_seek(ctx, raw_tell(ctx) - (std::strncmp(head, "OLYMP", 5) == 0 ? 2 : 10));
  }
  const int32_t entries = BoundedCount(ctx, read_word(ctx), 12);
  for (int32_t i = 0; i < entries; ++i) {
    const TEntry e = ReadEntry(ctx);
    const int64_t after = raw_tell(ctx);
    const int64_t at = int64_t{e.Value} + base;
    raw_seek(ctx, at);
    switch (e.Tag) {
      case 12: {
        // Two ratios from four dwords: a/b for red and c/d for blue.
        const double a = read_dword(ctx), b = read_dword(ctx), c = read_dword(ctx), d = read_dword(ctx);
        SetRatio(ctx.CameraRed, a, b);
        SetRatio(ctx.CameraBlue, c, d);
        break;
      }
      // Both curve positions are counted from the entry's data, at fixed distances into it.
      case 140: ctx.CurveOffset = static_cast<int32_t>(at + 2112); break;
      case 150: ctx.CurveOffset = static_cast<int32_t>(at + 2); break;
      case 151:
        // Only an exact match counts, including the trailing blank in this model name.
        if (std::strcmp(ctx.Model, "NIKON D100 ") == 0) {
          raw_seek(ctx, at + 72);
          ctx.CameraRed = read_word(ctx) / 256.0f;
          ctx.CameraBlue = read_word(ctx) / 256.0f;
        } else if (std::strcmp(ctx.Model, "NIKON D2H") == 0 || std::strcmp(ctx.Model, "NIKON D70") == 0) {
          // The eighth character tells "NIKON D2H" ('2') from "NIKON D70" ('7').
          const bool d2h = ctx.Model[7] == '2';
          raw_seek(ctx, at + (d2h ? 10 : 20));
          double w[4];
          for (double& v : w) v = read_word(ctx);
          SetRatio(ctx.CameraRed, w[0], w[1]);
          // The D2H takes blue as w[3]/w[2], the D70 as w[2]/w[3].
          if (d2h) SetRatio(ctx.CameraBlue, w[3], w[2]);
          else SetRatio(ctx.CameraBlue, w[2], w[3]);
        }
        break;
      case 4119: ctx.CameraRed = e.Value / 256.0f; break;
      case 4120: ctx.CameraBlue = e.Value / 256.0f; break;
      default: break;
    }
    raw_seek(ctx, after);
  }
  // Restores the byte order saved on entry so the EXIF walk continues as before.
  ctx.ByteOrder = order;
}

void read_rollei_header(RawContext& ctx) {
  const int64_t fsize = raw_file_size(ctx);
  int64_t tx = 0, ty = 0;
  raw_seek(ctx, 0);
  // Text records of 128 bytes from the start of the file, read until the end of the file or an
  // EOHD record.
  for (int64_t at = 0; at < fsize; at += 128) {
    // The extra zero byte terminates the record even when all 128 bytes hold text, so strchr and
    // atoi stop inside the buffer.
    char line[129] = {};
    raw_read(ctx, line, 128);
    const char* eq = std::strchr(line, '=');
    // A record without '=' becomes a key of its whole text with value 0.
    const std::string key = eq ? std::string(line, static_cast<size_t>(eq - line)) : std::string(line);
    const int32_t value = eq ? std::atoi(eq + 1) : 0;
    // Keys match exactly with their padding blanks, so "X  =2000" sets the width to 2000.
    if (key == "HDR") ctx.DataOffset = value;
    else if (key == "X  ") ctx.RawWidth = value;
    else if (key == "Y  ") ctx.RawHeight = value;
    else if (key == "TX ") tx = value;
    else if (key == "TY ") ty = value;
    if (BeginsWith(line, "EOHD")) break;
  }
  // The data starts past tx * ty two-byte values after HDR, each step saturating: HDR 1024 with TX
  // 80 and TY 60 gives 1024 + 9600 = 10624.
  ctx.DataOffset = SaturatingCast<int32_t>(
      SaturatingAdd<int64_t>(ctx.DataOffset, SaturatingMul<int64_t>(SaturatingMul(tx, ty), 2)));
  std::strcpy(ctx.Make, "Rollei");
  std::strcpy(ctx.Model, "d530flex");
}

void parse_foveon(RawContext& ctx) {
  ctx.ByteOrder = 0x4949;
  const int64_t fsize = raw_file_size(ctx);
  raw_seek(ctx, fsize - 4);
  // The last dword of the file gives the directory's position.
  const int64_t d = read_dword(ctx);
  raw_seek(ctx, d);
  // The four characters packed low byte first, 'C' lowest, to compare with a dword read in the
  // order set above.
  constexpr uint32_t kCamf = 'C' | 'A' << 8 | 'M' << 16 | uint32_t{'F'} << 24;
  bool found = false;
  // Dwords are read until the tag is found or fewer than four bytes remain; a directory position
  // at or past the end skips the search.
  while (d < fsize && raw_tell(ctx) + 4 <= fsize) {
    if (read_dword(ctx) == kCamf) {
      found = true;
      break;
    }
  }
  if (found) {
    // The dword after the tag gives p; the dword at p + 8 gives k, and the text starts at p + 8k +
    // 24 and runs up to d: p = 1000 and k = 3 put it at 1048, and d = 2048 gives n = 500
    // characters.
    int64_t p = read_dword(ctx);
    raw_seek(ctx, p + 8);
    const int64_t k = read_dword(ctx);
    p = p + 8 * k + 24;
    const int64_t n = (d - p) / 2;
    if (n > 0 && p + 2 * n <= fsize) {
      std::string text;
      try {
        text.resize(static_cast<size_t>(n));
      } catch (const std::bad_alloc&) {
        raw_out_of_memory("parse_foveon()");
      }
      raw_seek(ctx, p);
      // Each character takes two bytes in the file; only the low byte is kept.
      for (char& c : text) c = static_cast<char>(read_word(ctx) & 0xFF);
      std::vector<std::string> strings;
      for (size_t at = 0; at < text.size();) {
        // The string runs to the next NUL, or to the end of the text when none follows, so the
        // last piece needs no terminator.
        const size_t end = std::min(text.find('\0', at), text.size());
        strings.push_back(text.substr(at, end - at));
        at = end + 1;
      }
      // Strings come as name and value pairs: the one after "CAMMANUF" goes to Make and the one
      // after "CAMMODEL" to Model, cut at 64 characters.
      for (size_t i = 0; i + 1 < strings.size(); ++i) {
        char* field = strings[i] == "CAMMANUF" ? ctx.Make : strings[i] == "CAMMODEL" ? ctx.Model : nullptr;
        if (!field) continue;
        std::strncpy(field, strings[i + 1].c_str(), 64);
        field[64] = 0;
      }
    }
  }
  // The sizes come from a fixed position whether or not the CAMF search succeeded.
  raw_seek(ctx, 248);
  ctx.RawWidth = static_cast<int32_t>(read_dword(ctx));
  ctx.RawHeight = static_cast<int32_t>(read_dword(ctx));
}
