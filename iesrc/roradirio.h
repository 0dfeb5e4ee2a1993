#pragma once
// The image I/O unit: the format registry and stream probing, the per-image parameter set and
// the I/O component that reads and writes pictures through the codecs.
// The code lives in roradirio_<topic>.cpp files behind this one header.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "iesrc/hyieutils.h"
#include "iesrc/hyieutils_annot.h"
#include "iesrc/hyieutils_icc.h"
#include "iesrc/hyieutils_markers.h"
#include "iesrc/hyieutils_tags.h"
#include "iesrc/roradirproc.h"
#include "platform/graphics/Picture.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"

class TIEBitmap;
class TIOParamsVals;
class TRoradIrIO;

// ---------------------------------------------------------------------------------------------
// Format ids and registry entries (roradirio_registry.cpp)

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

// Pages of the "Parameters preview" dialog.
enum TIEParamsPagesItem : uint8_t {
  ipgAll, ipgAuto, ipgJPEG, ipgTIFF, ipgGIF, ipgBMP, ipgPCX, ipgPNG, ipgTGA, ipgJPEG2000
};
using TIEParamsPages = TSet<TIEParamsPagesItem, 16>;

// The codec calling convention of registered formats. A reader with `preview` fills only the
// parameter set; failures set the abort byte of the progress record (a reader may also raise).
using TIEReadImageStream =
    std::function<void(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params,
                       TIEProgressRec& progress, bool preview)>;
using TIEWriteImageStream = std::function<void(TStream* stream, TIEBitmap* bitmap,
                                               TIOParamsVals& params, TIEProgressRec& progress)>;
using TIETryImageStream = std::function<bool(TStream* stream, TIEFormatId formatId)>;

// One registry entry. For the built-in formats ReadProc and WriteProc only mark "can read" and
// "can write" and ProbeProc always gives false: the component handles those formats itself.
class TIEFileFormatInfo : public TObject {
 public:
  TIEFormatId FormatId = fiUnknown;
  std::string Description;
  std::string Extensions;  // upper case, ';'-separated, no dots: "TIF;TIFF;FAX"
  bool Internal = false;
  TIEParamsPages DialogPage;
  TIEReadImageStream ReadProc;
  TIEWriteImageStream WriteProc;
  TIETryImageStream ProbeProc;
};

// Set by the HD Photo unit's start-up when the imaging component is at hand; the registry offers
// HD Photo only then.
extern bool WICAvailable;

// Creates the process-wide registry with the built-in entries (freeing an older one first).
void BuildFileFormatRegistry();
void FreeFileFormatRegistry();
// The entries in registry order (empty before BuildFileFormatRegistry).
const std::vector<std::unique_ptr<TIEFileFormatInfo>>& FileFormatRegistry();
// Appends the entry after every other one; null is ignored. Builds the registry when missing.
void RegisterFileFormat(std::unique_ptr<TIEFileFormatInfo> info);
// Removes and frees the first entry of that id; nothing when none.
void UnregisterFileFormat(TIEFormatId formatId);
// The first entry of that id, or null.
TIEFileFormatInfo* GetFileFormatInfo(TIEFormatId formatId);
// The text before the first ';' of `extensions`, which keeps what follows that ';'.
std::string PopExtension(std::string& extensions);
// Item `index` (from 0) of the entry's extension list as stored; empty past the end or without
// an entry.
std::string GetFormatExtension(TIEFormatId formatId, int32_t index);
int32_t GetFormatExtensionCount(TIEFormatId formatId);
// The entry whose extension list holds `ext` (case ignored, one leading '.' dropped); the first
// in registry order. An empty extension finds nothing.
TIEFileFormatInfo* FindFormatInfoByExtension(const std::string& ext);
TIEFormatId FileFormatOfExtension(const std::string& ext);

// ---------------------------------------------------------------------------------------------
// Stream probing (roradirio_probe.cpp)

