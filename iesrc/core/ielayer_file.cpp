// The layers file "RIZODEVEDEROV": its head, the per-layer headers by version, and the raw and
// zlib data blocks. The reader believes nothing the file says about sizes until it has checked it
// against the bytes that are there.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iesrc/core/ielayer.h"
#include "iesrc/core/iezlib.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

static_assert(std::endian::native == std::endian::little, "the layers file is written as in memory");

namespace {

constexpr char kMagic[13] = {'R', 'I', 'Z', 'O', 'D', 'E', 'V', 'E', 'D', 'E', 'R', 'O', 'V'};

template <typename T>
void Put(TStream* s, T v) {
  s->WriteBuffer(&v, sizeof v);
}

// Reads within the stream's bytes only; false once short.
class TFieldReader {
 public:
  explicit TFieldReader(TStream* s) : s_(s), size_(s->Size()) {}
  int64_t Left() { return size_ - s_->Position(); }
  int64_t Size() const { return size_; }
  template <typename T>
  bool Get(T& v) { return Bytes(&v, sizeof v); }
  bool Bytes(void* p, int64_t n) { return n >= 0 && n <= Left() && s_->Read(p, n) == n; }

 private:
  TStream* s_;
  int64_t size_;
};

// The fewest header bytes a layer of this version has (every field present, empty name and data).
int64_t MinHeaderBytes(int32_t version) {
  int64_t n = 43;
  if (version >= 3) n += 12;
  if (version >= 4) n += 1;
  if (version >= 6) n += 1;
  return n;
}

// The longest head of a raw bitmap stream (a palette of 256 colours).
constexpr int64_t kRawHeadMax = 75 + 768;

// What the head of a raw bitmap stream claims: the bytes of its head, its pixels and their rows.
struct TRawHead {
  int64_t HeadBytes = 0, Pixels = 0, Rows = 0, AlphaRows = 0;
};

// False when the head is not complete or not one.
bool ReadRawHead(const uint8_t* head, int64_t length, TRawHead& out) {
  if (length < 20 || std::memcmp(head, "TIEBITMAPRAW", 12) != 0) return false;
  int32_t paletteLength = 0;
  std::memcpy(&paletteLength, head + 16, 4);
  if (paletteLength != 0 && paletteLength != 256) return false;
  const int64_t headBytes = 75 + int64_t{paletteLength} * 3;
  if (length < headBytes) return false;
  const uint8_t* p = head + 20 + paletteLength * 3;
  int32_t width = 0, height = 0, alignment = 0;
  std::memcpy(&width, p, 4);
  std::memcpy(&height, p + 4, 4);
  const uint8_t format = p[8];
  std::memcpy(&alignment, p + 51, 4);
  if (width < 0 || height < 0 || format >= IEPixelFormatCount) return false;
  if (alignment <= 0 || alignment % 8 != 0 || alignment > 1024) return false;
  const bool empty = width == 0 || height == 0 || format == ieNull;
  const int64_t rows = empty ? 0 : IECheckedMul(BitmapRowLength(width, IEBitsPerPixel[format], alignment), height);
  const int64_t alphaRows = empty ? 0 : IECheckedMul(BitmapRowLength(width, 8, 32), height);
  if (rows < 0 || alphaRows < 0) return false;
  out = {headBytes, empty ? 0 : int64_t{width} * height, rows, alphaRows};
  return true;
}

// The most bytes a raw bitmap stream whose head is `head` can have: its head, rows, the alpha
// flag, alpha rows and their flag; -1 when the head is not complete or not one.
int64_t RawStreamBound(const uint8_t* head, int64_t length) {
  TRawHead h;
  if (!ReadRawHead(head, length, h)) return -1;
  return h.HeadBytes + h.Rows + 1 + h.AlphaRows + 1;
}

// Deflate makes at most about 1032 bytes of one.
int64_t DeflateMax(int64_t n) { return n > INT64_MAX / 2048 ? INT64_MAX : n * 1040 + 1024; }

// Inflates a codec -1 block of `n` bytes into `out`, never beyond the size its raw head allows
// nor what deflate can make of n bytes.
bool InflateRawBlock(TStream* stream, int64_t n, TMemoryStream& out) {
  TIEZDecompressionStream z(stream, n);
  uint8_t chunk[16384];
  const int64_t deflateMax = DeflateMax(n);
  // Enough for the longest raw head, until the head tells the real bound.
  int64_t limit = std::min<int64_t>(kRawHeadMax, deflateMax);
  bool bounded = false;
  while (out.Size() < limit && !z.AtEnd()) {
    const int64_t got = z.Read(chunk, std::min<int64_t>(sizeof chunk, limit - out.Size()));
    if (got <= 0) break;
    out.WriteBuffer(chunk, got);
    if (!bounded) {
      const int64_t bound = RawStreamBound(static_cast<const uint8_t*>(out.Memory()), out.Size());
      if (bound >= 0) {
        bounded = true;
        limit = std::min(bound, deflateMax);
      }
    }
  }
  out.SetPosition(0);
  return bounded;
}

// Reads one header into the layer, each field only when the version has it; false when a field
// runs past the data or a size in it cannot be true.
bool ReadLayerHeader(TFieldReader& in, int32_t version, TIELayer* layer, int64_t& dataPosition) {
  uint8_t visible = 0, showBox = 0, crop = 0, locked = 0, loupeOn = 0, loupeShape = 0, blend = 0;
  int32_t transparency = 0, posX = 0, posY = 0, width = 0, height = 0;
  double loupeRate = 0;
  if (!(in.Get(visible) && in.Get(showBox) && in.Get(transparency) && in.Get(posX) && in.Get(posY) &&
        in.Get(crop) && in.Get(locked) && in.Get(loupeOn) && in.Get(loupeRate) && in.Get(loupeShape))) {
    return false;
  }
  layer->Visible = visible;
  layer->ShowBox = showBox;
  layer->Transparency = transparency;
  layer->PosX = posX;
  layer->PosY = posY;
  layer->CropToBackground = crop;
  layer->Locked = locked;
  layer->LoupeEnabled = loupeOn;
  if (std::isfinite(loupeRate)) layer->LoupeRate = loupeRate;
  layer->LoupeShape = loupeShape;
  if (version >= 3) {
    uint8_t source = 0;
    if (!in.Get(source)) return false;
    layer->LoupeSource = source;
  }
  if (!(in.Get(blend) && in.Get(width) && in.Get(height))) return false;
  layer->BlendOperation = blend;
  layer->Width = width;
  layer->Height = height;
  if (version >= 3) {
    uint8_t filter = 0, ownFilter = 0, mask = 0;
    int32_t nameLength = 0, dataLength = 0;
    if (!(in.Get(filter) && in.Get(ownFilter) && in.Get(nameLength))) return false;
    if (nameLength < 0 || nameLength > in.Left()) return false;
    std::string name(static_cast<size_t>(nameLength), '\0');
    if (!in.Bytes(name.data(), nameLength) || !in.Get(dataLength)) return false;
    if (dataLength > in.Left()) return false;
    layer->ResampleFilter = static_cast<TResampleFilter>(filter);
    layer->UseOwnFilter = ownFilter;
    layer->Name = std::move(name);
    if (layer->UserDataLength > 0) std::free(layer->UserData);
    layer->UserData = nullptr;
    layer->UserDataLength = dataLength;
    if (dataLength > 0) {
      layer->UserData = std::malloc(static_cast<size_t>(dataLength));
      if (!layer->UserData) {
        layer->UserDataLength = 0;
        throw EOutOfMemory("Out of memory");
      }
      if (!in.Bytes(layer->UserData, dataLength)) return false;
    }
    if (!in.Get(mask)) return false;
    layer->MaskLayer = mask;
  }
  if (version >= 4) {
    uint8_t selectable = 0;
    if (!in.Get(selectable)) return false;
    layer->Selectable = selectable;
  }
  if (version >= 6) {
    uint8_t dim = 0;
    if (!in.Get(dim)) return false;
    layer->DimOutside = dim;
  }
  layer->DrawnRect = TRect{0, 0, 0, 0};
  uint32_t low = 0, high = 0;
  if (!(in.Get(low) && in.Get(high))) return false;
  dataPosition = static_cast<int64_t>((uint64_t{high} << 32) | low);
  return dataPosition >= 0 && dataPosition <= in.Size();
}

// The bytes from a block's start to the next block's, which the writer puts right after it: a
// decoder reading through this sees no further, so it can neither read ahead into the next
// block nor take bytes another layer's decoder takes too. Positions stay those of the stream.
class TBlockStream : public TStream {
 public:
  TBlockStream(TStream* stream, int64_t start, int64_t end) : stream_(stream), start_(start), end_(end) {
    stream_->SetPosition(start_);
  }
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t position = stream_->Position();
    return count <= 0 || position >= end_ ? 0 : stream_->Read(buffer, std::min(count, end_ - position));
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    int64_t target = offset;
    if (origin == soFromCurrent) target = SaturatingAdd(stream_->Position(), offset);
    if (origin == soFromEnd) target = SaturatingAdd(end_, offset);
    return stream_->Seek(std::clamp(target, start_, end_), soFromBeginning);
  }
  int64_t Size() override { return end_; }

