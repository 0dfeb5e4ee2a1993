#pragma once
// Shared helpers of the image library: start-up and shutdown, dialog words, small containers,
// helper streams, bit and number routines, file names, texts, base64 and sorting, ICC profiles.
// The code lives in hyieutils_<topic>.cpp files behind this one header.
#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "iesrc/core/hyiedefs.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Formats.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Streams.h"
#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/hyieutils_icc.h"
#include "iesrc/core/hyieutils_mask.h"
#include "iesrc/core/hyieutils_markers.h"
#include "iesrc/core/hyieutils_geometry.h"
#include "iesrc/core/hyieutils_pdf.h"
#include "iesrc/core/hyieutils_viewgeom.h"

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown (hyieutils.cpp)

// Prepares the library on the first call (every unit's start-up hook, in table order); later
// calls only count. Thread-safe; the program's main and the test environment call it.
void StaticInitialize();
// Balances one StaticInitialize; the last one runs the shutdown hooks in reverse table order.
// Without a prepared library it does nothing.
void StaticFinalize();
// StaticInitialize calls not yet balanced by StaticFinalize.
int StaticInitCount();

// One row of the start-up table: a unit and its two hooks (null until the unit lands).
struct TIEUnitHooks {
  const char* Unit;
  void (*Init)();
  void (*Final)();
};
constexpr int UnitHookCount = 12;
// The start-up table, in start-up order. Tests may swap rows for recorders while the library is
// not prepared.
std::array<TIEUnitHooks, UnitHookCount>& UnitHookTable();

// Hooks of this unit and the tables they build.
void InitializeUtils();
void FinalizeUtils();
void BuildCosineTable();

// CosineTable[i] = Round(64 - 64 cos(i pi / 255)): 0 .. 128, read by the blending routines.
extern int32_t CosineTable[256];
// Library-wide switches, set by start-up.
extern int64_t MinFileSizeOverride;  // -1: every bitmap computes its own file threshold
extern bool AllowFileFallback;       // bitmaps may keep their rows in a temporary file
extern bool AllowFragments;          // bitmaps may split their rows into fragments
extern void* ColorManagementLibrary; // dlopen handle of the colour library once loaded, or null
// Resolution that readers give a picture whose file carries none (300 after start-up).
extern int32_t DefaultDpiX;
extern int32_t DefaultDpiY;

// ---------------------------------------------------------------------------------------------
// Dialog words (hyieutils_words.cpp)

// Stores `text` (UTF-8) as word `index` of `language`; indices beyond 145 are ignored.
void SetLanguageWord(TMsgLanguage language, uint8_t index, const std::string& text);
// The word to show: the language's entry, the English one where that is empty. msSystem takes
// the language of the system locale first.
std::string GetLanguageWord(uint8_t index, TMsgLanguage language);
// The dialog language of a POSIX locale name such as "pl_PL.UTF-8", "zh_TW" or "C":
// Chinese of Taiwan, Hong Kong and Macau is Traditional, other Chinese Simplified; languages
// without words of their own (and "C", "POSIX") give English.
TMsgLanguage MsgLanguageFromLocaleName(const std::string& localeName);
// The locale that names the language of messages: LC_ALL, else LC_MESSAGES, else LANG, else "C".
std::string SystemLocaleName();

// ---------------------------------------------------------------------------------------------
// Lists, hash set and byte buffer (hyieutils_lists.cpp)

// Chain node of THash1.
class THash1Item : public TObject {
 public:
  uintptr_t Key = 0;
  THash1Item* Next = nullptr;  // owned by the hash set
  intptr_t Extra = 0;
};

// Set of pointer-sized keys in 2^bits buckets chosen by the key's low bits; never rehashes.
class THash1 : public TObject {
 public:
  explicit THash1(uint32_t bits);
  ~THash1() override;
  THash1(const THash1&) = delete;
  THash1& operator=(const THash1&) = delete;

