// The per-image parameter set: defaults, clearing, copying and the setters that keep mirrored
// fields equal.
#include "iesrc/codecs/roradirio_params.h"
#include "iesrc/proc/roradirproc.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/Numbers.h"

// These hooks stay null until set elsewhere; SetDefaults copies them into each parameter set, so a
// set reset before they are assigned keeps null hooks.
TTIFFLZWDecompressFunc IETIFFLZWDecompress = nullptr;
TTIFFLZWCompressFunc IETIFFLZWCompress = nullptr;
TGIFLZWDecompressFunc IEGIFLZWDecompress = nullptr;
TGIFLZWCompressFunc IEGIFLZWCompress = nullptr;
bool BufferedReadOption = false;

// owner_ is initialised before SetDefaults runs, so the defaults can read the owner's bitmap size
// and push the DPI to an attached view.
TIOParamsVals::TIOParamsVals(TIEParamsOwner* owner) : owner_(owner) { SetDefaults(); }

TIOParamsVals::~TIOParamsVals() = default;

void TIOParamsVals::FreeColorMap() {
  // The count is reset together with the array, so ColorMapCount never describes a freed map.
  ColorMap.reset();
  ColorMapCount = 0;
}

void TIOParamsVals::SetDefaults() {
  FreeColorMap();
  // The plain values go back to their defaults in one step; these few are kept or derived.
  const int32_t warningTot = JPEG_WarningTot;
  const int32_t warningCode = JPEG_WarningCode;
  const int32_t width = Width;
  const int32_t height = Height;
  static_cast<TIOParamsFields&>(*this) = TIOParamsFields{};
  JPEG_WarningTot = warningTot;
  JPEG_WarningCode = warningCode;
  Width = width;
  Height = height;
  imageIndex_ = 0;
  imageCount_ = 0;
  getThumbnail_ = false;
  // With an owner, the size is taken from its bitmap when it has one, and the DPI goes through the
  // setters so the EXIF resolutions and an attached view follow.
  if (owner_) {
    if (TBitmap* bitmap = owner_->GetTBitmap()) {
      Width = bitmap->Width();
      Height = bitmap->Height();
    }
    SetDpiX(DefaultDpiX);
    SetDpiY(DefaultDpiY);
  }
  GIF_Comments.Clear();
  JPEG_MarkerList.Clear();
  PNG_TextKeys.Clear();
  PNG_TextValues.Clear();
  DICOM_Tags.Clear();
  TGA_Date = Date();
  // Not a change of the user's: APP13 markers added by hand survive a save.
  IPTC_Info.Reset();
  PXM_Comments.Clear();
  TIFF_LZWDecompress = IETIFFLZWDecompress;
  TIFF_LZWCompress = IETIFFLZWCompress;
  GIF_LZWDecompress = IEGIFLZWDecompress;
  GIF_LZWCompress = IEGIFLZWCompress;
  // JPEG_MarkerList is already empty here, so ClearEXIF only resets the EXIF fields and the
  // thumbnail.
  ClearEXIF();
  // The profiles are dropped rather than cleared; their getters create new ones on first use, and
  // the output profile comes back as sRGB.
  ImagingAnnot_.reset();
  InputICC_.reset();
  OutputICC_.reset();
  DefaultICC_.reset();
}

// Removes only descriptive data: the image geometry, DPI, format options, and the output and
// default profiles stay.
void TIOParamsVals::ClearMetadata() {
  IPTC_Info.Clear();
  ImagingAnnot_.reset();
  JPEG_MarkerList.Clear();
  ClearEXIF();
  GIF_Comments.Clear();
  DICOM_Tags.Clear();
  PNG_TextKeys.Clear();
  PNG_TextValues.Clear();
  TIFF_DocumentName.clear();
  TIFF_ImageDescription.clear();
  TIFF_PageName.clear();
  TGA_ImageId.clear();
  TGA_Author.clear();
  TGA_ImageName.clear();
  PXM_Comments.Clear();
  XMP_Info.clear();
  InputICC_.reset();
}

void TIOParamsVals::ClearEXIF() {
  static_cast<TIOParamsEXIFFields&>(*this) = TIOParamsEXIFFields{};
  EXIF_Bitmap.reset();
  EXIF_MakerNote.Clear();
  // Deletes only the first APP1 (0xE1) marker that holds an Exif block; the break stops the search
  // after the deletion, which would otherwise shift the indexes.
  for (int32_t i = 0; i < JPEG_MarkerList.Count(); ++i) {
    if (JPEG_MarkerList.MarkerType(i) == 0xE1 &&
        IsExifBlock(JPEG_MarkerList.MarkerData(i), JPEG_MarkerList.MarkerLength(i))) {
      JPEG_MarkerList.DeleteMarker(i);
      break;
    }
  }
}

