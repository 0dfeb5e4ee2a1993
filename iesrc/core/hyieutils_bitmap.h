#pragma once
// The image library's bitmaps: TIEBitmap with its storage (one memory block, row fragments, a
// paged temporary file or a TBitmap), its pixel access, copies and raw stream; the DIB and work
// bitmaps; the selection mask TIEMask. Belongs to the hyieutils unit (included by hyieutils.h).
// Rows are reached only through GetScanLine: no caller may assume contiguity or direction.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/core/hyieutils_render.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Streams.h"

// ---------------------------------------------------------------------------------------------
// Pixel formats, locations, colour triples

enum TIEPixelFormat : uint8_t {
  ieNull, ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB
};
constexpr int IEPixelFormatCount = 11;
// Bits per pixel and channels of each pixel format, indexed by its value.
extern const int32_t IEBitsPerPixel[IEPixelFormatCount];
extern const int32_t IEChannelsPerPixel[IEPixelFormatCount];

enum TIELocation : uint8_t { ieMemory, ieFile, ieTBitmap };

// Data access mode bits: whether a file-paged row is read when handed out and written back when
// given up.
constexpr uint8_t iedRead = 1;
constexpr uint8_t iedWrite = 2;

// Three bytes blue, green, red, as in an ie24RGB row and a palette entry.
struct TIEColorTriple {
  uint8_t b = 0;
  uint8_t g = 0;
  uint8_t r = 0;
  constexpr bool operator==(const TIEColorTriple&) const = default;
};
static_assert(sizeof(TIEColorTriple) == 3);

// Colour-space helpers the pixel writers need (without colour management).
TIEColorTriple IEColorToTriple(TColor color);
TIEColorTriple IECMYKToRGB(const uint8_t cmyk[4]);
void IERGBToCMYK(int32_t packedRGB, uint8_t cmyk[4]);
// An inverted CMYK pixel (255 = no ink) as a colour, and back: through the I/O unit's CMYK
// profile when one is set and UseCMYKProfile is on, else the two plain formulas above
// (roradirio_colors.cpp).
TIEColorTriple CMYKToRGB(const uint8_t cmyk[4]);
void RGBToCMYK(TIEColorTriple rgb, uint8_t cmyk[4]);
void RGBToCIELab(int32_t packedRGB, uint8_t lab[3]);
TIEColorTriple CIELabToRGB(const uint8_t lab[3]);
// Each channel truncated, then clamped to 0..255.
TIEColorTriple YCbCrToRGB(int32_t y, int32_t cb, int32_t cr);

// ---------------------------------------------------------------------------------------------
// Memory routines and library-wide settings

// Blocks under 1 MB from the memory manager (tag 0), larger ones zero-filled from the system
// (tag 1); the tag byte sits in front of the returned address. Null when nothing can be had.
void* LargeAwareAlloc(int64_t length);
void LargeAwareFree(void* block);
void* GlobalAllocZeroed(int64_t bytes);
void GlobalFreeAndNil(void*& block);
void* TryGetMem(int64_t size);
// Total (false) or available (true) physical memory in bytes, capped by the cgroup limit.
int64_t GetPhysicalMemory(bool available);

// Empty: the system's temporary folder ($TMPDIR or /tmp).
extern std::string TempFolderOverride;

// Allocation failures forced by tests (Linux overcommits and never fails by itself).
struct TIEForcedFailures {
  bool MemoryBlock = false;  // AllocateMemoryBlock gets nothing
  bool Fragments = false;    // every fragment allocation fails
  bool File = false;         // AllocateFile fails
  bool Palette = false;      // the palette buffer of ie8p cannot be had
};
extern TIEForcedFailures IEForcedFailures;

// Refuses byte counts that do not fit: a * b, or -1 when negative or beyond 2^62.
int64_t IECheckedMul(int64_t a, int64_t b);

// ---------------------------------------------------------------------------------------------
// Temporary file of a file-held bitmap