  // Adds the key; false when it was already there. `bucket` receives the key's bucket, `newNode`
  // the chain node created for it (null when the key went into the bucket itself or was known).
  bool Insert(uintptr_t key, int32_t& bucket, THash1Item*& newNode);
  bool Add(uintptr_t key);

  uint32_t Bits() const { return bits_; }
  int32_t BucketCount() const { return bucketCount_; }
  int32_t KeyCount() const { return keyCount_; }

 private:
  enum : uint8_t { bsEmpty = 0, bsOneKey = 1, bsChain = 2 };
  uint32_t bits_;
  int32_t bucketCount_;
  int32_t keyCount_ = 0;
  std::vector<uintptr_t> keys_;       // the key of a one-key bucket
  std::vector<THash1Item*> heads_;    // the chain of a chained bucket
  std::vector<uint8_t> states_;
  std::vector<intptr_t> extras_;
};

// Items of one fixed size in one block. Every change reallocates: meant for short lists.
class TIEList : public TObject {
 public:
  TIEList() { TIEList::Clear(); }

  // New block of n items keeping the first min(count, n); new items are zero. EOutOfMemory, with
  // the list unchanged, when the block cannot be had.
  virtual void SetCount(int32_t n);
  // Ignored outside 0..Count-1.
  virtual void Delete(int32_t index);
  // Count 0, block freed, changed flag cleared.
  virtual void Clear();
  // Copies count, item size, changed flag and items; null is ignored.
  virtual void Assign(const TIEList* source);

  // Appends a copy of ItemSize bytes from `item`; returns its index.
  int32_t AddItem(const void* item);
  // No range check: callers keep index within 0..Count-1.
  void* GetItemPointer(int32_t index) { return block_.data() + static_cast<size_t>(index) * itemSize_; }
  const void* GetItemPointer(int32_t index) const {
    return block_.data() + static_cast<size_t>(index) * itemSize_;
  }

  int32_t Count() const { return count_; }
  int32_t ItemSize() const { return itemSize_; }
  bool Changed() const { return changed_; }
  void SetChanged(bool changed) { changed_ = changed; }

 protected:
  int32_t count_ = 0;
  int32_t itemSize_ = 0;
  std::vector<uint8_t> block_;
  bool changed_ = false;
};

// A list of doubles with a value range and a current value (what a device offers).
class TIEDoubleList : public TIEList {
 public:
  TIEDoubleList() { TIEDoubleList::Clear(); }
  void Clear() override;
  // Also copies range and current value; a source of another list class raises EInvalidCast.
  void Assign(const TIEList* source) override;

  double RangeMin = 0, RangeMax = 0, RangeStep = 0, CurrentValue = 0;
};

// A list of 32-bit integers with a value range and a current value.
class TIEIntegerList : public TIEList {
 public:
  TIEIntegerList() { TIEIntegerList::Clear(); }
  void Clear() override;
  void Assign(const TIEList* source) override;

  int32_t RangeMin = 0, RangeMax = 0, RangeStep = 0, CurrentValue = 0;
};

// A list of records of the size given at creation.
class TIERecordList : public TIEList {
 public:
  // A negative size counts as 0.
  explicit TIERecordList(int32_t recordSize) { itemSize_ = recordSize < 0 ? 0 : recordSize; }
};

// Growable byte buffer: capacity grows to the needed size plus one block and shrinks back when
// more than a block is left unused.
class TIEByteArray : public TObject {
 public:
  explicit TIEByteArray(int32_t blockSize);

  // EOutOfMemory, with bytes and size unchanged, when the capacity would pass 2^31 - 1 or
  // cannot be had.
  void SetSize(int32_t n);
  void AddByte(uint8_t b);
  // Appends up to n bytes read from the stream; returns the count read. EOutOfMemory when the
  // bytes the stream has left would take the size past 2^31 - 1.
  int32_t AppendFromStream(TStream* stream, int32_t n);