 private:
  TStream* stream_;
  int64_t start_, end_;
};

// The data positions the headers hold, read ahead of the layers (whose blocks end where the next
// one starts); empty when a header is damaged, which the layer loop then meets in its turn.
std::vector<int64_t> BlockPositions(TStream* stream, TFieldReader& in, int32_t version, int32_t count) {
  const int64_t back = stream->Position();
  std::vector<int64_t> positions;
  TIELayer scratch(nullptr, true, nullptr);
  for (int32_t i = 0; i < count; ++i) {
    int64_t position = 0;
    if (!ReadLayerHeader(in, version, &scratch, position)) {
      positions.clear();
      break;
    }
    positions.push_back(position);
  }
  stream->SetPosition(back);
  return positions;
}

bool ReadRawBlock(TStream* stream, TFieldReader& in, int32_t codec, TIELayer* layer, int64_t& end) {
  int32_t n = 0;
  if (!in.Get(n) || n < 0 || n > in.Left()) return false;
  end = stream->Position() + n;
  TMemoryStream block;
  if (codec == -2) {
    if (n > 0) block.CopyFrom(stream, n);
    block.SetPosition(0);
  } else {
    try {
      if (!InflateRawBlock(stream, n, block)) return false;
    } catch (const EReadError&) {
      return false;
    }
  }
  return layer->Bitmap && layer->Bitmap->LoadRawFromStream(&block);
}