// Read-write descriptor of a file it created itself (O_EXCL) and unlinked at once, so it goes
// with the last close. Rows are moved with pread/pwrite.
class TIETemporaryFileStream : public THandleStream {
 public:
  // Takes over an open descriptor of `fileName`.
  TIETemporaryFileStream(const std::string& fileName, int handle);
  ~TIETemporaryFileStream() override;
  bool ReadAt(void* buffer, int64_t count, int64_t offset);
  bool WriteAt(const void* buffer, int64_t count, int64_t offset);
};

class TIEFileBuffer : public TObject {
 public:
  TIEFileBuffer() = default;
  ~TIEFileBuffer() override;
  TIEFileBuffer(const TIEFileBuffer&) = delete;
  TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;

  // A file named folder + prefix + "-" + 8 hex digits + ".tmp" of `size` bytes (or a memory
  // stream when not on disk). Any error gives false.
  bool AllocateFile(const std::string& prefix, bool onDisk, int64_t size);
  bool IsAllocated() const { return stream_ != nullptr; }
  // A buffer of `size` bytes, filled from `offset` when access has the read bit.
  uint8_t* Map(uint8_t access, int64_t size, int64_t offset);
  // Writes back when the buffer's access has the write bit, then frees it.
  void Unmap(uint8_t* buffer);
  void UnmapAll();
  int32_t FindMapped(const uint8_t* buffer) const;
  // Copies `size` bytes at `offset` of this file into the other, 1 MB at a time.
  bool CopyTo(TIEFileBuffer* other, int64_t size, int64_t offset);
  void Close();
  const std::string& FileName() const { return fileName_; }
  int MappedCount() const { return static_cast<int>(mapped_.size()); }

 private:
  struct Mapped {
    int64_t Offset;
    int64_t Size;
    std::unique_ptr<uint8_t[]> Buffer;
    uint8_t Access;
  };
  bool ReadAt(void* buffer, int64_t count, int64_t offset);
  bool WriteAt(const void* buffer, int64_t count, int64_t offset);

  std::string fileName_;
  std::unique_ptr<TStream> stream_;
  std::vector<Mapped> mapped_;
};

// ---------------------------------------------------------------------------------------------
// The abstract bitmap

class TIEBitmap;
class TIEMask;
class TIEDibbitmap;

class TIEBaseBitmap : public TObject {
 public:
  virtual void* GetScanLine(int32_t row) = 0;
  virtual int32_t GetBitCount() = 0;
  virtual int32_t GetHeight() = 0;
  virtual int32_t GetWidth() = 0;
  virtual TIEPixelFormat GetPixelFormat() = 0;
  virtual int32_t GetRowLen() = 0;
  // Out of range: black.
  virtual TIEColorTriple GetPaletteColor(int32_t index) = 0;
  virtual void SetPaletteColor(int32_t index, TIEColorTriple color) = 0;
  virtual int32_t GetPaletteLength() = 0;
  virtual bool Allocate(int32_t width, int32_t height, TIEPixelFormat format) = 0;
  virtual void Assign(TObject* source) = 0;
  virtual void CopyPaletteTo(TIEBaseBitmap* target) = 0;

  uint8_t AccessMode() const { return access_; }
  void SetAccessMode(uint8_t mode) { access_ = mode & 3; }

 protected:
  uint8_t access_ = iedRead | iedWrite;
};

// ---------------------------------------------------------------------------------------------
// TIEBitmap

class TIEBitmap : public TIEBaseBitmap {
 public:
  TIEBitmap();
  TIEBitmap(int32_t width, int32_t height, TIEPixelFormat format);
  ~TIEBitmap() override;
  TIEBitmap(const TIEBitmap&) = delete;
  TIEBitmap& operator=(const TIEBitmap&) = delete;