  int32_t Size() const { return size_; }
  int32_t Capacity() const { return capacity_; }
  int32_t BlockSize() const { return blockSize_; }
  uint8_t* Data() { return data_.get(); }
  const uint8_t* Data() const { return data_.get(); }

 private:
  int32_t size_ = 0;
  int32_t capacity_ = 0;
  int32_t blockSize_ = 0;
  std::unique_ptr<uint8_t[]> data_;
};

// ---------------------------------------------------------------------------------------------
// Helper streams (hyieutils_streams.cpp)

// A stream that keeps nothing and only measures: reads and writes move the position by the count
// and the size follows the largest position reached. Positions stop at the ends of the 64-bit range.
class TNulStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }

 private:
  int64_t position_ = 0;
  int64_t size_ = 0;
};

// File stream with the library's open modes: fmCreate ($FFFF) creates or replaces the file for
// reading and writing; any other mode opens an existing file, access by mode & 3 (0 read, 1
// write, 2 both) and a share mode (mode & $F0) of at most $40.
class TIEWideFileStream : public TFileStream {
 public:
  // EFCreateError "Cannot create file "<full path>". <error>" or EFOpenError "Cannot open file
  // "<full path>". <error>"; an invalid mode fails like an open.
  TIEWideFileStream(const std::string& fileName, uint16_t mode);
};

// Read-only stream over a block of memory that belongs to the caller.
class TIEMemStream : public TCustomMemoryStream {
 public:
  TIEMemStream(const void* address, int64_t size);
  // Writes nothing and returns 0; the size never changes.
  int64_t Write(const void* buffer, int64_t count) override;
  void SetSize(int64_t newSize) override;
};

// Read buffer in front of another stream (not owned); one source read serves many small reads.
class TIEBufferedReadStream : public TStream {
 public:
  // Positions count from the source's current position when `relative`, else they are the
  // source's own. The source's size is taken once, here. Buffer sizes below 1 count as 1.
  TIEBufferedReadStream(TStream* source, bool relative, int32_t bufferSize);
  // The order of the two last arguments is easily swapped; refuse it at compile time.
  TIEBufferedReadStream(TStream* source, int32_t bufferSize, bool relative) = delete;
  ~TIEBufferedReadStream() override = default;

  void SetBufferSize(int32_t size);
  // Reloads the buffer from the source at the current position.
  void Refill();

  int64_t Read(void* buffer, int64_t count) override;
  // Raises Exception "TIEBufferedReadStream cannot write!".
  int64_t Write(const void* buffer, int64_t count) override;
  // From the end: source size + offset. Refills when the position leaves the buffer. Source positions
  // beyond the 64-bit range stop at its ends.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return sourceSize_ - base_; }

  int32_t BufferSize() const { return bufferSize_; }

 private:
  TStream* source_;
  std::unique_ptr<uint8_t[]> buffer_;
  int32_t bufferSize_ = 0;
  int64_t position_ = 0;     // absolute source position of the next byte
  int32_t bufferIndex_ = 0;  // index in the buffer of the byte at position_
  int32_t bufferFilled_ = 0; // bytes the last refill got
  int64_t sourceSize_ = 0;
  int64_t base_ = 0;
};

// A signed 32-bit byte length, then the bytes.
void WriteAnsiStringToStream(TStream* stream, const std::string& text);
// Reads what WriteAnsiStringToStream wrote. A length beyond the bytes left (or negative) from a
// damaged stream reads only what is there.
void ReadAnsiStringFromStream(TStream* stream, std::string& text);
std::string ReadAnsiStringFromStream(TStream* stream);
// Writes the bytes; sets `aborting` when the stream took fewer. Raises nothing of its own.
void WriteToStreamChecked(TStream* stream, bool& aborting, const void* buffer, int64_t count);

