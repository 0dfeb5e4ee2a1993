#pragma once
// The per-image parameter set of the image I/O unit: what a reader found in a file and what a
// writer is to produce. It sits below the codecs, which fill it; the I/O component (roradirio.h)
// owns one per component.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_icc.h"
#include "iesrc/core/hyieutils_markers.h"
#include "iesrc/core/hyieutils_tags.h"
#include "iesrc/codecs/hyieutils_annot.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/StringList.h"

class TBitmap;
class TIEBitmap;
class TIEViewLink;
class TIOParamsVals;

// The format of a picture; FileType of a parameter set holds one. 22 and 23 are not used.
using TIEFormatId = int32_t;
constexpr TIEFormatId fiUnknown = 0;
constexpr TIEFormatId fiTIFF = 1;
constexpr TIEFormatId fiGIF = 2;
constexpr TIEFormatId fiJPEG = 3;
constexpr TIEFormatId fiPCX = 4;
constexpr TIEFormatId fiBMP = 5;
constexpr TIEFormatId fiICO = 6;
constexpr TIEFormatId fiCUR = 7;
constexpr TIEFormatId fiPNG = 8;
constexpr TIEFormatId fiWMF = 9;
constexpr TIEFormatId fiEMF = 10;
constexpr TIEFormatId fiTGA = 11;
constexpr TIEFormatId fiPXM = 12;
constexpr TIEFormatId fiJP2 = 13;
constexpr TIEFormatId fiJ2K = 14;
constexpr TIEFormatId fiAVI = 15;
constexpr TIEFormatId fiWBMP = 16;
constexpr TIEFormatId fiPS = 17;
constexpr TIEFormatId fiPDF = 18;
constexpr TIEFormatId fiDCX = 19;
constexpr TIEFormatId fiRAW = 20;
constexpr TIEFormatId fiBMPRAW = 21;
constexpr TIEFormatId fiPSD = 24;
constexpr TIEFormatId fiIEV = 25;
constexpr TIEFormatId fiLYR = 26;
constexpr TIEFormatId fiALL = 27;
constexpr TIEFormatId fiDICOM = 28;
constexpr TIEFormatId fiHDP = 29;

// What a parameter set asks of the component that owns it (the I/O component).
class TIEParamsOwner {
 public:
  // The class-library bitmap behind the owner's target, or null.
  virtual TBitmap* GetTBitmap() = 0;
  // The attached view, or null.
  virtual TIEViewLink* AttachedRoradIr() const = 0;

 protected:
  ~TIEParamsOwner() = default;
};

// ---------------------------------------------------------------------------------------------
// The per-image parameter set (roradirio_params.cpp)

// The LZW coders of TIFF and GIF, reached through references so that the codecs need not know
// them by name.
using TTIFFLZWDecompressFunc = uint8_t* (*)(const uint8_t* source, int32_t sourceLength,
                                            int32_t rowLength, void*& state, int32_t fillOrder);
using TTIFFLZWCompressFunc = void (*)(const uint8_t* data, int32_t length, TStream* stream,
                                      void*& state);
using TGIFLZWDecompressFunc = void (*)(TStream* stream, int32_t height, int32_t width,
                                       uint8_t* indices, bool interlaced);
using TGIFLZWCompressFunc = void (*)(TStream* stream, int32_t height, int32_t width,
                                     int32_t bitsPerPixel, const uint8_t* indices, bool interlaced);
// The unit's coders, copied into every parameter set by SetDefaults; set by InitIOUnit.
extern TTIFFLZWDecompressFunc IETIFFLZWDecompress;
extern TTIFFLZWCompressFunc IETIFFLZWCompress;
extern TGIFLZWDecompressFunc IEGIFLZWDecompress;
extern TGIFLZWCompressFunc IEGIFLZWCompress;

// Positions of the buffered read streams of the TIFF, DICOM and RAW paths count from the source's
// position at their creation when set.
extern bool BufferedReadOption;

// TIEImagingAnnot, the annotations of an imaging TIFF file, is in hyieutils_annot.h.

