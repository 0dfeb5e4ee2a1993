// TIEBitmap storage: construction, allocation by location, row paging and the fields that follow
// a TBitmap.
#include <algorithm>
#include <cstring>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_bitmap_private.h"
#include "platform/rtl/Exceptions.h"

using namespace iebitmap_detail;

// ---------------------------------------------------------------------------------------------
// Construction and life

TIEBitmap::TIEBitmap() { ResetFields(); }

// Allocate's result is dropped: when it fails, Allocate has already freed everything, so the
// object is left as an empty bitmap rather than half-built.
TIEBitmap::TIEBitmap(int32_t width, int32_t height, TIEPixelFormat format) {
  ResetFields();
  Allocate(width, height, format);
}

// Passing true frees the alpha channel along with the image and its storage.
TIEBitmap::~TIEBitmap() { FreeImage(true); }

// The defaults set here are file location, 32-bit row alignment and allocator kind 2, which is the
// LargeAwareAlloc case in AllocateMemoryBlock. reallocPending_ makes the next Allocate rebuild
// even when it is asked for the current size and format. isAlpha_ and UndoTag are not touched
// here.
void TIEBitmap::ResetFields() {
  d_.fileBuffer = std::make_unique<TIEFileBuffer>();
  d_.location = ieFile;
  d_.ditherMethod = 1;
  d_.alignment = 32;
  d_.allocatorKind = 2;
  reallocPending_ = true;
  access_ = iedRead | iedWrite;
  PaletteUsed = 256;
  BlackValue = WhiteValue = 0;
  std::fill(std::begin(ChannelOffset), std::end(ChannelOffset), 0);
  EnableChannelOffset = false;
  Contrast = 0;
  full_ = false;
  MinFileSize = DefaultMinFileSize();
}

// FreeImage must come before d_ = Data{}: block is a raw pointer that only FreeStorage releases,
// so clearing Data first would drop it without freeing it.
bool TIEBitmap::CreateWithSize(int32_t width, int32_t height, TIEPixelFormat format) {
  FreeImage(true);
  d_ = Data{};
  ResetFields();
  isAlpha_ = false;
  return Allocate(width, height, format);
}

// The location is only a starting point: AllocateImage may still switch between memory and file by
// size. Fill(255) makes every pixel opaque.
bool TIEBitmap::CreateAsAlpha(int32_t width, int32_t height, TIELocation location) {
  FreeImage(true);
  d_ = Data{};
  ResetFields();
  isAlpha_ = true;
  d_.location = location == ieTBitmap ? ieMemory : location;
  if (!Allocate(width, height, ie8g)) return false;
  Fill(255);
  return true;
}

// Rows still handed out are unmapped before Close, so the ones with write access are written back
// first. The block is freed by the routine that matches blockKind. Only an owned TBitmap is
// destroyed; an encapsulated one is just forgotten. Fragments are freed by their deleter.
void TIEBitmap::FreeStorage() {
  UnmapRows();
  if (d_.fileBuffer) d_.fileBuffer->Close();
  if (d_.block) {
    if (d_.blockKind == 2) {
      LargeAwareFree(d_.block);
    } else {
      std::free(d_.block);
    }
  }
  d_.block = nullptr;
  d_.aligned = nullptr;
  d_.ownVcl.reset();
  d_.vcl = nullptr;
  d_.rowCache.clear();
  d_.vclStamp = 0;
  d_.fragments.clear();
  d_.rowsPerFragment = 0;
}

// With freeAlpha false the alpha channel survives. Format, location and settings are kept, and
// zeroing the size fields makes IsEmpty true.
void TIEBitmap::FreeImage(bool freeAlpha) {
  if (freeAlpha) d_.alpha.reset();
  d_.palette.reset();
  d_.paletteLength = 0;
  FreeStorage();
  d_.width = d_.height = d_.rowLen = d_.bitCount = d_.channels = 0;
  full_ = false;
  d_.encapsulated = false;
}

// A zero in any one of the four fields counts as empty.
bool TIEBitmap::IsEmpty() {
  FollowTBitmap();
  return d_.width == 0 || d_.height == 0 || d_.rowLen == 0 || d_.bitCount == 0;
}