// Bytes of one pixel row: alignment 32 pads to 4 bytes; another alignment pads to that many bits.
int64_t BitmapRowLength(int64_t width, int32_t bitsPerPixel, int32_t alignment);
// (1 shl bits) multiplied `count` times in 32-bit arithmetic; 1 for count <= 0.
int32_t BitsToValueCount(int32_t bits, int32_t count);

// ---------------------------------------------------------------------------------------------
// DICOM tag list (hyieutils_dicom.cpp)

struct TIEDICOMTag {
  uint16_t Group = 0;
  uint16_t Element = 0;
  char VR[2] = {0, 0};  // value representation; both 0 when not given
  std::unique_ptr<uint8_t[]> Data;  // DataLength bytes and a trailing zero, or null
  int32_t DataLength = 0;
};

class TIEDICOMTags : public TObject {
 public:
  // Takes over `data` (DataLength bytes, and by the reader's habit one zero more). The value
  // representation is kept only when it has exactly two characters; a negative length keeps no
  // data. Returns the new record's index.
  int32_t AddTag(uint16_t group, uint16_t element, const std::string& valueRepresentation,
                 std::unique_ptr<uint8_t[]> data, int32_t length);
  void Clear();
  // Copies every record; data blocks are copied with a trailing zero added.
  void Assign(const TIEDICOMTags* source);

  int32_t Count() const { return static_cast<int32_t>(tags_.size()); }
  const TIEDICOMTag& Tag(int32_t index) const { return tags_[static_cast<size_t>(index)]; }

 private:
  std::vector<TIEDICOMTag> tags_;
};

// ---------------------------------------------------------------------------------------------
// Bits, bytes and powers (hyieutils_bits.cpp)

// The single-bit masks of 1-bit rows, most significant bit first: $80, $40 ... $01.
extern const uint8_t IEBitMask1[8];
// Each byte with its bit order reversed.
extern const std::array<uint8_t, 256> IEReverseBits;

// Width of a colour channel in a bit-field mask: the run of set bits from the lowest set bit
// among bits 0..30; 0 for 0.
int32_t MaskBitCount(uint32_t mask);
// -1 for 0; the index of a single set bit; otherwise one past the highest set bit.
int32_t MaskShiftValue(uint32_t mask);
// Bits per pixel of a TBitmap pixel format; 0 for pfDevice and pfCustom.
int32_t VclPixelFormatBits(TPixelFormat format);
// BitmapRowLength of a TBitmap row of that format, padded to 32 bits.
int64_t VclRowLength(int64_t width, TPixelFormat format);
void ReverseByteBits(uint8_t& value);
void ReverseDWordBits(uint32_t& value);
// The two low bytes exchanged, the high word kept.
uint32_t SwapWordBytes(uint32_t value);
uint32_t SwapDWordBytes(uint32_t value);
uint16_t SwapWordIf(uint16_t value, bool swap);
uint32_t SwapDWordIf(uint32_t value, bool swap);

double IntPowerFloat(double base, int32_t exponent);
double FloatPower(double base, double exponent);
// The power routine of the CIELab conversions (integral exponents exact, others through log2).
double FastPower(double base, double exponent);

// ---------------------------------------------------------------------------------------------
// Files, names and texts (hyieutils_files.cpp, hyieutils_text.cpp)

bool DirectoryExistsWide(const std::string& name);
// True for an existing entry that is not a folder.
bool FileExistsWide(const std::string& name);
// Creates the folder and every missing parent; true when the folder exists afterwards.
// An empty name raises Exception "Cannot Create Directory".
bool CreateFolderPath(const std::string& name);
// Creates a new empty file folder + prefix + "-" + 8 upper-case hex digits + ".tmp" (O_EXCL, so
// no other process can take the same name) and returns its name in `name`. With `handle` the open
// read-write descriptor is handed over (the caller closes it), else it is closed. False, with
// `name` empty, when the folder takes no new file.
bool UniqueTempFileName(const std::string& prefix, const std::string& folder, std::string& name,
                        int* handle = nullptr);