// The values of a parameter set that are plain data, in groups by format.
struct TIOParamsFields {
  // Common fields.
  int32_t BitsPerSample = 8;
  std::string FileName;
  int32_t SamplesPerPixel = 3;
  int32_t Width = 0;
  int32_t Height = 0;
  TIEFormatId FileType = fiUnknown;
  int32_t OriginalWidth = 0;
  int32_t OriginalHeight = 0;

  // TIFF.
  uint8_t TIFF_Compression = 0;
  int32_t TIFF_ImageIndex = 0;
  int32_t TIFF_SubIndex = -1;
  uint8_t TIFF_PhotometInterpret = 2;
  int32_t TIFF_PlanarConf = 1;
  int32_t TIFF_XPos = 0;
  int32_t TIFF_YPos = 0;
  int32_t TIFF_GetTile = -1;
  std::string TIFF_DocumentName;
  std::string TIFF_ImageDescription;
  std::string TIFF_PageName;
  int32_t TIFF_PageNumber = -1;
  int32_t TIFF_PageCount = -1;
  int32_t TIFF_Orientation = 1;
  TTIFFLZWDecompressFunc TIFF_LZWDecompress = nullptr;
  TTIFFLZWCompressFunc TIFF_LZWCompress = nullptr;
  bool TIFF_EnableAdjustOrientation = false;
  int32_t TIFF_JPEGQuality = 80;
  uint8_t TIFF_JPEGColorSpace = 2;
  int32_t TIFF_ZIPCompression = 1;
  int32_t TIFF_ImageCount = 0;
  int32_t TIFF_FillOrder = 1;
  bool TIFF_ByteOrderII = true;

  // DCX.
  int32_t DCX_ImageIndex = 0;

  // GIF.
  std::string GIF_Version = "GIF89a";
  int32_t GIF_ImageIndex = 0;
  int32_t GIF_XPos = 0;
  int32_t GIF_YPos = 0;
  int32_t GIF_DelayTime = 0;
  bool GIF_FlagTranspColor = false;
  TIEColorTriple GIF_TranspColor;
  bool GIF_Interlaced = false;
  int32_t GIF_WinWidth = 0;
  int32_t GIF_WinHeight = 0;
  TIEColorTriple GIF_Background;
  int32_t GIF_Ratio = 0;
  uint8_t GIF_Action = 2;
  TGIFLZWDecompressFunc GIF_LZWDecompress = nullptr;
  TGIFLZWCompressFunc GIF_LZWCompress = nullptr;
  int32_t GIF_ImageCount = 0;

  // JPEG.
  uint8_t JPEG_ColorSpace = 2;
  int32_t JPEG_Quality = 80;
  uint8_t JPEG_DCTMethod = 0;
  uint8_t JPEG_Subsampling = 1;
  bool JPEG_OptimalHuffman = false;
  int32_t JPEG_SmoothFactor = 0;
  bool JPEG_Progressive = false;
  uint8_t JPEG_Scale = 1;
  int32_t JPEG_ScaleUsed = 1;
  int32_t JPEG_WarningTot = 0;
  int32_t JPEG_WarningCode = 0;
  bool JPEG_EnableAdjustOrientation = false;
  bool JPEG_GetExifThumbnail = false;

  // JPEG 2000.
  uint8_t J2000_ColorSpace = 1;
  double J2000_Rate = 1.0;
  uint8_t J2000_ScalableBy = 0;

  // PCX and BMP.
  int32_t PCX_Version = 5;
  bool PCX_Compression = true;
  uint8_t BMP_Version = 1;
  bool BMP_Compression = false;
  bool BMP_HandleTransparency = false;

  // ICO and CUR.
  struct TIconSize {
    int32_t Width = 0;
    int32_t Height = 0;
  };
  int32_t ICO_ImageIndex = 0;
  TIEColorTriple ICO_Background{255, 255, 255};
  std::array<TIconSize, 16> ICO_Sizes{{{64, 64}}};
  std::array<int32_t, 16> ICO_BitCount{{8}};
  int32_t CUR_ImageIndex = 0;
  int32_t CUR_XHotSpot = 0;
  int32_t CUR_YHotSpot = 0;
  TIEColorTriple CUR_Background{255, 255, 255};

  // PNG.
  bool PNG_Interlaced = false;
  TIEColorTriple PNG_Background;
  uint8_t PNG_Filter = 0;
  int32_t PNG_Compression = 5;

