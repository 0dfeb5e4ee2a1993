// Camera identification: the reset, the containers told apart by their first bytes, the
// file-size table of headerless files, the normalised names, the defaults and the completion
// around the camera chain (ieraw_cameras.cpp); and the eight-bit loader.
#include <algorithm>
#include <cstring>
#include <vector>

#include "iesrc/codecs/ieraw.h"
#include "platform/rtl/Numbers.h"

namespace {

// 2^24, the largest raw side accepted before the camera table's arithmetic.
constexpr int32_t kMaxRawSide = 1 << 24;

struct TSizeRow {
  int32_t Size;
  const char* Make;
  const char* Model;
};
// Matched by exact file size; the loop does not stop at a match, and with these distinct sizes at
// most one row applies.
const TSizeRow kFileSizes[] = {
    {62464, "Kodak", "DC20"},          {124928, "Kodak", "DC20"},       {2465792, "NIKON", "E950"},
    {2940928, "NIKON", "E2100"},       {4771840, "NIKON", "E990"},      {5865472, "NIKON", "E4500"},
    {5869568, "NIKON", "E4300"},       {787456, "Creative", "PC-CAM 600"}, {1976352, "Casio", "QV-2000UX"},
    {3217760, "Casio", "QV-3*00EX"},   {6218368, "Casio", "QV-5700"},   {7684000, "Casio", "QV-4000"},
    {9313536, "Casio", "EX-P600"},     {4841984, "Pentax", "Optio S"},  {6114240, "Pentax", "Optio S4"},
    {12582980, "Sinar", ""},
};

const char* const kMakers[] = {"Canon", "NIKON", "Kodak", "PENTAX", "MINOLTA", "Minolta", "Konica"};

// At most 64 characters are copied, longer text is cut, and the terminator is always set.
void SetText(char (&field)[65], const char* text) {
  std::strncpy(field, text, sizeof field - 1);
  field[sizeof field - 1] = 0;
}

bool BeginsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void TrimTrailingBlanks(char (&field)[65]) {
  for (size_t n = std::strlen(field); n > 0 && field[n - 1] == ' '; --n) field[n - 1] = 0;
}

// The "BM"/"BR" header of Nucore files.
void ReadNucoreHeader(RawContext& ctx) {
  SetText(ctx.Make, "Nucore");
  ctx.ByteOrder = 0x4949;
  raw_seek(ctx, 10);
  const int32_t offset = static_cast<int32_t>(read_dword(ctx));
  // The file's offset is added to the DataOffset callers set beforehand, 4096 for "BM" and zero
  // from the reset for "BR".
  ctx.DataOffset = SaturatingCast<int32_t>(SaturatingAdd<int64_t>(ctx.DataOffset, offset));
  read_dword(ctx);
  ctx.RawWidth = static_cast<int32_t>(read_dword(ctx));
  ctx.RawHeight = static_cast<int32_t>(read_dword(ctx));
  // A "BMQ" file of width 2597 is read as 2598 wide, starting 4096 bytes earlier.
  if (ctx.Model[0] == 'B' && ctx.RawWidth == 2597) {
    ctx.RawWidth = 2598;
    ctx.DataOffset = SaturatingCast<int32_t>(int64_t{ctx.DataOffset} - 4096);
  }
}

// The containers recognised by their first bytes, first match wins; headerless files by
// their size.
void IdentifyContainer(RawContext& ctx, const uint8_t* head, int64_t fsize, int64_t hlen) {
  // The tag may sit anywhere in the first 32 bytes; the data starts at the match, and the dword
  // after it gives a length to skip, plus 136 bytes, to reach the width.
  const uint8_t* phase = raw_memmem(head, 32, "MMMMRawT", 8);
  if (phase) {
    SetText(ctx.Make, "Phase One");
    const int64_t p = phase - head;
    ctx.DataOffset = static_cast<int32_t>(p);
    raw_seek(ctx, p + 8);
    const int64_t l = read_dword(ctx);
    raw_seek(ctx, raw_tell(ctx) + l + 136);
    ctx.RawWidth = static_cast<int32_t>(read_dword(ctx));
    raw_seek(ctx, raw_tell(ctx) + 12);
    ctx.RawHeight = static_cast<int32_t>(read_dword(ctx));
  } else if (ctx.ByteOrder == 0x4949 || ctx.ByteOrder == 0x4D4D) {
    if (std::memcmp(head + 6, "HEAPCCDR", 8) == 0) {
      // The heap starts at hlen, the dword at byte 2, and runs to the end of the file.
      ctx.DataOffset = static_cast<int32_t>(hlen);
      read_ciff_heap(ctx, hlen, fsize - hlen);
    } else {
      read_tiff_ifds(ctx, 0);
      // A NIKON chain that never set a raw width clears Make, so the file is refused.
      if (BeginsWith(ctx.Make, "NIKON") && ctx.RawWidth == 0) ctx.Make[0] = 0;
    }
  } else if (head[0] == 0 && std::memcmp(head + 1, "MRM", 3) == 0) {
    read_tiff_ifds(ctx, 48);
    raw_seek(ctx, 4);
    // The data starts 8 bytes past the dword at byte 4; the height and width words follow at byte
    // 24.
    ctx.DataOffset = static_cast<int32_t>(read_dword(ctx) + 8);
    raw_seek(ctx, 24);
    ctx.RawHeight = read_word(ctx);
    ctx.RawWidth = read_word(ctx);
    raw_seek(ctx, 12);
    const int64_t first = read_dword(ctx);
    raw_seek(ctx, raw_tell(ctx) + first + 4);
    const int64_t o = read_dword(ctx);
    raw_seek(ctx, raw_tell(ctx) + o + 12);
    // Two hops by length dwords from byte 12 lead to four words: red is w0/w1 and blue w3/w2, each
    // set only when its divisor is nonzero.
    const float w0 = read_word(ctx), w1 = read_word(ctx), w2 = read_word(ctx), w3 = read_word(ctx);
    if (w1 != 0) ctx.CameraRed = w0 / w1;
    if (w2 != 0) ctx.CameraBlue = w3 / w2;
  } else if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && head[3] == 0xE1 && std::memcmp(head + 6, "Exif", 4) == 0) {
    raw_seek(ctx, 4);
    const int64_t l = read_word(ctx);
    // The word at byte 4 gives the length of the first segment; the TIFF data at byte 12 is read
    // only when the byte after that segment is not 0xFF.
    raw_seek(ctx, l + 4);
    if (read_byte(ctx) != 0xFF) read_tiff_ifds(ctx, 12);
  } else if (head[0] == 'B' && head[1] == 'M') {
    // Only when both dwords at byte 38 hold 2834 is the file read as Nucore; any other "BM" file
    // keeps an empty Make and is refused.
    ctx.DataOffset = 4096;
    ctx.ByteOrder = 0x4949;
    raw_seek(ctx, 38);
    const uint32_t x = read_dword(ctx), y = read_dword(ctx);
    if (x == 2834 && y == 2834) {
      SetText(ctx.Model, "BMQ");
      ReadNucoreHeader(ctx);
    }
  } else if (head[0] == 'B' && head[1] == 'R') {
    SetText(ctx.Model, "RAW");
    ReadNucoreHeader(ctx);
  } else if (std::memcmp(head + 25, "ARECOYK", 7) == 0) {
    SetText(ctx.Make, "CONTAX");
    SetText(ctx.Model, "N DIGITAL");
  } else if (std::memcmp(head, "FUJIFILM", 8) == 0) {
    raw_seek(ctx, 84);
    // The TIFF base is the dword at byte 84 plus 12; afterwards the byte order is forced before
    // the data offset at byte 100 is read.
    read_tiff_ifds(ctx, int64_t{read_dword(ctx)} + 12);
    ctx.ByteOrder = 0x4D4D;
    raw_seek(ctx, 100);
    ctx.DataOffset = static_cast<int32_t>(read_dword(ctx));
  } else if (std::memcmp(head, "DSC-Image", 9) == 0) {
    read_rollei_header(ctx);
  } else if (std::memcmp(head, "FOVb", 4) == 0) {
    parse_foveon(ctx);
  } else {
    // Headerless files have only their size to go by.
    for (const TSizeRow& row : kFileSizes) {
      if (row.Size != fsize) continue;
      SetText(ctx.Make, row.Make);
      SetText(ctx.Model, row.Model);
    }
  }
}