// 1 "http://", 2 "https://", 3 "ftp://" (any case), 0 otherwise.
int32_t GetUrlKind(const std::string& address);
int32_t GetUrlKindAnsi(const std::string& address);
// The lower-cased extension of the name, with its point when asked.
std::string ExtractFileExtLower(const std::string& name, bool withPoint);
std::string ExtractFileExtLowerAnsi(const std::string& name, bool withPoint);
std::string ExtractFileExtLowerWide(const std::string& name, bool withPoint);

// Text helpers on 8-bit texts. Case changes follow Unicode for UTF-8 texts and touch only ASCII
// letters in other byte texts.
std::string TrimAnsi(const std::string& text);
std::string UpperCaseAnsi(const std::string& text);
std::string LowerCaseAnsi(const std::string& text);
std::string IntToAnsiStr(int64_t value);
// Decimal, "$" or "0x" hexadecimal, optional sign and leading blanks; the default otherwise.
int32_t StrToIntDefAnsi(const std::string& text, int32_t defaultValue);
// `count` bytes from 1-based `index`, clipped to the text.
std::string CopyAnsi(const std::string& text, int32_t index, int32_t count);
// Upper-case hexadecimal with at least `digits` digits (negative values as 32-bit two's complement).
std::string IntToHexAnsi(int64_t value, int32_t digits);
// 1-based position of `part` in `text`, 0 when absent.
int32_t PosAnsi(const std::string& part, const std::string& text);
// The run time's FloatToStrF, "." as decimal separator.
std::string FloatToStrFWrap(long double value, TFloatFormat format, int32_t precision, int32_t digits);
// A malloc'ed zero-terminated copy (free it with free), null for null.
char* StrNewCopy(const char* text);
inline int32_t IfThenInt(bool condition, int32_t whenTrue, int32_t whenFalse) {
  return condition ? whenTrue : whenFalse;
}
inline double IfThenFloat(bool condition, double whenTrue, double whenFalse) {
  return condition ? whenTrue : whenFalse;
}

// ---------------------------------------------------------------------------------------------
// Base64, sorting and system (hyieutils_misc.cpp)

// Four base64 characters (RFC 4648 alphabet) for `count` (1..3) bytes; "=" pads.
void Base64EncodeTriple(const uint8_t source[3], char target[4], int32_t count);
// The stream from its position to its end as base64, lineLength / 4 groups of 4 characters a
// line, every line ended by "\n".
void WriteStreamAsBase64Lines(TStream* stream, std::ostream& textFile, int32_t lineLength);

// Sorts items 0..count-1 that only the two callbacks see: compare(i, j) < 0, 0, > 0 and
// exchange(i, j). Not stable.
void QuickSortByCallbacks(int32_t count, const std::function<int(int32_t, int32_t)>& compare,
                          const std::function<void(int32_t, int32_t)>& exchange);

// True when the application's clipboard is reachable: up to 10 attempts, 20 ms apart.
bool OpenClipboardRetry();
// True in a remote session (remote desktop, or an X display reached over SSH or another host).
bool IsRemoteSession();
bool IsMMXAvailable();

// ---------------------------------------------------------------------------------------------
// EXIF blocks and orientation (hyieutils_exif.cpp)

// True when the block begins with the zero-terminated text "Exif" (the zero within `size`).
bool IsExifBlock(const void* block, int64_t size);
// The XMP packet of an APP1 block: just after the first zero of a block of at least 30 bytes that
// starts with the XMP namespace identifier; null otherwise.
const uint8_t* FindXmpPacket(const void* block, int64_t size);
// The namespace identifier with its zero, as an XMP APP1 block begins.
std::string XmpNamespaceBlock();
// Offset from the stream's position of the first TIFF header (II or MM, magic 42, 20306 or 21330,
// a first IFD inside the stream) in the next 131,072 bytes, or -1; the position is kept.
int64_t FindTiffHeader(TStream* stream);