namespace {

// The other holder's profile as a value: its bytes, or sRGB for a holder that has none.
void CopyICC(std::unique_ptr<TIEICC>& target, const std::unique_ptr<TIEICC>& source) {
  // A missing source profile leaves the target missing, so the getter recreates it later.
  if (!source) {
    target.reset();
    return;
  }
  if (!target) target = std::make_unique<TIEICC>();
  if (source->RawLength() > 0) {
    target->Assign(source.get());
  } else if (source->IsValid()) {
    target->LoadSRGB();
  } else {
    target->Clear();
  }
}

void CopyStrings(TStringList& target, const TStringList& source) {
  target.Clear();
  for (int i = 0; i < source.Count(); ++i) target.Add(source[i]);
}

}  // namespace

void TIOParamsVals::Assign(const TIOParamsVals* source) {
  // Copying from null or from itself does nothing.
  if (!source || source == this) return;
  // The setters run first for what they tell an attached view; the plain copy that follows
  // leaves every mirrored field equal to the source's.
  SetDpiX(source->dpiX_);
  SetDpiY(source->dpiY_);
  SetImageIndex(source->imageIndex_);
  // Set directly, not through SetImageCount, so the format-specific counts come from the field
  // copy below.
  imageCount_ = source->imageCount_;
  SetEXIFOrientation(source->EXIF_Orientation);
  SetGetThumbnail(source->getThumbnail_);
  // As in SetDefaults, this set's JPEG warning counters survive the field copy.
  const int32_t warningTot = JPEG_WarningTot;
  const int32_t warningCode = JPEG_WarningCode;
  static_cast<TIOParamsFields&>(*this) = static_cast<const TIOParamsFields&>(*source);
  static_cast<TIOParamsEXIFFields&>(*this) = static_cast<const TIOParamsEXIFFields&>(*source);
  JPEG_WarningTot = warningTot;
  JPEG_WarningCode = warningCode;

  CopyStrings(GIF_Comments, source->GIF_Comments);
  JPEG_MarkerList.Assign(&source->JPEG_MarkerList);
  CopyStrings(PNG_TextKeys, source->PNG_TextKeys);
  CopyStrings(PNG_TextValues, source->PNG_TextValues);
  DICOM_Tags.Assign(&source->DICOM_Tags);
  IPTC_Info.Assign(&source->IPTC_Info);
  CopyStrings(PXM_Comments, source->PXM_Comments);
  EXIF_MakerNote.Assign(&source->EXIF_MakerNote);
  // The thumbnail is duplicated, never shared; the new bitmap replaces the old one only after it
  // has been filled.
  if (source->EXIF_Bitmap) {
    auto thumbnail = std::make_unique<TIEBitmap>();
    thumbnail->Assign(source->EXIF_Bitmap.get());
    EXIF_Bitmap = std::move(thumbnail);
  } else {
    EXIF_Bitmap.reset();
  }
  FreeColorMap();
  // The colour map is copied only when both the array and a positive count exist; otherwise it
  // stays freed.
  if (source->ColorMap && source->ColorMapCount > 0) {
    ColorMap = std::make_unique<TIEColorTriple[]>(static_cast<size_t>(source->ColorMapCount));
    std::copy_n(source->ColorMap.get(), source->ColorMapCount, ColorMap.get());
    ColorMapCount = source->ColorMapCount;
  }
  CopyICC(InputICC_, source->InputICC_);
  CopyICC(OutputICC_, source->OutputICC_);
  CopyICC(DefaultICC_, source->DefaultICC_);
}

// Only an attached image view is updated, and only the axis named by `x` changes; the other axis
// is passed back with its current value.
void TIOParamsVals::ApplyToView(bool x, int32_t value) {
  if (!owner_) return;
  TIEViewLink* view = owner_->AttachedRoradIr();
  if (!view || !view->IsImageView()) return;
  if (x) {
    view->SetDpiSuspended(value, view->DpiY());
  } else {
    view->SetDpiSuspended(view->DpiX(), value);
  }
}

void TIOParamsVals::SetDpiX(int32_t value) {
  dpiX_ = value;
  EXIF_XResolution = value;
  ApplyToView(true, value);
}

void TIOParamsVals::SetDpiY(int32_t value) {
  dpiY_ = value;
  EXIF_YResolution = value;
  ApplyToView(false, value);
}

void TIOParamsVals::SetDpiXFloat(double value) {
  // The DPI is truncated and clamped to int32, then the EXIF resolution is overwritten with the
  // full value: 299.7 gives dpi 299 and EXIF_XResolution 299.7.
  SetDpiX(static_cast<int32_t>(SaturatingCast<int32_t>(Trunc(value))));
  EXIF_XResolution = value;
}