// One content test of FindStreamFormat after its fixed header tests, in probing order. Rows
// whose probe has not landed are skipped. The probe starts at the position FindStreamFormat
// was given and may leave the stream anywhere.
struct TIEStreamProbe {
  const char* Name;
  TIEFormatId FormatId;
  int64_t SizeAbove;  // the probe runs only when more bytes than this remain
  std::function<bool(TStream* stream)> Probe;
};
constexpr int StreamProbeCount = 20;
// Rows for HD Photo TIFF, TIFF (not a RAW container), PNG, DICOM, ICO, CUR, TGA, PXM, JPEG start,
// JP2, J2K, AVI, DCX, WMF, EMF, PSD, IEV, layers and ALL, then camera RAW, which runs last,
// after the registered probes. Codecs fill their rows when they land; tests may swap rows.
std::array<TIEStreamProbe, StreamProbeCount>& StreamProbeTable();

// The format of the data at the stream's position, fiUnknown when nothing matches; the position
// is the same afterwards, whatever a probe does or raises.
TIEFormatId FindStreamFormat(TStream* stream);
// "RIFF" at the position and "AVI " eight bytes on; the position is kept.
bool IsAVIStream(TStream* stream);
// The content's format reconciled with the name's extension; 0 for an empty name, a missing or
// unreadable file.
TIEFormatId FindFileFormat(const std::string& fileName, bool verifyExtension);

// ---------------------------------------------------------------------------------------------
// The per-image parameter set (roradirio_params.cpp, roradirio_exif.cpp)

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
  explicit TIOParamsVals(TRoradIrIO* owner);
  ~TIOParamsVals() override;
  TIOParamsVals(const TIOParamsVals&) = delete;
  TIOParamsVals& operator=(const TIOParamsVals&) = delete;

  TRoradIrIO* Owner() const { return owner_; }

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

  TRoradIrIO* owner_;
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

// ---------------------------------------------------------------------------------------------
// The I/O component (roradirio_core.cpp, roradirio_files.cpp)

// What the I/O component needs of an attached view; the view base implements it.
class TIEViewLink {
 public:
  virtual ~TIEViewLink() = default;
  // The component whose removal ends the attachment (free notification); may be null.
  virtual TComponent* LinkComponent() = 0;
  // Registers a component's bitmap-changed callback (destroying: the view is going away) and
  // returns the handle that DetachComponent takes.
  virtual int32_t AttachComponent(std::function<void(TObject* sender, bool destroying)> changed) = 0;
  virtual void DetachComponent(int32_t handle) = 0;
  // The view's legacy class-library bitmap, and its image bitmap (either may be null).
  virtual TBitmap* GetVCLBitmap() = 0;
  virtual TIEBitmap* GetImageBitmap() = 0;
  virtual TColor Background() = 0;
  virtual void SetBackground(TColor color) = 0;
  virtual void Update() = 0;
  virtual void ImageChanged() = 0;
  virtual int32_t DpiX() = 0;
  virtual int32_t DpiY() = 0;
  // An image view takes resolutions; SetDpiSuspended sets both with its updates suspended and
  // resumes them without a repaint.
  virtual bool IsImageView() = 0;
  virtual void SetDpiSuspended(int32_t dpiX, int32_t dpiY) = 0;
};

// A picture control without a window: it holds a picture, whose bitmap the I/O component can
// load into and save from.
class TImage : public TComponent {
 public:
  explicit TImage(TComponent* owner) : TComponent(owner) {}
  TPicture& Picture() { return picture_; }

 private:
  TPicture picture_;
};

enum TIOPreviewsParamsItem : uint8_t { ioppDefaultLockPreview, ioppApplyButton };
using TIOPreviewsParams = TSet<TIOPreviewsParamsItem, 8>;
enum TIEDialogsMeasureUnit : uint8_t {
  ieduInches, ieduCm, ieduSelectableDefInches, ieduSelectableDefCm
};

using TIEProgressEvent = std::function<void(TObject* sender, int32_t per)>;
using TIEAcquireBitmapEvent =
    std::function<void(TObject* sender, TIEBitmap* bitmap, bool& handled)>;
using TIEDoPreviewsEvent = std::function<void(TObject* sender, bool& handled)>;
using TIEIOPreviewEvent = std::function<void(TObject* sender, TObject* previewForm)>;

class TIETWainParams;
class TIOPrintPreviewParams;
// The open video of OpenAVIFile (roradirio_avi.cpp).
struct TIEAVIReader;
struct TIEAVIReaderDeleter {
  void operator()(TIEAVIReader* reader) const;
};
class TIEWia;
class TIEDirectShow;