// Turns and mirrors the bitmap (alpha channel included) so that a picture stored with the EXIF
// orientation code 2..8 stands upright; 1 and every other value change nothing.
void ApplyExifOrientation(TIEBitmap* bitmap, int32_t orientation);

// ---------------------------------------------------------------------------------------------
// The CMYK profile (hyieutils_cmyk.cpp)

// CMYK pixels through the CMYK profile when one is set and usable (on after start-up).
extern bool UseCMYKProfile;
// The file of the CMYK profile; empty (the default) means the plain formulas. Setting it drops
// the profiles built from the former one.
const std::string& CMYKProfileFile();
void SetCMYKProfileFile(const std::string& fileName);
// Builds the CMYK and sRGB profiles and both transforms once per profile file; false when there
// is no usable profile.
bool InitCMYKProfiles();
// Frees the two profile holders.
void FreeCMYKProfiles();
// CMYKToRGB and RGBToCMYK, which use them, are declared in hyieutils_bitmap.h.

// The 8 x 8 ordered-dither matrix (values 0..63), indexed [x mod 8][y mod 8] (hyieutils_colors.cpp).
extern const uint8_t OrderedDitherMatrix[8][8];

// ---------------------------------------------------------------------------------------------
// Processing the core calls (hyieutils_hooks.cpp)

struct TIEProgressRec;

// A palette chosen for an ie24RGB picture and the mapping of its rows onto it.
class TIEPaletteMapper {
 public:
  virtual ~TIEPaletteMapper() = default;
  // The 256 entries (those not used are black).
  virtual const TIEColorTriple* Palette() const = 0;
  // The palette index of each pixel of an ie24RGB row.
  virtual void MapRow24(const uint8_t* row, uint8_t* indexes, int32_t count) const = 0;
};

// The processing unit's routines that conversions, stretched drawing and the EXIF orientation
// call, installed by its start-up row (roradirproc), so the core does not link the processing
// unit. Each is called once per picture, never per pixel.
struct TIEProcessingHooks {
  // A quantizer of the picture's colours for `colorCount` palette entries.
  std::unique_ptr<TIEPaletteMapper> (*MakePaletteMapper)(TIEBitmap* source, int32_t colorCount) = nullptr;
  void (*ConvertTo1Bit)(TIEBitmap* source, TIEBitmap* destination, int32_t threshold,
                        TIEProgressRec* progress) = nullptr;
  void (*ResampleBitmap)(TIEBitmap* source, TIEBitmap* destination, TResampleFilter filter,
                         TIEProgressRec* progress) = nullptr;
  void (*AreaAverageResample)(TIEBitmap* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              TIEBitmap* destination) = nullptr;
  void (*RotateByShear)(TIEBitmap* bitmap, bool antialias, TIEProgressRec* progress,
                        TIEColorTriple background, double angle) = nullptr;
  void (*RotateGray8ByShear)(TIEBitmap* bitmap, bool antialias, uint8_t background,
                             TIEProgressRec* progress, double angle) = nullptr;
  void (*FlipBitmap)(TIEBitmap* bitmap, int32_t direction) = nullptr;
};
TIEProcessingHooks& ProcessingHooks();
// Raises Exception("The image processing unit is not started") for a routine not installed.
[[noreturn]] void ProcessingMissing();
template <typename F>
F* RequireProcessing(F* routine) {
  if (!routine) ProcessingMissing();
  return routine;
}

// Hue (0..1, wrapped), saturation and lightness (0..1) of a colour packed with red in bits
// 16-23, green in 8-15 and blue in 0-7 (hyieutils_hsl.cpp).
void RGBToHSL(int32_t color, double& hue, double& saturation, double& lightness);
// The colour of a hue (wrapped once into 0..1), saturation and lightness (clamped to 0..1);
// each channel Round(value * 255) within 0..255.
TIEColorTriple HSLToTriple(double hue, double saturation, double lightness);