  // Every field reset as by the constructor, no longer an alpha channel, then Allocate.
  bool CreateWithSize(int32_t width, int32_t height, TIEPixelFormat format);
  // An ie8g alpha channel of 255 (Full); ieTBitmap becomes ieMemory.
  bool CreateAsAlpha(int32_t width, int32_t height, TIELocation location);

  void FreeImage(bool freeAlpha);
  // Follows a TBitmap changed from outside first, like every access to size or rows.
  bool IsEmpty();
  // Hands the whole image over, freeing the target's first; this bitmap is left empty.
  void MoveDataTo(TIEBitmap* target);

  // --- Size, format and storage
  bool Allocate(int32_t width, int32_t height, TIEPixelFormat format) override;
  TIELocation Location() const { return d_.location; }
  // Moves the image; false (image and location unchanged) when the new storage cannot be had or
  // cannot hold the format.
  bool SetLocation(TIELocation location);
  TBitmap* GetVclBitmap();
  TCanvas* GetCanvas();
  // The TBitmap stays the caller's. Whoever changes its size, pixel format or rows from outside
  // needs to tell nobody: every access path of this bitmap takes the change in first.
  void EncapsulateTBitmap(TBitmap* bitmap, bool freeFirst);
  // Takes size, format, rows and palette of the TBitmap anew (an ieTBitmap image only).
  void UpdateFromTBitmap();
  bool IsEncapsulated() const { return d_.encapsulated; }
  int32_t BitAlignment() const { return d_.alignment; }
  // Row alignment in bits; only positive multiples of 8 are taken.
  void SetBitAlignment(int32_t bits);
  // A negative size, or one the image cannot take, changes nothing.
  void SetWidth(int32_t width);
  void SetHeight(int32_t height);
  // False, with the image kept, when the conversion is not available or storage fails.
  bool SetPixelFormat(TIEPixelFormat format);
  bool ConvertToPixelFormat(TIEPixelFormat format);
  // Fills this bitmap (allocated in its format) from a source of the same size; takes over the
  // source's alpha channel. False when a pixel pair has no conversion.
  bool CopyAndConvertFormat(TIEBitmap* source);

  void* GetScanLine(int32_t row) override;
  int32_t GetBitCount() override;
  int32_t GetHeight() override;
  int32_t GetWidth() override;
  TIEPixelFormat GetPixelFormat() override;
  int32_t GetRowLen() override;
  int32_t GetChannelCount();
  // Shorthands for the accessors.
  int32_t Width() { return GetWidth(); }
  int32_t Height() { return GetHeight(); }
  TIEPixelFormat PixelFormat() { return GetPixelFormat(); }

  uint8_t* MapRow(int32_t row);
  void ReleaseRow(int32_t row);
  void UnmapRows();
  // The row addresses of an ieTBitmap image, taken anew from its TBitmap; a freed cache is
  // rebuilt by the next access.
  void BuildRowCache();
  void FreeRowCache();

  // --- Palette
  TIEColorTriple GetPaletteColor(int32_t index) override;
  void SetPaletteColor(int32_t index, TIEColorTriple color) override;
  int32_t GetPaletteLength() override { return d_.paletteLength; }
  void CopyPaletteTo(TIEBaseBitmap* target) override;
  void UpdateTBitmapPalette();

  // --- Alpha channel
  TIEBitmap* GetAlphaChannel();
  bool HasAlphaChannel() const { return d_.alpha != nullptr; }
  // Takes ownership; the previous channel is freed.
  void SetAlphaChannel(TIEBitmap* alpha);
  void RemoveAlphaChannel(bool merge, TColor background);
  bool IsAlpha() const { return isAlpha_; }