void NormaliseNames(RawContext& ctx) {
  for (const char* maker : kMakers) {
    // Make turns into the first maker it contains and keeps being tested: "Konica Minolta" becomes
    // "Minolta", and "Konica" then no longer matches.
    if (std::strstr(ctx.Make, maker)) SetText(ctx.Make, maker);
  }
  if (BeginsWith(ctx.Make, "KODAK")) {
    // KODAK names are cut at 16 characters.
    ctx.Make[16] = 0;
    ctx.Model[16] = 0;
  }
  TrimTrailingBlanks(ctx.Make);
  TrimTrailingBlanks(ctx.Model);
  const size_t makeLength = std::strlen(ctx.Make);
  // A Model repeating the Make loses the Make and one separator: "Canon EOS D30" becomes "EOS
  // D30"; the cut stops at the Model's length, so a Model equal to the Make becomes empty.
  if (makeLength > 0 && BeginsWith(ctx.Model, ctx.Make)) {
    const size_t cut = std::min(makeLength + 1, std::strlen(ctx.Model));
    std::memmove(ctx.Model, ctx.Model + cut, sizeof ctx.Model - cut);
  }
}

void SetDefaults(RawContext& ctx) {
  // The loader stays null until the camera table picks one; Complete refuses the file otherwise.
  ctx.LoadRaw = nullptr;
  ctx.LoadOrder = 0x4D4D;
  ctx.LoadShift = ctx.LoadMember = 0;
  ctx.Height = ctx.RawHeight;
  ctx.Width = ctx.RawWidth;
  ctx.TopMargin = ctx.LeftMargin = 0;
  ctx.Colors = 3;
  ctx.Filters = 0x94949494;
  ctx.Black = 0;
  ctx.IsCMY = ctx.IsFoveon = ctx.UseCoeff = 0;
  for (float& m : ctx.PreMul) m = 1;
  ctx.XMag = ctx.YMag = 1;
  ctx.Maximum = 16384;
}