  // DICOM.

  // TGA.
  int32_t TGA_XPos = 0;
  int32_t TGA_YPos = 0;
  bool TGA_Compressed = true;
  std::string TGA_ImageId;
  std::string TGA_Author;
  TDateTime TGA_Date = 0;
  std::string TGA_ImageName;
  TIEColorTriple TGA_KeyColor;
  double TGA_AspectRatio = 1.0;
  double TGA_Gamma = 2.2;
  bool TGA_GrayLevel = false;

  // Metadata holders.

  // AVI.
  int32_t AVI_FrameCount = 0;
  int32_t AVI_FrameDelayTime = 0;

  // PostScript and PDF.
  int32_t PS_PaperWidth = 595;
  int32_t PS_PaperHeight = 842;
  uint8_t PS_Compression = 1;
  std::string PS_Title = "No Title";
  int32_t PDF_PaperWidth = 595;
  int32_t PDF_PaperHeight = 842;
  uint8_t PDF_Compression = 2;
  std::string PDF_Title;
  std::string PDF_Author;
  std::string PDF_Subject;
  std::string PDF_Keywords;
  std::string PDF_Creator;
  std::string PDF_Producer;

  // Camera RAW.
  bool RAW_HalfSize = false;
  double RAW_Gamma = 0.6;
  double RAW_Bright = 1.0;
  double RAW_RedScale = 1.0;
  double RAW_BlueScale = 1.0;
  bool RAW_QuickInterpolate = true;
  bool RAW_UseAutoWB = false;
  bool RAW_UseCameraWB = false;
  bool RAW_FourColorRGB = false;
  std::string RAW_Camera;
  bool RAW_GetExifThumbnail = false;
  bool RAW_AutoAdjustColors = false;
  std::string RAW_ExtraParams;

  // Headerless raw pixels.
  uint8_t BMPRAW_ChannelOrder = 0;
  bool BMPRAW_Planar = false;
  int32_t BMPRAW_RowAlign = 8;
  int32_t BMPRAW_DataOffset = 0;

  // PSD and HD Photo.
  bool PSD_LoadLayers = false;
  bool PSD_ReplaceLayers = true;
  double HDP_ImageQuality = 0.9;
  bool HDP_Lossless = false;

  std::string XMP_Info;
  bool NativePixelFormat = false;
};