void TIOParamsVals::SetDpiYFloat(double value) {
  SetDpiY(static_cast<int32_t>(SaturatingCast<int32_t>(Trunc(value))));
  EXIF_YResolution = value;
}

// Keeps the index of each multi-image format equal to the common one.
void TIOParamsVals::SetImageIndex(int32_t value) {
  imageIndex_ = value;
  TIFF_ImageIndex = value;
  DCX_ImageIndex = value;
  GIF_ImageIndex = value;
  ICO_ImageIndex = value;
  CUR_ImageIndex = value;
}

void TIOParamsVals::SetImageCount(int32_t value) {
  imageCount_ = value;
  TIFF_ImageCount = value;
  GIF_ImageCount = value;
  AVI_FrameCount = value;
}

void TIOParamsVals::SetGetThumbnail(bool value) {
  getThumbnail_ = value;
  JPEG_GetExifThumbnail = value;
}

void TIOParamsVals::SetRAWGetThumbnail(bool value) { RAW_GetExifThumbnail = value; }

void TIOParamsVals::SetEXIFOrientation(int32_t value) {
  TIFF_Orientation = value;
  EXIF_Orientation = value;
}

// Gives the same result as SetEXIFOrientation; only the order of the two writes differs.
void TIOParamsVals::SetEXIFOrientation2(int32_t value) {
  EXIF_Orientation = value;
  TIFF_Orientation = value;
}

namespace {

template <typename T, size_t N>
void SetElement(std::array<T, N>& array, int32_t index, T value) {
  // An index outside the array is ignored silently.
  if (index >= 0 && static_cast<size_t>(index) < N) array[static_cast<size_t>(index)] = value;
}

template <typename T, size_t N>
T GetElement(const std::array<T, N>& array, int32_t index) {
  // An index outside the array reads as a value-initialised T, which is 0 for these element types.
  return index >= 0 && static_cast<size_t>(index) < N ? array[static_cast<size_t>(index)] : T{};
}

}  // namespace

void TIOParamsVals::SetEXIFISOSpeedRatings(int32_t index, int32_t value) {
  SetElement(EXIF_ISOSpeedRatings, index, value);
}
int32_t TIOParamsVals::GetEXIFISOSpeedRatings(int32_t index) const {
  return GetElement(EXIF_ISOSpeedRatings, index);
}
void TIOParamsVals::SetEXIFWhitePoint(int32_t index, double value) {
  SetElement(EXIF_WhitePoint, index, value);
}
double TIOParamsVals::GetEXIFWhitePoint(int32_t index) const {
  return GetElement(EXIF_WhitePoint, index);
}
void TIOParamsVals::SetEXIFPrimaryChromaticities(int32_t index, double value) {
  SetElement(EXIF_PrimaryChromaticities, index, value);
}
double TIOParamsVals::GetEXIFPrimaryChromaticities(int32_t index) const {
  return GetElement(EXIF_PrimaryChromaticities, index);
}
void TIOParamsVals::SetEXIFYCbCrCoefficients(int32_t index, double value) {
  SetElement(EXIF_YCbCrCoefficients, index, value);
}
double TIOParamsVals::GetEXIFYCbCrCoefficients(int32_t index) const {
  return GetElement(EXIF_YCbCrCoefficients, index);
}
void TIOParamsVals::SetEXIFReferenceBlackWhite(int32_t index, double value) {
  SetElement(EXIF_ReferenceBlackWhite, index, value);
}
double TIOParamsVals::GetEXIFReferenceBlackWhite(int32_t index) const {
  return GetElement(EXIF_ReferenceBlackWhite, index);
}

// Each profile is created on first request: the input and default profiles start empty, while the
// output profile starts as sRGB.
TIEICC* TIOParamsVals::GetInputICC() {
  if (!InputICC_) InputICC_ = std::make_unique<TIEICC>();
  return InputICC_.get();
}

TIEICC* TIOParamsVals::GetOutputICC() {
  if (!OutputICC_) {
    OutputICC_ = std::make_unique<TIEICC>();
    OutputICC_->LoadSRGB();
  }
  return OutputICC_.get();
}

TIEICC* TIOParamsVals::GetDefaultICC() {
  if (!DefaultICC_) DefaultICC_ = std::make_unique<TIEICC>();
  return DefaultICC_.get();
}

TIEImagingAnnot* TIOParamsVals::GetImagingAnnot() {
  // The annotation object is created on first use and is given a pointer to this parameter set.
  if (!ImagingAnnot_) ImagingAnnot_ = std::make_unique<TIEImagingAnnot>(this);
  return ImagingAnnot_.get();
}