void TIEBitmap::MoveDataTo(TIEBitmap* target) {
  if (!target || target == this) return;
  // Rows still handed out are written back first, so the file holds the whole image.
  UnmapRows();
  target->FreeImage(true);
  // These are read before the move, because d_ is unusable afterwards.
  const uint8_t dither = d_.ditherMethod;
  const int32_t alignment = d_.alignment;
  const uint8_t kind = d_.allocatorKind;
  target->d_ = std::move(d_);
  target->full_ = full_;
  d_ = Data{};
  // A fresh file buffer is needed: the moved-out pointer is null, and FreeStorage, AllocateImage
  // and GetScanLine all use it.
  d_.fileBuffer = std::make_unique<TIEFileBuffer>();
  // The settings stay with this bitmap too, so that it re-allocates as before.
  d_.ditherMethod = dither;
  d_.alignment = alignment;
  d_.allocatorKind = kind;
  d_.location = target->d_.location;
  full_ = false;
  reallocPending_ = true;
}

// ---------------------------------------------------------------------------------------------
// Allocation

bool TIEBitmap::Allocate(int32_t width, int32_t height, TIEPixelFormat format) {
  // The TBitmap is followed first, so the comparison uses its current size. Example: a second
  // Allocate(100, 50, ie24RGB) returns !IsEmpty() without touching the rows.
  FollowTBitmap();
  if (!reallocPending_ && width == d_.width && height == d_.height && format == d_.format) {
    return !IsEmpty();
  }
  // With an encapsulated TBitmap, FreeImage is skipped so d_.vcl stays, and AllocateVcl re-sizes
  // that same object.
  if (d_.encapsulated && d_.vcl) {
    // The caller's TBitmap stays; it is re-sized in place.
    d_.alpha.reset();
    d_.palette.reset();
    d_.paletteLength = 0;
  } else {
    FreeImage(true);
  }
  d_.width = width;
  d_.height = height;
  d_.format = format;
  const bool ok = AllocateImage();
  // This is cleared even on failure; the FreeImage that follows leaves an empty bitmap.
  reallocPending_ = false;
  if (!ok) FreeImage(true);
  return ok;
}

bool TIEBitmap::AllocateImage() {
  // ieNull and any value at or beyond the table size are refused before the tables are indexed.
  if (d_.width <= 0 || d_.height <= 0 || d_.format == ieNull || d_.format >= IEPixelFormatCount) {
    return false;
  }
  if (d_.format == ie8p) {
    if (IEForcedFailures.Palette) return false;
    // The buffer is zeroed, so every entry starts black.
    d_.palette.reset(new (std::nothrow) uint8_t[1024]());
    if (!d_.palette) return false;
    d_.paletteLength = 256;
  }
  d_.bitCount = IEBitsPerPixel[d_.format];
  d_.channels = IEChannelsPerPixel[d_.format];
  const int64_t rowLen = BitmapRowLength(d_.width, d_.bitCount, d_.alignment);
  if (rowLen <= 0 || rowLen > INT32_MAX) return false;
  d_.rowLen = static_cast<int32_t>(rowLen);
  // IECheckedMul returns -1 for a negative product or one beyond 2^62.
  const int64_t size = IECheckedMul(rowLen, d_.height);
  if (size < 0) return false;

  // Size decides the location. Example with MinFileSize 1000: an 800-byte ieFile image goes to
  // memory, and a 1200-byte ieMemory image goes to file. Exactly 1000 stays where it is. A file
  // switched to memory here cannot switch back on the next line.
  if (d_.location == ieFile && size < MinFileSize) d_.location = ieMemory;
  if (d_.location == ieMemory && size > MinFileSize) d_.location = ieFile;

  if (d_.location == ieFile) {
    if (!d_.fileBuffer->AllocateFile("IMG", true, size)) d_.location = ieMemory;
  } else if (d_.location == ieMemory) {
    // The order is one block, then fragments, then a file only when AllowFileFallback allows it.
    if (!AllocateMemoryBlock(size) && !AllocateFragments()) {
      if (!AllowFileFallback) return false;
      d_.location = ieFile;
      if (!d_.fileBuffer->AllocateFile("IMG", true, size)) return false;
    }
  } else if (d_.location == ieTBitmap) {
    if (!AllocateVcl()) return false;
  }
  // A file that could not be made falls back to memory (step order of the location rules).
  if (d_.location == ieMemory && !d_.aligned && d_.fragments.empty()) {
    // This also catches a file that failed on the ieFile branch above.
    if (!AllocateMemoryBlock(size) && !AllocateFragments()) return false;
  }
  // New content is not known to be Full.
  full_ = false;
  return true;
}