// What a raw block at the stream's position claims, from its head alone: its pixels, and the
// bytes that can hold its rows (all of them raw, deflate's best ratio deflated); `end` is where the
// block ends. False when its length does not fit the data.
bool ClaimRawBlock(TStream* stream, TFieldReader& in, int32_t codec, int64_t& pixels, int64_t& minimum,
                   int64_t& end) {
  int32_t n = 0;
  if (!in.Get(n) || n < 0 || n > in.Left()) return false;
  end = stream->Position() + n;
  uint8_t head[kRawHeadMax];
  int64_t got = 0;
  if (codec == -2) {
    got = std::min<int64_t>(n, kRawHeadMax);
    if (!in.Bytes(head, got)) got = 0;
  } else {
    try {
      TIEZDecompressionStream z(stream, n);
      while (got < kRawHeadMax && !z.AtEnd()) {
        const int64_t part = z.Read(head + got, kRawHeadMax - got);
        if (part <= 0) break;
        got += part;
      }
    } catch (const EReadError&) {
      got = 0;
    }
  }
  TRawHead h;
  if (!ReadRawHead(head, got, h)) return true;  // the reading refuses it in its turn
  pixels = h.Pixels;
  const int64_t rows = SaturatingAdd(h.Rows, h.HeadBytes);
  minimum = codec == -2 ? rows : std::max<int64_t>(0, (rows - 1024 + 1039) / 1040);
  return true;
}