// New width and height and the common resolution that make the pixels of a picture square: the
// shorter side is rescaled by the ratio of the resolutions, exactly, and kept at least 1. False,
// with nothing changed, when the resolutions are equal or one of the four values is not positive.
bool AdjustDPISize(int32_t& width, int32_t& height, int32_t& dpiX, int32_t& dpiY);

// The component through which pictures are read and written. It fills a target bitmap (its own,
// a caller's, a view's or a wrapped class-library bitmap) and its parameter set. Every load and
// save ends with DoFinishWork (progress 100, then OnFinishWork) exactly once, and leaves
// Aborting() true when it failed.
class TRoradIrIO : public TComponent {
 public:
  explicit TRoradIrIO(TComponent* owner);
  ~TRoradIrIO() override;

  // Target and attachments.
  TIEBitmap* IEBitmap() const { return target_; }
  bool OwnsTarget() const { return ownsTarget_; }
  // Takes the bitmap without owning it (null leaves no target); an owned target is freed.
  void SetTargetBitmap(TIEBitmap* bitmap);
  // The caller's bitmap becomes the target; null while a view or TImage is attached only detaches
  // the view.
  void AttachedIEBitmap(TIEBitmap* bitmap);
  TIEViewLink* AttachedRoradIr() const { return view_; }
  void SetAttachedRoradIr(TIEViewLink* view);
  TImage* AttachedTImage() const { return image_; }
  void SetAttachedTImage(TImage* image);
  TBitmap* AttachedTBitmap() const { return attachedTBitmap_; }
  // The attached view's bitmap changed, or the view is going away.
  void ViewBitmapChanged(TObject* sender, bool destroying);
  // False without a target; otherwise true for an empty set or a target of one of its formats.
  bool CheckTargetBitmap(std::initializer_list<TIEPixelFormat> formats = {});
  // The class-library bitmap behind the target.
  virtual TBitmap* GetTBitmap();
  // The attached view's background, else the stored one (which a view does not take).
  TColor Background() const;
  void SetBackground(TColor color);
  uint8_t DefaultDitherMethod() const { return defaultDitherMethod_; }
  void SetDefaultDitherMethod(uint8_t method);
  int32_t AuxValue() const { return auxValue_; }
  virtual void SetAuxValue();
  // The parameter set's switch; false while there is no parameter set.
  bool NativePixelFormat() const { return params_ ? params_->NativePixelFormat : false; }
  void SetNativePixelFormat(bool value);
  TIOParamsVals& Params() { return *params_; }
  bool HasParams() const { return params_ != nullptr; }

  bool Aborting() const { return aborting_; }
  void SetAborting(bool value) { aborting_ = value; }
  // A progress record whose procedure is DoProgress, whose abort flag is Aborting and whose
  // failure text is LastError (cleared here: each member starts without one).
  TIEProgressRec MakeProgressRec();
  // Why the last load or save failed, when its codec said so ("tga header claims ..."); empty
  // otherwise.
  const std::string& LastError() const { return lastError_; }

  // Notification.
  virtual void DoProgress(TObject* sender, int32_t per);
  virtual void DoFinishWork();
  // After a load: tells an attached view or class-library bitmap that the image changed.
  void UpdateAttached();
  // An attached image view takes the parameter set's resolution (the arguments are not read).
  virtual void ApplyDPIToView(int32_t dpiX, int32_t dpiY);
  // A bitmap handed over by an acquisition source becomes the target unless OnAcquireBitmap
  // handles it; `params` then receives the parameter set.
  virtual void AcquireBitmap(TIEBitmap* bitmap, TIOParamsVals*& params);
  virtual void DoAcquireBitmap(TIEBitmap* bitmap, bool& handled);
  // OnDoPreviews may handle it (true); otherwise the target is made ready for the
  // "Parameters preview" dialog, which comes with its own unit (false until then).
  virtual bool DoPreviews(TIEParamsPages pages);