// The EXIF and GPS values; the defaults are "absent" (-1 for the values that have that mark).
struct TIOParamsEXIFFields {
  // EXIF and GPS; -1 marks the absent values that have one.
  bool EXIF_HasEXIFData = false;
  int32_t EXIF_Orientation = 0;
  std::string EXIF_ImageDescription;
  std::string EXIF_Make;
  std::string EXIF_Model;
  double EXIF_XResolution = 0;
  double EXIF_YResolution = 0;
  int32_t EXIF_ResolutionUnit = 0;
  std::string EXIF_Software;
  std::string EXIF_Artist;
  std::string EXIF_DateTime;
  std::array<double, 2> EXIF_WhitePoint{};
  std::array<double, 6> EXIF_PrimaryChromaticities{};
  std::array<double, 3> EXIF_YCbCrCoefficients{};
  int32_t EXIF_YCbCrPositioning = 0;
  std::array<double, 6> EXIF_ReferenceBlackWhite{};
  std::string EXIF_Copyright;
  double EXIF_ExposureTime = 0;
  double EXIF_FNumber = 0;
  int32_t EXIF_ExposureProgram = 0;
  std::array<int32_t, 2> EXIF_ISOSpeedRatings{};
  std::string EXIF_ExifVersion;
  std::string EXIF_DateTimeOriginal;
  std::string EXIF_DateTimeDigitized;
  double EXIF_CompressedBitsPerPixel = 0;
  double EXIF_ShutterSpeedValue = 0;
  double EXIF_ApertureValue = 0;
  double EXIF_BrightnessValue = 0;
  double EXIF_ExposureBiasValue = 0;
  double EXIF_MaxApertureValue = 0;
  double EXIF_SubjectDistance = 0;
  int32_t EXIF_MeteringMode = 0;
  int32_t EXIF_LightSource = 0;
  int32_t EXIF_Flash = 0;
  double EXIF_FocalLength = 0;
  std::string EXIF_SubsecTime;
  std::string EXIF_SubsecTimeOriginal;
  std::string EXIF_SubsecTimeDigitized;
  std::string EXIF_FlashPixVersion;
  int32_t EXIF_ColorSpace = 0;
  int32_t EXIF_ExifImageWidth = 0;
  int32_t EXIF_ExifImageHeight = 0;
  std::string EXIF_RelatedSoundFile;
  double EXIF_FocalPlaneXResolution = 0;
  double EXIF_FocalPlaneYResolution = 0;
  int32_t EXIF_FocalPlaneResolutionUnit = 0;
  double EXIF_ExposureIndex = 0;
  int32_t EXIF_SensingMethod = 0;
  int32_t EXIF_FileSource = 0;
  int32_t EXIF_SceneType = 0;
  std::string EXIF_UserComment;
  std::string EXIF_UserCommentCode;
  int32_t EXIF_Rating = -1;
  std::u16string EXIF_XPTitle;
  std::u16string EXIF_XPComment;
  std::u16string EXIF_XPAuthor;
  std::u16string EXIF_XPKeywords;
  std::u16string EXIF_XPSubject;
  int32_t EXIF_ExposureMode = -1;
  int32_t EXIF_WhiteBalance = -1;
  double EXIF_DigitalZoomRatio = -1.0;
  int32_t EXIF_FocalLengthIn35mmFilm = -1;
  int32_t EXIF_SceneCaptureType = -1;
  int32_t EXIF_GainControl = -1;
  int32_t EXIF_Contrast = -1;
  int32_t EXIF_Saturation = -1;
  int32_t EXIF_Sharpness = -1;
  int32_t EXIF_SubjectDistanceRange = -1;
  std::string EXIF_ImageUniqueID;
  std::string EXIF_GPSVersionID;
  std::string EXIF_GPSLatitudeRef;
  std::array<double, 3> EXIF_GPSLatitude{};
  std::string EXIF_GPSLongitudeRef;
  std::array<double, 3> EXIF_GPSLongitude{};
  std::string EXIF_GPSAltitudeRef;
  double EXIF_GPSAltitude = 0;
  std::array<double, 3> EXIF_GPSTimeStamp{};
  std::string EXIF_GPSSatellites;
  std::string EXIF_GPSStatus;
  std::string EXIF_GPSMeasureMode;
  double EXIF_GPSDOP = 0;
  std::string EXIF_GPSSpeedRef;
  double EXIF_GPSSpeed = 0;
  std::string EXIF_GPSTrackRef;
  double EXIF_GPSTrack = 0;
  std::string EXIF_GPSImgDirectionRef;
  double EXIF_GPSImgDirection = 0;
  std::string EXIF_GPSMapDatum;
  std::string EXIF_GPSDestLatitudeRef;
  std::array<double, 3> EXIF_GPSDestLatitude{};
  std::string EXIF_GPSDestLongitudeRef;
  std::array<double, 3> EXIF_GPSDestLongitude{};
  std::string EXIF_GPSDestBearingRef;
  double EXIF_GPSDestBearing = 0;
  std::string EXIF_GPSDestDistanceRef;
  double EXIF_GPSDestDistance = 0;
  std::string EXIF_GPSDateStamp;
};

// What a reader found in a file and what a writer is to produce. The codecs read and write the
// fields directly; the resolution, page index and count and the thumbnail switch go through
// their setters, which keep the fields that mirror them equal.
class TIOParamsVals : public TObject, public TIOParamsFields, public TIOParamsEXIFFields {
 public:
  // The owner may be null; it gives the defaults their size and resolution.
  explicit TIOParamsVals(TIEParamsOwner* owner);
  ~TIOParamsVals() override;
  TIOParamsVals(const TIOParamsVals&) = delete;
  TIOParamsVals& operator=(const TIOParamsVals&) = delete;

  TIEParamsOwner* Owner() const { return owner_; }