// The claims of the layers' blocks added up and put to the target, before any layer is made: the
// headers and blocks are walked as the reading walks them, up to the first one it fails on.
bool LayersClaimsFit(TStream* stream, TFieldReader& in, int32_t version, int32_t codec, int32_t count,
                     const std::vector<int64_t>& blocks, TIELayersFileTarget& target) {
  const int64_t back = stream->Position();
  TIELayer scratch(nullptr, true, nullptr);
  int64_t pixels = 0, minimum = 0, nextBlock = 0;
  for (int32_t i = 0; i < count; ++i) {
    int64_t dataPosition = 0;
    if (!ReadLayerHeader(in, version, &scratch, dataPosition)) break;
    const int64_t afterHeader = stream->Position();
    if (dataPosition < afterHeader || dataPosition < nextBlock) break;
    stream->SetPosition(dataPosition);
    int64_t p = 0, m = 0;
    if (codec == -1 || codec == -2) {
      int64_t end = 0;
      if (!ClaimRawBlock(stream, in, codec, p, m, end)) break;
      nextBlock = end;
    } else {
      const size_t n = static_cast<size_t>(i) + 1;
      const int64_t blockEnd = n < blocks.size() && blocks[n] > dataPosition ? blocks[n] : in.Size();
      TBlockStream block(stream, dataPosition, blockEnd);
      if (!target.ClaimCodecBlock(&block, codec, p, m)) p = m = 0;
      nextBlock = dataPosition + 1;
    }
    pixels = SaturatingAdd(pixels, std::max<int64_t>(p, 0));
    minimum = SaturatingAdd(minimum, std::max<int64_t>(m, 0));
    stream->SetPosition(afterHeader);
  }
  stream->SetPosition(back);
  return target.ClaimsFit(pixels, minimum, in.Size());
}

}  // namespace

bool IsLayersStream(TStream* stream) {
  if (!stream) return false;
  const int64_t position = stream->Position();
  bool result = false;
  try {
    uint8_t head[kLayersFileHeadBytes] = {};
    if (stream->Read(head, kLayersFileHeadBytes) == kLayersFileHeadBytes && std::memcmp(head, kMagic, 13) == 0) {
      int32_t version = 0;
      std::memcpy(&version, head + 13, 4);
      result = version > 0;
    }
  } catch (...) {
    result = false;
  }
  stream->SetPosition(position);
  return result;
}

TIELayersReadResult ReadLayersFile(TStream* stream, TIELayersFileTarget& target) {
  TFieldReader in(stream);
  uint8_t head[kLayersFileHeadBytes] = {};
  if (!in.Bytes(head, kLayersFileHeadBytes) || std::memcmp(head, kMagic, 13) != 0) return TIELayersReadResult::WrongMagic;
  int32_t version = 0, codec = 0, count = 0;
  std::memcpy(&version, head + 13, 4);
  std::memcpy(&codec, head + 17, 4);
  std::memcpy(&count, head + 21, 4);
  if (version <= 0) return TIELayersReadResult::BadVersion;
  // A codec that names no raster reader (the layer and object files among them) is not followed.
  if (codec != -1 && codec != -2 && !target.CodecReadable(codec)) return TIELayersReadResult::Failed;
  if (count < 0 || IECheckedMul(count, MinHeaderBytes(version)) > in.Left()) return TIELayersReadResult::Failed;

  const std::vector<int64_t> blocks =
      codec == -1 || codec == -2 ? std::vector<int64_t>{} : BlockPositions(stream, in, version, count);
  if (!LayersClaimsFit(stream, in, version, codec, count, blocks, target)) return TIELayersReadResult::Failed;
  target.RemoveUpperLayers();
  // Blocks follow the headers and each other without overlapping, as the writer puts them: no
  // block is read twice, so the work stays within the bytes present.
  int64_t nextBlock = 0;
  for (int32_t i = 0; i < count; ++i) {
    TIELayer* layer = target.NewLayer(i);
    if (!layer) return TIELayersReadResult::Failed;
    int64_t dataPosition = 0;
    if (!ReadLayerHeader(in, version, layer, dataPosition)) return TIELayersReadResult::Failed;
    const int64_t afterHeader = stream->Position();
    if (dataPosition < afterHeader || dataPosition < nextBlock) return TIELayersReadResult::Failed;
    stream->SetPosition(dataPosition);
    bool ok = false;
    if (codec == -1 || codec == -2) {
      int64_t end = 0;
      ok = ReadRawBlock(stream, in, codec, layer, end);
      nextBlock = end;
    } else {
      // A decoder may read ahead of its picture's end, so it is given its block alone.
      const size_t n = static_cast<size_t>(i) + 1;
      const int64_t blockEnd = n < blocks.size() && blocks[n] > dataPosition ? blocks[n] : in.Size();
      TBlockStream block(stream, dataPosition, blockEnd);
      ok = target.ReadCodecBlock(&block, codec, layer);
      nextBlock = dataPosition + 1;
    }
    stream->SetPosition(afterHeader);
    if (!ok) return TIELayersReadResult::Failed;
  }
  return TIELayersReadResult::Read;
}