  // --- Single pixels (no range or format checks)
  uint8_t GetPixel8(int32_t x, int32_t y);
  void SetPixel8(int32_t x, int32_t y, uint8_t value);
  uint16_t GetPixel16(int32_t x, int32_t y);
  void SetPixel16(int32_t x, int32_t y, uint16_t value);
  float GetPixelFloat(int32_t x, int32_t y);
  void SetPixelFloat(int32_t x, int32_t y, float value);
  uint32_t GetPixel32(int32_t x, int32_t y);
  void SetPixel32(int32_t x, int32_t y, uint32_t value);
  TIEColorTriple GetPixel24(int32_t x, int32_t y);
  void SetPixel24(int32_t x, int32_t y, TIEColorTriple value);
  uint8_t* GetPixel24Address(int32_t x, int32_t y);
  void GetPixel48(int32_t x, int32_t y, uint16_t rgb[3]);
  void SetPixel48(int32_t x, int32_t y, const uint16_t rgb[3]);
  uint8_t GetAlpha(int32_t x, int32_t y);
  void SetAlpha(int32_t x, int32_t y, uint8_t value);
  TIEColorTriple GetPixelAsRGB(int32_t x, int32_t y);
  // The colour of pixel x of a row of this bitmap's format.
  TIEColorTriple RowPixelAsRGB(const uint8_t* row, int32_t x) const;
  bool GetPixelBit(int32_t x, int32_t y);