bool TIEBitmap::AllocateMemoryBlock(int64_t size) {
  if (IEForcedFailures.MemoryBlock) return false;
  // The 128 spare bytes cover the up to 63 bytes skipped when the start is rounded up to 64.
  // Example: address 4104 becomes 4160, skipping 56 bytes.
  const int64_t total = size + 128;
  void* block = nullptr;
  switch (d_.allocatorKind) {
    case 0: block = TryGetMem(total); break;
    case 1: block = GlobalAllocZeroed(total); break;
    default: block = LargeAwareAlloc(total); break;
  }
  if (!block) return false;
  d_.block = block;
  // Kinds above 2 were served by the default case, so they are freed as kind 2.
  d_.blockKind = d_.allocatorKind > 2 ? 2 : d_.allocatorKind;
  const uintptr_t address = reinterpret_cast<uintptr_t>(block);
  d_.aligned = reinterpret_cast<uint8_t*>((address + 63) & ~uintptr_t{63});
  return true;
}

bool TIEBitmap::AllocateFragments() {
  d_.fragments.clear();
  d_.rowsPerFragment = 0;
  if (!AllowFragments) return false;
  // The search starts at four fragments and doubles after each failure. Example: 1000 rows of 4000
  // bytes gives 4 × 250 rows of 1,000,000 bytes. If that fails, 8 fragments would be under 10 MB
  // each, so the result is false.
  int64_t n = 4;
  for (;;) {
    // The count is rounded up, so the last fragment may have spare rows.
    const int64_t rows = (d_.height + n - 1) / n;
    const int64_t bytes = IECheckedMul(rows, d_.rowLen);
    if (bytes < 0) return false;
    // Fragments under 10 MB are not worth splitting further than four.
    if (bytes < 10485760 && n > 4) return false;
    bool ok = !IEForcedFailures.Fragments;
    for (int64_t i = 0; ok && i < n; ++i) {
      void* p = GlobalAllocZeroed(bytes);
      if (!p) {
        ok = false;
      } else {
        d_.fragments.emplace_back(static_cast<uint8_t*>(p));
      }
    }
    if (ok) {
      d_.rowsPerFragment = static_cast<int32_t>(rows);
      return true;
    }
    // A partial set is freed by the unique_ptr deleters before the next try.
    d_.fragments.clear();
    n *= 2;
    // The search gives up before fragments would be a single row each.
    if (n >= d_.height) return false;
  }
}