int32_t Complete(RawContext& ctx) {
  // Returns 1, refusal, when no loader was chosen or no height set.
  if (!ctx.LoadRaw || ctx.Height == 0) return 1;
  if (ctx.RawHeight == 0) ctx.RawHeight = ctx.Height;
  if (ctx.RawWidth == 0) ctx.RawWidth = ctx.Width;
  // Four colours without coefficients take derived ones before the red and blue scales apply.
  if (ctx.Colors == 4 && !ctx.UseCoeff) derive_cmyg_coeff(ctx);
  if (ctx.UseCoeff) {
    for (int32_t c = 0; c < ctx.Colors && c < 4; ++c) {
      // Row 0 is scaled by the red scale and row 2 by the blue scale.
      ctx.Coeff[0][c] *= ctx.RedScale;
      ctx.Coeff[2][c] *= ctx.BlueScale;
    }
  }
  if (ctx.FourColorRGB && ctx.Filters && ctx.Colors == 3) {
    ctx.Filters = four_color_filters(ctx.Filters);
    ctx.Colors = 4;
    ctx.PreMul[3] = ctx.PreMul[1];
    if (ctx.UseCoeff) {
      // Column 1 is halved and copied to column 3, so the two greens together weigh what the
      // single green did.
      for (auto& row : ctx.Coeff) row[3] = row[1] /= 2;
    }
  }
  // Leaves the stream at the data for the loader.
  raw_seek(ctx, ctx.DataOffset);
  return 0;
}

}  // namespace

uint32_t four_color_filters(uint32_t filters) {
  uint32_t result = 0;
  // Eight four-bit groups: 9 becomes 11 and 6 becomes 14, each gaining one bit, while others stay;
  // the default 0x94949494 becomes 0xB4B4B4B4.
  for (int32_t shift = 0; shift < 32; shift += 4) {
    uint32_t group = (filters >> shift) & 15;
    if (group == 9) group = 11;
    else if (group == 6) group = 14;
    result |= group << shift;
  }
  return result;
}