  // --- Fills and copies
  void Fill(double value);
  void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double value);
  void CopyRectTo(TIEBitmap* target, int32_t sourceX, int32_t sourceY, int32_t targetX,
                  int32_t targetY, int32_t width, int32_t height);
  void MergeAlphaRectTo(TIEBitmap* target, int32_t sourceX, int32_t sourceY, int32_t targetX,
                        int32_t targetY, int32_t width, int32_t height);
  void Assign(TObject* source) override;
  // False (image kept) when the copy cannot be made.
  bool AssignBitmap(TIEBitmap* source);
  bool AssignImage(TIEBitmap* source);
  void CopyFromTBitmap(TBitmap* bitmap);
  void CopyFromTIEMask(TIEMask* mask);
  void CopyToTIEMask(TIEMask* mask);
  void CopyFromTIEDibbitmap(TIEDibbitmap* dib);
  void Resize(int32_t newWidth, int32_t newHeight, double background, uint8_t alpha,
              int32_t horizontalAlign, int32_t verticalAlign);
  void MoveRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t targetX, int32_t targetY,
                  double background);
  void SyncFull();
  bool IsAllZero();

  // --- Raw stream "TIEBITMAPRAW": into consecutive memory when `buffer` is given, else the stream.
  void SaveRawToStream(uint8_t* buffer, TStream* stream);
  // False, with an empty bitmap, for a foreign, damaged or short stream.
  bool LoadRawFromStream(const uint8_t* buffer, TStream* stream);
  void SaveRawToStream(TStream* stream) { SaveRawToStream(nullptr, stream); }
  bool LoadRawFromStream(TStream* stream) { return LoadRawFromStream(nullptr, stream); }

  // --- Drawing into ie24RGB bitmaps (hyieutils_render.cpp)
  // Draws the source rectangle (sx, sy, sw, sh) into the destination rectangle (dx, dy, dw, dh)
  // of an ie24RGB destination, nearest pixel by pixel (an ie1g or ie24RGB source whose size
  // changes is resampled by a filter other than rfNone first), with the display settings (black and
  // white values, contrast, channel offsets), the blend operation and the transparency (0..255,
  // 255 opaque); useAlpha blends by this bitmap's alpha channel unless it is Full. The clip
  // rectangle (right and bottom exclusive) bounds the drawing when given. The caches, when
  // given, are used when they hold something and, unless freeCaches, hold the row addresses and
  // maps of this call afterwards. Other destination formats are left alone.
  void RenderToTIEBitmapEx(TIEBitmap* dest, TIERowCache* rowCache, TIEPixelMap* colMapCache,
                           TIEPixelMap* rowMapCache, const TRect* clip, int32_t dx, int32_t dy,
                           int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                           bool useAlpha, bool repeatRows, int32_t transparency,
                           TResampleFilter filter, bool freeCaches, int32_t operation);
  // The same with the alpha channel in use, no row repeats, caches or clip rectangle.
  void RenderToTIEBitmap(TIEBitmap* dest, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                         int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t transparency,
                         TResampleFilter filter, int32_t operation);
  // The two forms onto a TBitmap, which is wrapped for the call.
  void RenderToTBitmapEx(TBitmap* dest, TIERowCache* rowCache, TIEPixelMap* colMapCache,
                         TIEPixelMap* rowMapCache, const TRect* clip, int32_t dx, int32_t dy,
                         int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                         bool useAlpha, bool repeatRows, int32_t transparency,
                         TResampleFilter filter, bool freeCaches, int32_t operation);
  void RenderToTBitmap(TBitmap* dest, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                       int32_t sy, int32_t sw, int32_t sh, int32_t transparency,
                       TResampleFilter filter, int32_t operation);
  // Copies a source rectangle into a rectangle of an ie24RGB destination (fixed-point nearest
  // pixels, or resampled by a filter other than rfNone when the size changes) and writes the
  // destination's alpha channel there: this bitmap's alpha, at most
  // alphaValue, or alphaValue itself when this bitmap has no alpha or a Full one. Formats other
  // than ie1g and ie24RGB are drawn through their colours. Errors are swallowed.
  void StretchRectTo(TIEBitmap* dest, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                     int32_t sy, int32_t sw, int32_t sh, TResampleFilter filter, uint8_t alphaValue);

  // The row renderers, one plain and one blended per pixel format (hyieutils_render_rows.cpp).
  virtual void RenderRows24(const TIERenderRowsArgs& a);
  virtual void RenderRows24Blended(const TIERenderRowsArgs& a);
  virtual void RenderRows32(const TIERenderRowsArgs& a);
  virtual void RenderRows32Blended(const TIERenderRowsArgs& a);
  virtual void RenderRows1(const TIERenderRowsArgs& a);
  virtual void RenderRows1Blended(const TIERenderRowsArgs& a);
  virtual void RenderRows8Gray(const TIERenderRowsArgs& a);
  virtual void RenderRows8GrayBlended(const TIERenderRowsArgs& a);
  virtual void RenderRows8Palette(const TIERenderRowsArgs& a);
  virtual void RenderRows8PaletteBlended(const TIERenderRowsArgs& a);
  virtual void RenderRows16Gray(const TIERenderRowsArgs& a);
  virtual void RenderRows16GrayBlended(const TIERenderRowsArgs& a);
  virtual void RenderRowsFloat(const TIERenderRowsArgs& a);
  virtual void RenderRowsFloatBlended(const TIERenderRowsArgs& a);
  virtual void RenderRowsCMYK(const TIERenderRowsArgs& a);
  virtual void RenderRowsCMYKBlended(const TIERenderRowsArgs& a);
  virtual void RenderRowsCIELab(const TIERenderRowsArgs& a);
  virtual void RenderRowsCIELabBlended(const TIERenderRowsArgs& a);
  virtual void RenderRows48(const TIERenderRowsArgs& a);
  virtual void RenderRows48Blended(const TIERenderRowsArgs& a);

  // --- Plain fields
  bool Full() const { return full_; }
  void SetFull(bool full) { full_ = full; }
  int64_t MinFileSize = 0;
  uint8_t DefaultDitherMethod() const { return d_.ditherMethod; }
  void SetDefaultDitherMethod(uint8_t method) { d_.ditherMethod = method; }
  int32_t PaletteUsed = 256;
  double BlackValue = 0;
  double WhiteValue = 0;
  int32_t ChannelOffset[4] = {0, 0, 0, 0};
  bool EnableChannelOffset = false;
  int32_t Contrast = 0;
  uint8_t AllocatorKind() const { return d_.allocatorKind; }
  void SetAllocatorKind(uint8_t kind) { d_.allocatorKind = kind; }
  int32_t UndoTag = 0;
  int32_t FragmentCount() const { return static_cast<int32_t>(d_.fragments.size()); }
  int32_t RowsPerFragment() const { return d_.rowsPerFragment; }
  bool IsHeldInOneBlock() const { return d_.aligned != nullptr; }
  TIEFileBuffer* FileBuffer() const { return d_.fileBuffer.get(); }
  // The palette: 3 bytes per entry (blue, green, red), or null.
  const uint8_t* Palette() const { return d_.palette.get(); }

 private:
  struct FreeDeleter {
    void operator()(void* p) const;
  };
  // Everything that moves with the image (MoveDataTo).
  struct Data {
    std::unique_ptr<TIEFileBuffer> fileBuffer;
    uint8_t* workingRow = nullptr;
    std::unique_ptr<uint8_t[]> palette;
    int32_t paletteLength = 0;
    std::unique_ptr<TIEBitmap> alpha;
    uint8_t* aligned = nullptr;
    void* block = nullptr;
    uint8_t blockKind = 0;
    TBitmap* vcl = nullptr;
    std::unique_ptr<TBitmap> ownVcl;
    std::vector<uint8_t*> rowCache;
    // The TBitmap row block (StorageStamp) that the size fields and rowCache describe; 0: none.
    uint64_t vclStamp = 0;
    std::vector<uint8_t*> heldBuffers;
    std::vector<int32_t> heldRows;
    int32_t width = 0, height = 0, bitCount = 0, channels = 0, rowLen = 0;
    TIEPixelFormat format = ieNull;
    TIELocation location = ieFile;
    bool encapsulated = false;
    uint8_t ditherMethod = 1;
    int32_t alignment = 32;
    uint8_t allocatorKind = 2;
    int32_t rowsPerFragment = 0;
    std::vector<std::unique_ptr<uint8_t, FreeDeleter>> fragments;
  };

  // The one check in front of every use of the cached size fields and rows (GetScanLine and
  // IsEmpty, which every whole-image operation asks first): rows of a TBitmap that were
  // replaced from outside are never touched.
  void FollowTBitmap() {
    if (d_.vcl && d_.vcl->StorageStamp() != d_.vclStamp) UpdateFromTBitmap();
  }
  // Row addresses and stamp of the TBitmap, once the size fields describe it.
  void CacheVclRows();
  void ResetFields();
  bool AllocateImage();
  bool AllocateMemoryBlock(int64_t size);
  bool AllocateFragments();
  bool AllocateVcl();
  void FreeStorage();
  // Rows of `source` (the shorter row length) into this bitmap.
  void CopyRowsFrom(TIEBitmap* source);
  // Re-allocates at this size and row alignment in the current format, keeping the overlapping
  // rows, the palette and the alpha channel; on failure the old image stays and the result is false.
  bool ReallocateKeepingRows(int32_t width, int32_t height, int32_t alignment);
  // SetWidth and SetHeight: the image first, then its alpha channel; false (nothing changed)
  // when the image cannot take the size.
  bool ChangeSize(int32_t width, int32_t height);
  bool CopyWholeImage(TIEBitmap* source, bool takeAlignment, bool takeFull, bool takeAlpha,
                      bool takeDither);
  void RefreshAfterVclChange();
  // Writes back and forgets the working row of a file-held image; held rows stay.
  void FlushWorkingRow();
  // Storage for a new image in this bitmap's location, had before the old image is freed.
  bool ReplaceImage(int32_t width, int32_t height, TIEPixelFormat format, int32_t alignment,
                    bool keepAlpha);
  bool AssignToVcl(TIEBitmap* source);
  TIEColorTriple PaletteEntry(int32_t index) const;
  void FillRowValue(uint8_t* row, int32_t x1, int32_t x2, double value, bool truncated);
  // The colour of every drawn pixel from `pixel`, plain or mixed by weight (render rows).
  template <typename Pixel>
  void RenderMapped(const TIERenderRowsArgs& a, bool blended, bool repeat, Pixel pixel);
  void RenderColourRows(const TIERenderRowsArgs& a, bool blended, int32_t bytesPerPixel);
  void StretchRows(TIEBitmap* dest, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                   int32_t sy, int32_t sw, int32_t sh, uint8_t alphaValue);

  Data d_;
  bool full_ = false;
  bool isAlpha_ = false;
  bool reallocPending_ = true;
};