  // Loading and saving by file name (roradirio_files.cpp). The reader is chosen by the
  // extension, never by the content. A file that cannot be opened or written raises
  // EFOpenError / EFCreateError after the finish; a registered reader that raises only aborts.
  virtual void LoadFromFile(const std::string& fileName);
  // Writes a temporary file beside the target and renames it over the target only when the
  // writer succeeded, so a failed save leaves an existing file as it was.
  virtual void SaveToFile(const std::string& fileName);
  // A resolution below 2 after a read becomes the library default.
  void FixDefaultDPI();
  // Makes the pixels square after a load when the resolutions differ: the picture (nearest
  // pixels, or fast linear in ie24RGB with FilteredAdjustDPI) and its alpha channel (nearest
  // pixels) are resampled to the size AdjustDPISize gives for Params' width and height, which
  // take that size and the common resolution.
  void AdjustDPI();
  // Runs `write` on a temporary file in the target's folder and renames it over `fileName` when
  // it returns without an exception and with Aborting() false; the temporary file is removed
  // otherwise. An existing target keeps its permissions. EFCreateError naming the target when
  // the folder takes no file or the rename fails.
  void WriteFileSafely(const std::string& fileName, const std::function<void(TStream*)>& write);

  // The per-format members (roradirio_members.cpp). Every one follows one rule: loaders clear
  // the metadata, remove the alpha channel, read, fix the resolution, copy a returned alpha mask,
  // set FileType (file loaders FileName too) and notify; savers convert where the format needs it
  // and write (file savers through WriteFileSafely). Each ends with DoFinishWork.
  void LoadFromFileTGA(const std::string& fileName);
  void LoadFromStreamTGA(TStream* stream);
  void SaveToFileTGA(const std::string& fileName);
  void SaveToStreamTGA(TStream* stream);
  // BMP: a 32-bit file's alpha is read and written only with BMP_HandleTransparency; the file
  // saver sets FileName and FileType after the finish.
  void LoadFromFileBMP(const std::string& fileName);
  void LoadFromStreamBMP(TStream* stream);
  void SaveToFileBMP(const std::string& fileName);
  void SaveToStreamBMP(TStream* stream);
  void LoadFromFilePNG(const std::string& fileName);
  void LoadFromStreamPNG(TStream* stream);
  void SaveToFilePNG(const std::string& fileName);
  void SaveToStreamPNG(TStream* stream);
  // JPEG: the file loader reads through an 8 KB buffer; the stream loader skips a "JFIF" stream
  // header when there is one and then leaves the stream after the data. Saves update the
  // Photoshop resolution and the IPTC block in the kept markers first.
  // TIFF: page TIFF_ImageIndex (TIFF_SubIndex, TIFF_GetTile) read through an 8 KB buffer; the
  // stream loader expects the "TIFF" header exactly when StreamHeaders is set. Both give the
  // file's page count, 0 on failure.
  int32_t LoadFromFileTIFF(const std::string& fileName);
  int32_t LoadFromStreamTIFF(TStream* stream);
  void LoadFromFileJpeg(const std::string& fileName);
  void LoadFromStreamJpeg(TStream* stream);
  void SaveToFileJpeg(const std::string& fileName);
  void SaveToStreamJpeg(TStream* stream);
  // The registry's format `formatId` read from a file: its own loader, LoadFromFile for the ids
  // that have none, a registered format's read procedure; an id without an entry does nothing.
  virtual void LoadFromFileFormat(const std::string& fileName, TIEFormatId formatId);
  // The format found from the content (FindFileFormat), else by the extension.
  virtual void LoadFromFileAuto(const std::string& fileName);
  // The format found by probing; the stream is put back before the reader starts. Unknown
  // content, or a format without a reader, aborts.
  virtual void LoadFromStream(TStream* stream);
  // Id 0 probes as LoadFromStream.
  virtual void LoadFromStreamFormat(TStream* stream, TIEFormatId formatId);
  // A block of memory read as a stream (id 0: probed).
  virtual void LoadFromBuffer(const void* buffer, int64_t size, TIEFormatId formatId);
  // The stream saver of the id, or a registered format's write procedure; otherwise nothing is
  // written and the save aborts.
  virtual void SaveToStreamFormat(TStream* stream, TIEFormatId formatId);
  // The parameters of a picture without its pixels; the target stays as it is. ParamsFromFile
  // and ParamsFromStream find the format first; any exception leaves FileType 0.
  virtual void ParamsFromFile(const std::string& fileName);
  virtual void ParamsFromFileFormat(const std::string& fileName, TIEFormatId formatId);
  virtual void ParamsFromStream(TStream* stream);
  virtual void ParamsFromStreamFormat(TStream* stream, TIEFormatId formatId);
  // Finish a pending multi-page document; nothing in this library opens one.
  void ClosePSFile() {}
  void ClosePDFFile() {}