  // Every field to its default; JPEG_WarningTot and JPEG_WarningCode stay.
  void SetDefaults();
  // Forgets what the last read found (metadata, comments, profiles); size, resolution and the
  // format options stay.
  void ClearMetadata();
  // Every EXIF and GPS value to "absent", and the first "Exif" APP1 marker deleted so that a
  // later JPEG save writes no stale EXIF data.
  void ClearEXIF();
  // A copy of every value of the other set (holders, colour map and thumbnail as copies);
  // JPEG_WarningTot and JPEG_WarningCode stay. Null is ignored.
  void Assign(const TIOParamsVals* source);

  int32_t DpiX() const { return dpiX_; }
  int32_t DpiY() const { return dpiY_; }
  // The resolution and its EXIF value; an attached image view takes it too, without a repaint.
  void SetDpiX(int32_t value);
  void SetDpiY(int32_t value);
  // SetDpiX(Trunc(value)), then the EXIF resolution keeps the exact value.
  void SetDpiXFloat(double value);
  void SetDpiYFloat(double value);
  int32_t ImageIndex() const { return imageIndex_; }
  // The page of every multi-page format.
  void SetImageIndex(int32_t value);
  int32_t ImageCount() const { return imageCount_; }
  void SetImageCount(int32_t value);
  bool GetThumbnail() const { return getThumbnail_; }
  void SetGetThumbnail(bool value);
  void SetRAWGetThumbnail(bool value);
  void SetEXIFOrientation(int32_t value);
  void SetEXIFOrientation2(int32_t value);

  // Elements of the EXIF arrays: writes outside the array are ignored, reads there give 0.
  void SetEXIFISOSpeedRatings(int32_t index, int32_t value);
  int32_t GetEXIFISOSpeedRatings(int32_t index) const;
  void SetEXIFWhitePoint(int32_t index, double value);
  double GetEXIFWhitePoint(int32_t index) const;
  void SetEXIFPrimaryChromaticities(int32_t index, double value);
  double GetEXIFPrimaryChromaticities(int32_t index) const;
  void SetEXIFYCbCrCoefficients(int32_t index, double value);
  double GetEXIFYCbCrCoefficients(int32_t index) const;
  void SetEXIFReferenceBlackWhite(int32_t index, double value);
  double GetEXIFReferenceBlackWhite(int32_t index) const;

  // The profile holders, created on first use; the output one starts with sRGB.
  TIEICC* GetInputICC();
  TIEICC* GetOutputICC();
  TIEICC* GetDefaultICC();
  bool HasInputICC() const { return InputICC_ != nullptr; }
  bool HasOutputICC() const { return OutputICC_ != nullptr; }
  bool HasDefaultICC() const { return DefaultICC_ != nullptr; }
  // The annotation holder, created on first use with this set as its parent.
  TIEImagingAnnot* GetImagingAnnot();
  bool HasImagingAnnot() const { return ImagingAnnot_ != nullptr; }
  // Releases the palette (null, count 0).
  void FreeColorMap();

  // Holders: lists, metadata, thumbnail and palette.
  TStringList GIF_Comments;
  TIEMarkerList JPEG_MarkerList;
  TStringList PNG_TextKeys;
  TStringList PNG_TextValues;
  TIEDICOMTags DICOM_Tags;
  TIEIPTCInfoList IPTC_Info;
  TStringList PXM_Comments;
  std::unique_ptr<TIEBitmap> EXIF_Bitmap;  // the embedded thumbnail
  TIETagsHandler EXIF_MakerNote;
  // The palette of the loaded file: ColorMapCount triples.
  std::unique_ptr<TIEColorTriple[]> ColorMap;
  int32_t ColorMapCount = 0;

 private:
  // An attached image view's resolution follows the set's.
  void ApplyToView(bool x, int32_t value);

  TIEParamsOwner* owner_;
  int32_t dpiX_ = 0;
  int32_t dpiY_ = 0;
  int32_t imageIndex_ = 0;
  int32_t imageCount_ = 0;
  bool getThumbnail_ = false;
  std::unique_ptr<TIEImagingAnnot> ImagingAnnot_;
  std::unique_ptr<TIEICC> InputICC_;
  std::unique_ptr<TIEICC> OutputICC_;
  std::unique_ptr<TIEICC> DefaultICC_;
};