// Default of TIEBitmap::MinFileSize: the override, else total physical memory / 1.3.
int64_t DefaultMinFileSize();
// Grey colour table of an 8-bit TBitmap, and its test (an empty table counts as grey).
void SetGrayColorTable(TBitmap* bitmap);
bool HasGrayColorTable(TBitmap* bitmap);
void CopyColorTableToPalette(TBitmap* bitmap, TIEBitmap* target);
// True unless a palette entry (ie8p) or a pixel (ie24RGB, ieRGB48, ie32RGB) has unequal channels.
bool IsGrayscaleBitmap(TIEBitmap* bitmap);

// ---------------------------------------------------------------------------------------------
// DIB and work bitmaps

// A 1- or 24-bit bitmap that the canvas can draw into while the library reads its rows
// (1-bit: 0 black, 1 white). Size and depth follow its TBitmap when that is changed from outside.
class TIEDibbitmap : public TIEBaseBitmap {
 public:
  TIEDibbitmap() = default;
  ~TIEDibbitmap() override { FreeBits(); }

  // False at once for a zero size (the old bits stay), and for depths other than 1 and 24.
  bool AllocateBits(int32_t width, int32_t height, int32_t bitsPerPixel);
  void FreeBits();
  TCanvas* Canvas() { return bitmap_ ? bitmap_->Canvas() : nullptr; }
  TBitmap* VclBitmap() { return bitmap_.get(); }