  // Frames of AVI videos (roradirio_avi.cpp), decoded from the first video stream. OpenAVIFile
  // closes an open video first, sets Params' FileName and FileType 0 and gives the frame count;
  // 0, with Aborting set, when the file has no decodable video stream.
  int32_t OpenAVIFile(const std::string& fileName);
  void CloseAVIFile();
  // Frame `index` of the open video as ie24RGB, with AVI_FrameCount and AVI_FrameDelayTime (ms).
  // No open video, an index outside the stream or a frame that does not decode: Aborting.
  void LoadFrameFromAVI(int32_t index);

  // The image as a text file (roradirio_unit.cpp): kinds 0 to 2 encode it as `formatId` first and
  // write a constant declaration (0), a list of "0x" bytes (1) or base64 lines (2); kind 3 draws
  // an ie24RGB image in characters. Lines end with LF. An empty encoding of kind 0 or 1 sets
  // Aborting and writes no file.
  virtual void SaveImageAsText(const std::string& fileName, TIEFormatId formatId, int32_t kind);

  bool AsyncMode() const { return false; }
  bool IsInsideAsyncThreads() const { return false; }
  TIETWainParams* TWainParams() const { return nullptr; }
  TIOPrintPreviewParams* PrintPreviewParams() const { return nullptr; }
  TIEWia* GetWIA() { return nullptr; }
  TIEDirectShow* GetDirectShow() { return nullptr; }

  // Published properties and events.
  TMsgLanguage MsgLanguage = msSystem;
  TIOPreviewsParams PreviewsParams;
  bool SimplifiedParamsDialogs = true;
  bool StreamHeaders = false;
  TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;
  bool AutoAdjustDPI = false;
  bool FilteredAdjustDPI = false;
  std::string ProxyAddress, ProxyUser, ProxyPassword;
  const TFont& PreviewFont() const { return previewFont_; }
  void SetPreviewFont(const TFont& font) { previewFont_.Assign(font); }
  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TIEAcquireBitmapEvent OnAcquireBitmap;
  TIEDoPreviewsEvent OnDoPreviews;
  TIEIOPreviewEvent OnIOPreview;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  // Runs a load or save body and then DoFinishWork once; an exception sets Aborting, passes
  // through the finish and reaches the caller.
  void Finished(const std::function<void()>& body);
  // Aborting and the finish, for calls that cannot do anything.
  void Refuse();
  void DetachView();
  void TakeOwnedTarget(std::unique_ptr<TIEBitmap> bitmap);
  void LoadRegistered(const std::string& fileName, const TIEFileFormatInfo& info);
  // The family rule (roradirio_members.cpp), driven by the format's row of differences.
  void LoadMember(TIEFormatId id, TStream* stream, const std::string& fileName);
  void SaveMember(TIEFormatId id, TStream* stream, const std::string& fileName);
  void LoadRegisteredStream(TStream* stream, const TIEFileFormatInfo& info);
  void ParamsMember(TIEFormatId id, TStream* stream);
  void SaveRegistered(const std::string& fileName, const TIEFileFormatInfo& info);

  TBitmap* attachedTBitmap_ = nullptr;
  TIEBitmap* target_ = nullptr;
  bool ownsTarget_ = true;
  TIEViewLink* view_ = nullptr;
  int32_t viewAttachHandle_ = -1;
  TImage* image_ = nullptr;
  TColor backgroundColor_ = 0;
  TFont previewFont_;
  int32_t auxValue_ = 0;
  uint8_t defaultDitherMethod_ = 1;
  std::unique_ptr<TIOParamsVals> params_;
  bool aborting_ = false;
  std::string lastError_;
  std::unique_ptr<TIEAVIReader, TIEAVIReaderDeleter> avi_;
};