// Returns 0 when a loader and sizes are set, 1 when the file is refused; the reset first keeps
// nothing from a previous file.
int32_t identify_camera(RawContext& ctx) {
  ctx.RawHeight = ctx.RawWidth = 0;
  ctx.Make[0] = ctx.Model[0] = ctx.Model2[0] = 0;
  std::memset(ctx.White, 0, sizeof ctx.White);
  ctx.CameraRed = ctx.CameraBlue = 0;
  ctx.DataOffset = ctx.CurveOffset = ctx.CurveLength = 0;
  ctx.Compression = 0;
  ctx.ZeroAfterFF = 0;

  const int64_t fsize = raw_file_size(ctx);
  // Headers are read only as far as the file goes: a short file is no truncated picture.
  uint8_t head[32] = {};
  raw_seek(ctx, 0);
  // A file under 32 bytes fills only its length; the rest of head stays zero, so signature checks
  // compare against zeros.
  raw_read(ctx, head, std::min<int64_t>(sizeof head, fsize));
  raw_seek(ctx, 0);
  ctx.ByteOrder = read_word(ctx);
  // The dword after the first word, used as the heap start for CIFF files.
  const int64_t hlen = read_dword(ctx);
  IdentifyContainer(ctx, head, fsize, hlen);

  NormaliseNames(ctx);
  if (!ctx.Make[0]) return 1;
  // The camera rows adjust sizes by a few pixels and double them: a side the file cannot mean
  // is refused before any of that arithmetic.
  if (ctx.RawWidth < 0 || ctx.RawHeight < 0 || ctx.RawWidth > kMaxRawSide || ctx.RawHeight > kMaxRawSide) return 1;
  SetDefaults(ctx);
  // A file the camera table does not accept is refused.
  if (!apply_camera_table(ctx, head, fsize)) return 1;
  return Complete(ctx);
}

// ---------------------------------------------------------------------------------------------
// Loaders

void raw_progress_start(RawContext& ctx, int32_t rows) {
  // Rows map to half the scale: 1000 rows give 0.05 per row, so the last row reports 49.
  ctx.Progress.PercentStep = rows > 0 ? 100.0 / rows / 2 : 0;
}

void raw_progress_row(RawContext& ctx, int32_t row) {
  // The percentage is truncated to an integer before reaching the callback.
  if (ctx.Progress.ProgressProc) ctx.Progress.ProgressProc(ctx.Progress.Sender, static_cast<int32_t>(row * ctx.Progress.PercentStep));
}

namespace {
// A sensor value at an image position, through the shrinking placement.
inline void Store(RawContext& ctx, int32_t row, int32_t col, uint16_t value) {
  // Values outside the image are dropped; Shrink divides both coordinates by 2 per step and FC
  // picks the channel.
  if (row < 0 || col < 0 || row >= ctx.Height || col >= ctx.Width) return;
  ctx.Image[static_cast<int64_t>(row >> ctx.Shrink) * ctx.IWidth + (col >> ctx.Shrink)][FC(ctx, row, col)] = value;
}
}  // namespace

void eight_bit_load_raw(RawContext& ctx) {
  std::vector<uint8_t> pixel;
  try {
    // A negative width gives an empty buffer.
    pixel.resize(static_cast<size_t>(std::max(0, ctx.RawWidth)));
  } catch (const std::bad_alloc&) {
    raw_out_of_memory("eight_bit_load_raw()");
  }
  raw_progress_start(ctx, ctx.RawHeight);
  for (int32_t row = 0; row < ctx.RawHeight; ++row) {
    raw_progress_row(ctx, row);
    // Each row is read whole before the margin checks, keeping the stream in step with the rows.
    raw_read(ctx, pixel.data(), ctx.RawWidth);
    const int32_t r = row - ctx.TopMargin;
    if (r < 0 || r >= ctx.Height) continue;
    // Eight-bit values move up six bits: 255 becomes 16320.
    for (int32_t col = 0; col < ctx.RawWidth; ++col) Store(ctx, r, col - ctx.LeftMargin, static_cast<uint16_t>(pixel[col] << 6));
  }
}