bool TIEBitmap::AllocateVcl() {
  const int64_t size = IECheckedMul(d_.rowLen, d_.height);
  // The image must not exceed total physical memory.
  if (size < 0 || GetPhysicalMemory(false) < size) return false;
  TPixelFormat pf;
  switch (d_.format) {
    case ie1g: pf = pf1bit; break;
    case ie8p: case ie8g: pf = pf8bit; break;
    case ie16g:
      // A TBitmap has no 16-bit grey: the image becomes 8-bit grey.
      d_.format = ie8g;
      d_.bitCount = 8;
      d_.channels = 1;
      pf = pf8bit;
      break;
    case ie24RGB: pf = pf24bit; break;
    case ie32RGB: pf = pf32bit; break;
    default: return false;
  }
  // The TBitmap pads rows to 32 bits whatever alignment was asked: its rows may be longer than
  // the ones checked so far, and must fit the row length fields.
  const int64_t vclRowLen = VclRowLength(d_.width, pf);
  if (vclRowLen <= 0 || vclRowLen > INT32_MAX) return false;
  try {
    if (!d_.vcl) {
      if (!d_.ownVcl) d_.ownVcl = std::make_unique<TBitmap>();
      d_.vcl = d_.ownVcl.get();
    }
    // Shrinking to zero first means no old pixels exist while the pixel format changes.
    d_.vcl->SetSize(0, 0);
    d_.vcl->SetPixelFormat(pf);
    d_.vcl->SetSize(d_.width, d_.height);
    if (d_.format == ie8g) SetGrayColorTable(d_.vcl);
    if (d_.vcl->RowLength() != vclRowLen) return false;
    for (int32_t y = 0; y < d_.height; ++y) {
      // The rows are zeroed to match the zero-filled memory and fragment storage.
      std::memset(d_.vcl->ScanLine(y), 0, static_cast<size_t>(vclRowLen));
    }
  } catch (const Exception&) {
    return false;
  }
  d_.alignment = 32;
  d_.rowLen = static_cast<int32_t>(vclRowLen);
  // Rows are cached only after rowLen and alignment describe the TBitmap.
  CacheVclRows();
  if (d_.format == ie8p) UpdateTBitmapPalette();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Rows

void* TIEBitmap::GetScanLine(int32_t row) {
  switch (d_.location) {
    case ieMemory:
      if (d_.aligned) {
        // A single block is bottom-up. Example: with height 3 and rowLen 12, row 0 is at offset 24
        // and row 2 at 0. Fragments are top-down.
        return d_.aligned + static_cast<int64_t>(d_.rowLen) * (d_.height - 1 - row);
      }
      if (!d_.fragments.empty()) {
        return d_.fragments[static_cast<size_t>(row / d_.rowsPerFragment)].get() +
               static_cast<int64_t>(row % d_.rowsPerFragment) * d_.rowLen;
      }
      return nullptr;
    case ieFile:
      // Each call gives up the previous working row, writing it back when it has write access, so
      // only the latest pointer from GetScanLine stays valid for a file image.
      if (d_.workingRow) d_.fileBuffer->Unmap(d_.workingRow);
      d_.workingRow = d_.fileBuffer->Map(access_, d_.rowLen, static_cast<int64_t>(row) * d_.rowLen);
      return d_.workingRow;
    case ieTBitmap:
      FollowTBitmap();
      // A row outside the cache, including a negative one, gives null.
      if (row >= 0 && static_cast<size_t>(row) < d_.rowCache.size()) return d_.rowCache[static_cast<size_t>(row)];
      return nullptr;
  }
  return nullptr;
}

// Unlike GetScanLine, a mapped file row stays valid until ReleaseRow or UnmapRows. Mapping the
// same row twice makes two entries with separate buffers.
uint8_t* TIEBitmap::MapRow(int32_t row) {
  if (d_.location != ieFile) return static_cast<uint8_t*>(GetScanLine(row));
  if (d_.workingRow) {
    d_.fileBuffer->Unmap(d_.workingRow);
    d_.workingRow = nullptr;
  }
  uint8_t* buffer = d_.fileBuffer->Map(access_, d_.rowLen, static_cast<int64_t>(row) * d_.rowLen);
  d_.heldBuffers.push_back(buffer);
  d_.heldRows.push_back(row);
  return buffer;
}

// This is a no-op outside a file and for a row not held. Only the first matching entry is
// released.
void TIEBitmap::ReleaseRow(int32_t row) {
  if (d_.location != ieFile) return;
  for (size_t i = 0; i < d_.heldRows.size(); ++i) {
    if (d_.heldRows[i] == row) {
      d_.fileBuffer->Unmap(d_.heldBuffers[i]);
      d_.heldRows.erase(d_.heldRows.begin() + static_cast<std::ptrdiff_t>(i));
      d_.heldBuffers.erase(d_.heldBuffers.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void TIEBitmap::UnmapRows() {
  if (!d_.fileBuffer) return;
  if (d_.workingRow) d_.fileBuffer->Unmap(d_.workingRow);
  d_.workingRow = nullptr;
  while (!d_.heldBuffers.empty()) {
    // Held rows are released last-first, each written back if its access allows.
    d_.fileBuffer->Unmap(d_.heldBuffers.back());
    d_.heldBuffers.pop_back();
    d_.heldRows.pop_back();
  }
}

void TIEBitmap::FlushWorkingRow() {
  if (d_.workingRow) d_.fileBuffer->Unmap(d_.workingRow);
  d_.workingRow = nullptr;
}

void TIEBitmap::CacheVclRows() {
  d_.rowCache.clear();
  // The stamp is recorded even for an empty TBitmap, so FollowTBitmap does not refresh again until
  // the TBitmap changes.
  d_.vclStamp = d_.vcl ? d_.vcl->StorageStamp() : 0;
  if (!d_.vcl || d_.vcl->Width() == 0 || d_.vcl->Height() == 0) return;
  d_.rowCache.resize(static_cast<size_t>(d_.vcl->Height()));
  for (int32_t y = 0; y < d_.vcl->Height(); ++y) d_.rowCache[static_cast<size_t>(y)] = d_.vcl->ScanLine(y);
}

void TIEBitmap::BuildRowCache() {
  // Zeroing the stamp makes FollowTBitmap see a mismatch with any non-zero StorageStamp and
  // rebuild the cache through UpdateFromTBitmap.
  FreeRowCache();
  FollowTBitmap();
}

void TIEBitmap::FreeRowCache() {
  d_.rowCache.clear();
  d_.vclStamp = 0;
}

// ---------------------------------------------------------------------------------------------
// Size and format fields (the TBitmap may have changed under an ieTBitmap image)

int32_t TIEBitmap::GetBitCount() { UpdateFromTBitmap(); return d_.bitCount; }
// Each getter first takes in changes made to an ieTBitmap image's TBitmap.
int32_t TIEBitmap::GetChannelCount() { UpdateFromTBitmap(); return d_.channels; }
int32_t TIEBitmap::GetWidth() { UpdateFromTBitmap(); return d_.width; }
int32_t TIEBitmap::GetHeight() { UpdateFromTBitmap(); return d_.height; }
TIEPixelFormat TIEBitmap::GetPixelFormat() { UpdateFromTBitmap(); return d_.format; }
int32_t TIEBitmap::GetRowLen() { UpdateFromTBitmap(); return d_.rowLen; }

void TIEBitmap::UpdateFromTBitmap() {
  // Memory and file images have nothing to follow.
  if (d_.location != ieTBitmap || !d_.vcl) return;
  TBitmap* b = d_.vcl;
  TIEPixelFormat format;
  switch (b->PixelFormat()) {
    case pf1bit: format = ie1g; break;
    // An alpha channel is always read as grey, even when the TBitmap has a colour table.
    case pf8bit: format = (isAlpha_ || HasGrayColorTable(b)) ? ie8g : ie8p; break;
    case pf24bit: format = ie24RGB; break;
    case pf32bit: case pfDevice: format = ie32RGB; break;
    default:
      // Rows of 4, 15 or 16 bits would be read as 24-bit ones: make them 24-bit first.
      b->SetPixelFormat(pf24bit);
      format = ie24RGB;
      break;
  }
  // The fields and row cache are rebuilt only when storage, size or format changed.
  if (b->StorageStamp() != d_.vclStamp || b->Width() != d_.width || b->Height() != d_.height ||
      format != d_.format) {
    d_.width = b->Width();
    d_.height = b->Height();
    d_.format = format;
    d_.bitCount = IEBitsPerPixel[format];
    d_.channels = IEChannelsPerPixel[format];
    d_.rowLen = b->RowLength();
    d_.alignment = 32;
    if (d_.alpha && (d_.alpha->d_.width != d_.width || d_.alpha->d_.height != d_.height)) {
      // The channel follows the TBitmap's new size: its top-left stays, new pixels are opaque
      // (freshly allocated bytes would be random transparency).
      TIEBitmap* alpha = d_.alpha.get();
      if (!alpha->IsEmpty()) alpha->Resize(d_.width, d_.height, 255, 255, 0, 0);
      if (alpha->IsEmpty() || alpha->d_.width != d_.width || alpha->d_.height != d_.height) {
        alpha->CreateAsAlpha(d_.width, d_.height, ieMemory);
      }
    }
    CacheVclRows();
  }
  // The ie8p palette is recopied from the colour table on every call, as blue, green, red at 3
  // bytes per entry. Any other format drops the palette.
  if (format == ie8p) {
    if (!d_.palette) {
      d_.palette.reset(new uint8_t[1024]());
      d_.paletteLength = 256;
    }
    const auto& table = b->ColorTable();
    for (size_t i = 0; i < table.size() && i < 256; ++i) {
      uint8_t* e = d_.palette.get() + 3 * i;
      e[0] = GetBValue(table[i]);
      e[1] = GetGValue(table[i]);
      e[2] = GetRValue(table[i]);
    }
  } else if (d_.palette) {
    d_.palette.reset();
    d_.paletteLength = 0;
  }
}

void TIEBitmap::RefreshAfterVclChange() {
  // Forget the cached fields so that UpdateFromTBitmap takes everything anew.
  d_.vclStamp = 0;
  UpdateFromTBitmap();
}

void TIEBitmap::EncapsulateTBitmap(TBitmap* bitmap, bool freeFirst) {
  // With freeFirst false, the alpha channel is kept.
  if (freeFirst) FreeImage(true);
  if (!bitmap) return;
  // Re-encapsulating the same TBitmap keeps the current state. Anything else releases the old
  // storage; the new TBitmap is not owned.
  if (d_.location != ieTBitmap || d_.vcl != bitmap) {
    FreeStorage();
    d_.palette.reset();
    d_.paletteLength = 0;
  }
  d_.vcl = bitmap;
  d_.location = ieTBitmap;
  d_.encapsulated = true;
  RefreshAfterVclChange();
}

TBitmap* TIEBitmap::GetVclBitmap() {
  // When SetLocation cannot move the image, the location is unchanged and the result is null.
  SetLocation(ieTBitmap);
  return d_.location == ieTBitmap ? d_.vcl : nullptr;
}

TCanvas* TIEBitmap::GetCanvas() {
  // A memory or file image is moved into a TBitmap first. If that fails, there is no canvas.
  if (d_.location == ieMemory || d_.location == ieFile) SetLocation(ieTBitmap);
  if (d_.location != ieTBitmap) return nullptr;
  if (!d_.vcl) {
    // An empty bitmap still offers a canvas: the TBitmap it will keep its rows in.
    d_.ownVcl = std::make_unique<TBitmap>(0, 0, pf24bit);
    d_.vcl = d_.ownVcl.get();
  }
  return d_.vcl->Canvas();
}