// The 12-byte stream header in front of TIFF, JPEG and PCX data when StreamHeaders is set: four
// magic bytes, four zero bytes, the int32 length of the data after it (roradirio_members.cpp).
// Begin writes the placeholder and returns where it starts; End, after the data, writes the
// header there and leaves the stream after the data.
int64_t BeginStreamHeader(TStream* stream);
void EndStreamHeader(TStream* stream, int64_t start, const char* magic);
// True, with the data's length, when a header with this magic is at the position (the stream
// then after it); otherwise the position is kept.
bool ReadStreamHeader(TStream* stream, const char* magic, int64_t& length);

// The marker work of a JPEG save (roradirio_members.cpp). UpdateAPP13Resolution rewrites the
// resolution resource (8BIM $03ED) of the first APP13 marker with DpiX and DpiY;
// UpdateAPP13IPTC puts the IPTC list into the first APP13 marker when the user changed it, or
// when it has records and there are no markers at all.
void UpdateAPP13Resolution(TIOParamsVals& params);
void UpdateAPP13IPTC(TIOParamsVals& params);

// ---------------------------------------------------------------------------------------------
// Colour rows (roradirio_colors.cpp)

// Converts `count` pixels of one row between the layouts of TIEICC::Transform (0 RGB, 1 BGR,
// 2 inverted CMYK, 3 CMYK in 6 bytes, 4 Lab, 5 grey, 6 and 7 48-bit, 8 YCbCr). With EnableICC
// and `params` the row goes through the image's profile when it can; otherwise by formula, and
// only into layout 1 (plus 1 into 2, 4 and 5). Layout 3 sources are inverted in place.
using TIEConvertPixelRowProc = void (*)(void* source, int32_t sourceLayout, void* destination,
                                        TIOParamsVals* params, int32_t count, int32_t destinationLayout);
void ConvertPixelRow(void* source, int32_t sourceLayout, void* destination, TIOParamsVals* params,
                     int32_t count, int32_t destinationLayout);
// What the codecs call; ConvertPixelRow after start-up.
extern TIEConvertPixelRowProc ConvertPixelRowProc;
// Per-image ICC transforms in ConvertPixelRow (off after start-up).
extern bool EnableICC;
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
// CMYKToRGB and RGBToCMYK, which the bitmap core calls too, are declared in hyieutils_bitmap.h.

// ---------------------------------------------------------------------------------------------
// Unit state, plug-ins and the log (roradirio_unit.cpp)

// The class library's file test in FileExistsWide (the same test here).
extern bool UseFileExists;
extern std::string TWainLogFile;
// The I/O log; empty: no log.
extern std::string IOLogFile;
// The colour quantizer's defaults; -1 automatic.
extern int32_t QuantizerMethod;
extern int32_t NeuQuantSampling;
// Positions of the buffered read streams of the TIFF, DICOM and RAW paths count from the source's
// position at their creation when set.
extern bool BufferedReadOption;
// Longest side of an imported metafile.
extern int32_t MetafileMaxSize;

// An I/O plug-in: its library, the format it registered and its lock.
struct TIEIOPlugin {
  void* LibHandle = nullptr;
  TIEFormatId FormatId = fiUnknown;
  std::mutex* CriticalSection = nullptr;
  uint32_t Flags = 0;  // bit 0: the lock is not the plug-in's own
};
// The plug-in list; nothing in this library adds to it.
std::vector<std::unique_ptr<TIEIOPlugin>>& IOPlugins();
// Unregisters each plug-in's format, frees its own lock and its library, and empties the list.
void FreeIOPlugins();

// Appends "YYYY-MM-DD HH:MM:SS : message" and LF to IOLogFile; nothing while it is empty.
void IOLog(const std::string& message);

// ---------------------------------------------------------------------------------------------
// Unit start-up and shutdown (run by StaticInitialize/StaticFinalize only)

// Sets the unit state to its start-up values and builds the format registry.
void InitIOUnit();
// Frees the CMYK profiles, the plug-ins and the format registry.
void DoneIOUnit();
// Clears TempFolderOverride, TWainLogFile and IOLogFile; run at process exit after the hooks.
void IOUnitFinalization();