void WriteLayersFileHead(TStream* stream, int32_t codec, int32_t count) {
  stream->WriteBuffer(kMagic, 13);
  Put<int32_t>(stream, kLayersFileVersion);
  Put<int32_t>(stream, codec);
  Put<int32_t>(stream, count);
}

int64_t WriteLayerFileHeader(TStream* stream, TIELayer* layer) {
  Put<uint8_t>(stream, layer->Visible);
  Put<uint8_t>(stream, layer->ShowBox);
  Put<int32_t>(stream, layer->Transparency);
  Put<int32_t>(stream, layer->PosX);
  Put<int32_t>(stream, layer->PosY);
  Put<uint8_t>(stream, layer->CropToBackground);
  Put<uint8_t>(stream, layer->Locked);
  Put<uint8_t>(stream, layer->LoupeEnabled);
  Put<double>(stream, layer->LoupeRate);
  Put<uint8_t>(stream, layer->LoupeShape);
  Put<uint8_t>(stream, layer->LoupeSource);
  Put<uint8_t>(stream, layer->BlendOperation);
  Put<int32_t>(stream, layer->Width);
  Put<int32_t>(stream, layer->Height);
  Put<uint8_t>(stream, static_cast<uint8_t>(layer->ResampleFilter));
  Put<uint8_t>(stream, layer->UseOwnFilter);
  Put<int32_t>(stream, static_cast<int32_t>(layer->Name.size()));
  if (!layer->Name.empty()) stream->WriteBuffer(layer->Name.data(), static_cast<int64_t>(layer->Name.size()));
  // A length without its block would make the file unreadable: none is written then.
  const int32_t dataLength = layer->UserData ? layer->UserDataLength : std::min(layer->UserDataLength, 0);
  Put<int32_t>(stream, dataLength);
  if (dataLength > 0) stream->WriteBuffer(layer->UserData, dataLength);
  Put<uint8_t>(stream, layer->MaskLayer);
  Put<uint8_t>(stream, layer->Selectable);
  Put<uint8_t>(stream, layer->DimOutside);
  const int64_t field = stream->Position();
  Put<int64_t>(stream, 0);
  return field;
}

void PatchLayerDataPosition(TStream* stream, int64_t field, int64_t dataPosition) {
  const int64_t back = stream->Position();
  stream->SetPosition(field);
  Put<uint32_t>(stream, static_cast<uint32_t>(static_cast<uint64_t>(dataPosition) & 0xFFFFFFFFu));
  Put<uint32_t>(stream, static_cast<uint32_t>(static_cast<uint64_t>(dataPosition) >> 32));
  stream->SetPosition(back);
}

void WriteRawLayerBlock(TStream* stream, TIEBitmap* bitmap, int32_t codec) {
  TMemoryStream block;
  // Half the rows ahead (all of the alpha rows) when memory allows; only a reservation: the
  // block's length is what was written.
  int64_t ahead = IECheckedMul(bitmap->Height(), bitmap->GetRowLen()) / 2;
  if (bitmap->HasAlphaChannel()) ahead += IECheckedMul(bitmap->Height(), bitmap->GetAlphaChannel()->GetRowLen());
  if (ahead > 1 && ahead < GetPhysicalMemory(true)) {
    try {
      block.SetSize(ahead);
      block.SetSize(1);
    } catch (...) {
    }
  }
  block.SetPosition(0);
  if (codec == -1) {
    TIEZCompressionStream z(&block, -1);
    bitmap->SaveRawToStream(&z);
    z.Finish();
  } else {
    bitmap->SaveRawToStream(&block);
  }
  const int64_t length = block.Position();
  block.SetSize(length);
  if (length > INT32_MAX) throw EWriteError("Layer data block of " + std::to_string(length) + " bytes is too long");
  Put<int32_t>(stream, static_cast<int32_t>(length));
  if (length > 0) stream->WriteBuffer(block.Memory(), length);
}