  void* GetScanLine(int32_t row) override;
  int32_t GetBitCount() override { Follow(); return bitCount_; }
  int32_t GetHeight() override { Follow(); return height_; }
  int32_t GetWidth() override { Follow(); return width_; }
  TIEPixelFormat GetPixelFormat() override;
  int32_t GetRowLen() override { Follow(); return rowLen_; }
  TIEColorTriple GetPaletteColor(int32_t) override { return {}; }
  void SetPaletteColor(int32_t, TIEColorTriple) override {}
  int32_t GetPaletteLength() override { return 0; }
  bool Allocate(int32_t width, int32_t height, TIEPixelFormat format) override;
  void Assign(TObject* source) override;
  void CopyPaletteTo(TIEBaseBitmap*) override {}

 private:
  void Follow() {
    if (bitmap_ && bitmap_->StorageStamp() != stamp_) TakeBitmapFields();
  }
  void TakeBitmapFields();

  int32_t width_ = 0, height_ = 0, bitCount_ = 0, rowLen_ = 0;
  uint64_t stamp_ = 0;  // the TBitmap row block the fields describe
  std::unique_ptr<TBitmap> bitmap_;
};

// Bare scratch rows (32-bit aligned, bottom-up) without formats or palette.
class TIEWorkBitmap : public TObject {
 public:
  TIEWorkBitmap(int32_t width, int32_t height, int32_t bitsPerPixel);
  ~TIEWorkBitmap() override { FreeBits(); }
  TIEWorkBitmap(const TIEWorkBitmap&) = delete;
  TIEWorkBitmap& operator=(const TIEWorkBitmap&) = delete;

  // Keeps block and content when nothing changes; false when the block cannot be had.
  bool Allocate(int32_t width, int32_t height, int32_t bitsPerPixel);
  void* GetScanLine(int32_t row);
  void FreeBits();
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t BitCount() const { return bitCount_; }
  int32_t RowLen() const { return rowLen_; }

 private:
  int32_t width_ = 0, height_ = 0, bitCount_ = 0, rowLen_ = 0;
  uint8_t* block_ = nullptr;
};
