#pragma once
// The image I/O unit: the format registry and stream probing, the per-image parameter set and
// the I/O component that reads and writes pictures through the codecs.
// The code lives in roradirio_<topic>.cpp files behind this one header.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QtCore/QEvent>

#include "iesrc/core/hyieutils.h"
#include "iesrc/core/hyieutils_icc.h"
#include "iesrc/core/hyieutils_markers.h"
#include "iesrc/core/hyieutils_tags.h"
#include "iesrc/codecs/bmpfilt.h"
#include "iesrc/codecs/roradirio_colors.h"
#include "iesrc/codecs/roradirio_params.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/graphics/Picture.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"

class QObject;
class TIEBitmap;
class TIOParamsVals;
class TRoradIrIO;
class TIEIOThread;

// ---------------------------------------------------------------------------------------------
// Format ids and registry entries (roradirio_registry.cpp)

// The format ids are declared with the parameter set (roradirio_params.h).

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

// Whether the id reads (writes) a picture from (to) a stream: a built-in raster member or a
// registered format's procedure; never the layer and object files.
bool HasRasterStreamReader(TIEFormatId id);
bool HasRasterStreamWriter(TIEFormatId id);
// What the picture of format `id` at the stream's position claims, read only up to its reader's
// size check (nothing is allocated): its pixels and the fewest bytes its format holds them in.
// False when the reader made no claim (the data is not of the format).
bool RasterStreamClaim(TStream* stream, TIEFormatId id, int64_t& pixels, int64_t& minimumBytes);
// The format of the data at the stream's position, fiUnknown when nothing matches; the position
// is the same afterwards, whatever a probe does or raises.
TIEFormatId FindStreamFormat(TStream* stream);
// "RIFF" at the position and "AVI " eight bytes on; the position is kept.
bool IsAVIStream(TStream* stream);
// The content's format reconciled with the name's extension; 0 for an empty name, a missing or
// unreadable file.
TIEFormatId FindFileFormat(const std::string& fileName, bool verifyExtension);

// ---------------------------------------------------------------------------------------------
// The I/O component (roradirio_core.cpp, roradirio_files.cpp)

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
class TMetafile;
class TIEDirectShow;

// New width and height and the common resolution that make the pixels of a picture square: the
// shorter side is rescaled by the ratio of the resolutions, exactly, and kept at least 1. False,
// with nothing changed, when the resolutions are equal or one of the four values is not positive.
bool AdjustDPISize(int32_t& width, int32_t& height, int32_t& dpiX, int32_t& dpiY);

// The component through which pictures are read and written. It fills a target bitmap (its own,
// a caller's, a view's or a wrapped class-library bitmap) and its parameter set. Every load and
// save ends with DoFinishWork (progress 100, then OnFinishWork) exactly once, and leaves
// Aborting() true when it failed.
class TRoradIrIO : public TComponent, public TIEParamsOwner {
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
  TIEViewLink* AttachedRoradIr() const override { return view_; }
  void SetAttachedRoradIr(TIEViewLink* view);
  TImage* AttachedTImage() const { return image_; }
  void SetAttachedTImage(TImage* image);
  TBitmap* AttachedTBitmap() const { return attachedTBitmap_; }
  // The attached view's bitmap changed, or the view is going away.
  void ViewBitmapChanged(TObject* sender, bool destroying);
  // False without a target; otherwise true for an empty set or a target of one of its formats.
  bool CheckTargetBitmap(std::initializer_list<TIEPixelFormat> formats = {});
  // The class-library bitmap behind the target.
  TBitmap* GetTBitmap() override;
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

  // Read and set atomically: workers and WaitThreads(true) meet here.
  bool Aborting() const { return static_cast<bool>(aborting_); }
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
  // DICOM: read only; the file's resolution is left as it is.
  void LoadFromFileDICOM(const std::string& fileName);
  void LoadFromStreamDICOM(TStream* stream);
  // JPEG 2000: JP2 files and code streams; saves convert to ie24RGB unless ie24RGB or ie1g.
  void LoadFromFileJP2(const std::string& fileName);
  void LoadFromStreamJP2(TStream* stream);
  void SaveToFileJP2(const std::string& fileName);
  void SaveToStreamJP2(TStream* stream);
  void LoadFromFileJ2K(const std::string& fileName);
  void LoadFromStreamJ2K(TStream* stream);
  void SaveToFileJ2K(const std::string& fileName);
  void SaveToStreamJ2K(TStream* stream);
  // HD Photo: saves write the bitmap's own pixel format (ie8p, ie32f, ieCIELab and ie32RGB raise).
  void LoadFromFileHDP(const std::string& fileName);
  void LoadFromStreamHDP(TStream* stream);
  void SaveToFileHDP(const std::string& fileName);
  void SaveToStreamHDP(TStream* stream);
  // Photoshop documents
  void LoadFromFilePSD(const std::string& fileName);
  void LoadFromStreamPSD(TStream* stream);
  void SaveToFilePSD(const std::string& fileName);
  void SaveToStreamPSD(TStream* stream);
  void LoadFromFilePNG(const std::string& fileName);
  void LoadFromStreamPNG(TStream* stream);
  void SaveToFilePNG(const std::string& fileName);
  void SaveToStreamPNG(TStream* stream);
  // JPEG: the file loader reads through an 8 KB buffer; the stream loader skips a "JFIF" stream
  // header when there is one and then leaves the stream after the data. Saves update the
  // Photoshop resolution and the IPTC block in the kept markers first.
  // TIFF: page TIFF_ImageIndex (TIFF_SubIndex, TIFF_GetTile) read through an 8 KB buffer; the
  // stream loader expects the "TIFF" header exactly when StreamHeaders is set. Both give the
  // file's page count, 0 on failure. Saves write one page as a new TIFF, with no conversion;
  // the stream saver writes the "TIFF" header under StreamHeaders.
  int32_t LoadFromFileTIFF(const std::string& fileName);
  int32_t LoadFromStreamTIFF(TStream* stream);
  void SaveToFileTIFF(const std::string& fileName);
  void SaveToStreamTIFF(TStream* stream);
  void LoadFromFileJpeg(const std::string& fileName);
  void LoadFromStreamJpeg(TStream* stream);
  void SaveToFileJpeg(const std::string& fileName);
  void SaveToStreamJpeg(TStream* stream);
  // PostScript and PDF (write only): one complete document per call, ie1g or ie24RGB; the file
  // savers set FileName and FileType after the finish.
  void SaveToFilePS(const std::string& fileName);
  void SaveToStreamPS(TStream* stream);
  void SaveToFilePDF(const std::string& fileName);
  void SaveToStreamPDF(TStream* stream);
  // GIF: the loaders compose frames 0 to GIF_ImageIndex of an animation on a picture of the
  // logical screen (a single frame as it is), return the file's frame count and give the view
  // no resolution; the component's background becomes the transparent colour, else the file's.
  int32_t LoadFromFileGIF(const std::string& fileName);
  int32_t LoadFromStreamGIF(TStream* stream);
  void SaveToFileGIF(const std::string& fileName);
  void SaveToStreamGIF(TStream* stream);
  // PCX: with StreamHeaders the stream loader takes a "PCX2" header (and then leaves the stream
  // after the data) or a plain "PCX" one, and refuses any other; the stream saver writes "PCX2"
  // when the save went through. Savers convert to ie24RGB unless ie24RGB or ie1g.
  void LoadFromFilePCX(const std::string& fileName);
  void LoadFromStreamPCX(TStream* stream);
  void SaveToFilePCX(const std::string& fileName);
  void SaveToStreamPCX(TStream* stream);
  // DCX: loads read page DCX_ImageIndex; saves insert the picture as that page into the DCX the
  // stream (or file) holds, which is rewritten only when the new DCX was built whole.
  void LoadFromFileDCX(const std::string& fileName);
  void LoadFromStreamDCX(TStream* stream);
  void SaveToFileDCX(const std::string& fileName);
  void SaveToStreamDCX(TStream* stream);

  // ICO and CUR: the reader's mask becomes the alpha channel; stream loads leave an attached
  // view's resolution alone. Icons are written at ICO_Sizes and ICO_BitCount.
  void LoadFromFileICO(const std::string& fileName);
  void LoadFromStreamICO(TStream* stream);
  void SaveToFileICO(const std::string& fileName);
  void SaveToStreamICO(TStream* stream);
  void LoadFromFileCUR(const std::string& fileName);
  void LoadFromStreamCUR(TStream* stream);
  // Raw pixels into the target as sized beforehand, by the BMPRAW_ fields; no resolution work.
  void LoadFromFileBMPRAW(const std::string& fileName);
  void LoadFromStreamBMPRAW(TStream* stream);
  // Camera RAW: read only; when another format is registered for the extension "RAW", that
  // format reads the data instead.
  void LoadFromFileRAW(const std::string& fileName);
  void LoadFromStreamRAW(TStream* stream);
  // PXM: no resolution for an attached view; the file saver keeps ieRGB48 (16-bit "P6").
  void LoadFromFilePXM(const std::string& fileName);
  void LoadFromStreamPXM(TStream* stream);
  void SaveToFilePXM(const std::string& fileName);
  void SaveToStreamPXM(TStream* stream);
  // WBMP: the default resolution stays (no AdjustDPI, no resolution for an attached view).
  void LoadFromFileWBMP(const std::string& fileName);
  void LoadFromStreamWBMP(TStream* stream);
  void SaveToFileWBMP(const std::string& fileName);
  void SaveToStreamWBMP(TStream* stream);
  // Metafiles (roradirio_metafile.cpp), drawn on the background at a size from the signs of
  // width and height (negative: from the other side and the metafile's proportions; both: its
  // own size), the longer side at most MetafileMaxSize; with `withAlpha` the undrawn pixels get
  // alpha 0. ImportMetafile sizes `metafile` so and does not finish; an unreadable metafile
  // aborts the file load.
  void LoadFromFileMetafile(const std::string& fileName, int32_t width, int32_t height, bool withAlpha);
  void ImportMetafile(TMetafile* metafile, int32_t width, int32_t height, bool withAlpha);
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
  // Layer and object files (roradirio_layers.cpp). Id 26, the layers file, loads into an attached
  // image view; without one a view of its own (OffscreenViewFactory) loads and flattens it into
  // the target, and without that the load aborts. The stream variant needs an attached view. Ids
  // 25 and 27 go to LoadFromFileObjects.
  void LoadFromFileObjectsLayers(const std::string& fileName, TIEFormatId formatId);
  // Object files (25) and combined files (27): into the attached view, or an off-screen one.
  void LoadFromFileObjects(const std::string& fileName, TIEFormatId formatId);
  void LoadFromStreamObjectsLayers(TStream* stream, TIEFormatId formatId);
  // Finish a pending multi-page document (its trailer, or its closing objects) and free it;
  // nothing in this library opens one.
  void ClosePSFile();
  void ClosePDFFile();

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

  // Loading from internet addresses (roradirio_url.cpp): the whole resource is downloaded into
  // memory (DownloadURL with the proxy settings, the abort flag and the progress method) and
  // loaded as a stream of the format found by probing. A failed download sets Aborting, sends
  // one finish and leaves the target untouched.
  virtual void LoadFromURL(const std::string& url);

  // Worker threads (roradirio_threads.cpp). With AsyncMode on and a target the component does
  // not own, every load and save is queued on a worker of its own and returns at once (counting
  // members return -1); notices then reach an attached view as posted events. A component's
  // workers run one at a time, in call order.
  bool AsyncMode() const { return asyncMode_; }
  void SetAsyncMode(bool value) { asyncMode_ = value; }
  // True when the caller is one of this component's workers.
  bool IsInsideAsyncThreads() const;
  // True from the queuing of a worker to the end of its work; an attached view keeps showing
  // its last frame until the update notice.
  bool Busy() const;
  // Workers start as soon as they are queued; this only wakes waiting ones.
  void ResumeThreads();
  // Returns once no worker is left; with `abort`, Aborting is set while waiting so that running
  // and queued work stops.
  void WaitThreads(bool abort);
  // Notices are posted events, which need no window handle: nothing to make.
  void AllocateViewHandle() {}
  // Acquisition and print-preview companions (roradirio_acquire.cpp). The scanner and print
  // parameters live as long as the component; the WIA access and the DirectShow object are
  // made on first use. Nothing here drives a device or prints.
  TIETWainParams* TWainParams() const { return twainParams_.get(); }
  TIOPrintPreviewParams* PrintPreviewParams() const { return printPreviewParams_.get(); }
  // Its progress method is WIAProgress.
  virtual TIEWia* GetWIA();
  // OnProgress with (this, per); true while Aborting is false.
  bool WIAProgress(int32_t per);
  // With an attached view, bound to it with the messages 8025 (new frame) and 8026 (event).
  virtual TIEDirectShow* GetDirectShow();
  // Rebinds the DirectShow object when the attached view is not the one it is bound to.
  void SetDirectShowNotifyWindow();
  // The DirectShow object of a capture run, when there is one.
  TIEDirectShow* CaptureDirectShow() const { return captureDirectShow_.get(); }
  void SetCaptureDirectShow(std::unique_ptr<TIEDirectShow> directShow);
  // Disconnects and frees CaptureDirectShow.
  void FreeCaptureDirectShow();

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
  friend class TIEIOThread;
  // The asynchronous head of every load and save: true when the call goes to a worker (the
  // target is not the component's own, AsyncMode is on and the caller is not a worker).
  bool RunsQueued() const;
  // Queues a per-format member (LoadMember or SaveMember) on a worker; gives -1.
  int32_t QueueMember(TIEFormatId id, TStream* stream, const std::string& fileName, bool save);
  // Queues a load of a copy of the buffer, which the caller may free on return.
  void QueueBufferLoad(const void* buffer, int64_t size, TIEFormatId formatId);
  // Lists a worker under the lock and starts it; it waits for the workers queued before it.
  void QueueWorker(std::unique_ptr<TIEIOThread> worker);
  // Joins the threads of finished workers.
  void ReapWorkers();
  // Runs `call` later on the thread that created the component (the GUI thread); dropped when
  // the component is destroyed first.
  void RunOnGuiThread(std::function<void()> call);
  // Runs a load or save body and then DoFinishWork once; an exception sets Aborting, passes
  // through the finish and reaches the caller.
  void Finished(const std::function<void()>& body);
  // Aborting and the finish, for calls that cannot do anything.
  void Refuse();
  void DetachView();
  void TakeOwnedTarget(std::unique_ptr<TIEBitmap> bitmap);
  void LoadRegistered(const std::string& fileName, const TIEFileFormatInfo& info);
  // The family rule (roradirio_members.cpp), driven by the format's row of differences.
  // Loads return the frame count for the formats that count theirs, else 0.
  int32_t LoadMember(TIEFormatId id, TStream* stream, const std::string& fileName);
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
  TIEAbortByte aborting_;  // a stopping thread sets it while a worker runs
  std::string lastError_;
  std::unique_ptr<TIEAVIReader, TIEAVIReaderDeleter> avi_;
  // Pending multi-page documents and the streams they go to.
  std::unique_ptr<TIEPSFile> psFile_;
  std::unique_ptr<TStream> psStream_;
  std::unique_ptr<TIEPDFFile> pdfFile_;
  std::unique_ptr<TStream> pdfStream_;
  // Workers: listed while queued or running, then kept until their threads are joined.
  bool asyncMode_ = false;
  mutable std::mutex threadsLock_;
  std::condition_variable threadsChanged_;
  std::vector<std::unique_ptr<TIEIOThread>> threads_;
  std::vector<std::unique_ptr<TIEIOThread>> finishedThreads_;
  uint64_t nextTicket_ = 0;
  uint64_t servingTicket_ = 0;
  std::unique_ptr<QObject> guiContext_;
  std::unique_ptr<TIETWainParams> twainParams_;
  std::unique_ptr<TIOPrintPreviewParams> printPreviewParams_;
  std::unique_ptr<TIEWia> wia_;
  std::unique_ptr<TIEDirectShow> directShow_;
  std::unique_ptr<TIEDirectShow> captureDirectShow_;
};

// The print-preview settings: margins in inches, where and how big the picture goes on the page
// (-1: not set) and its gamma. Nothing prints here; the set is only kept.
class TIOPrintPreviewParams : public TObject {
 public:
  double MarginLeft = 1.0, MarginTop = 1.0, MarginRight = 1.0, MarginBottom = 1.0;
  int32_t Position = 4;
  int32_t Size = 1;
  double PrintWidth = -1.0, PrintHeight = -1.0;
  double Gamma = 1.0;
};

// A worker of the I/O component: runs one member with its arguments on a thread of its own.
// The kind gives the member's shape (3 and 7 are dispatched but have no constructor).
class TIEIOThread {
 public:
  using TFileProc = std::function<void(TRoradIrIO&, const std::string&)>;
  using TStreamProc = std::function<void(TRoradIrIO&, TStream*)>;
  using TFileFunc = std::function<int32_t(TRoradIrIO&, const std::string&)>;
  using TThreadProc = std::function<void(TIEIOThread*)>;
  using TStreamFunc = std::function<int32_t(TRoradIrIO&, TStream*)>;
  using TFileIntProc = std::function<void(TRoradIrIO&, const std::string&, int32_t)>;
  using TStreamIntProc = std::function<void(TRoradIrIO&, TStream*, int32_t)>;
  using TIntIntProc = std::function<void(TRoradIrIO&, int32_t, int32_t)>;
  using TIntProc = std::function<void(TRoradIrIO&, int32_t)>;
  using TMetafileProc =
      std::function<void(TRoradIrIO&, const std::string&, int32_t, int32_t, uint8_t)>;

  // Each queues a worker of its kind on `owner` (kinds 0, 1, 2, 4, 5, 6, 8, 9, 10).
  static void CreateForFileProc(TRoradIrIO& owner, TFileProc method, const std::string& fileName);
  static void CreateForStreamProc(TRoradIrIO& owner, TStreamProc method, TStream* stream);
  static void CreateForFileFunc(TRoradIrIO& owner, TFileFunc method, const std::string& fileName);
  static void CreateForStreamFunc(TRoradIrIO& owner, TStreamFunc method, TStream* stream);
  static void CreateForFileIntProc(TRoradIrIO& owner, TFileIntProc method,
                                   const std::string& fileName, int32_t value);
  static void CreateForStreamIntProc(TRoradIrIO& owner, TStreamIntProc method, TStream* stream,
                                     int32_t value);
  static void CreateForIntProc(TRoradIrIO& owner, TIntProc method, int32_t value);
  static void CreateForMetafileProc(TRoradIrIO& owner, TMetafileProc method,
                                    const std::string& fileName, int32_t width, int32_t height,
                                    uint8_t flags);
  static void CreateForURLProc(TRoradIrIO& owner, TFileProc method, const std::string& url);

  int32_t Kind() const { return kind_; }
  // Calls the member by kind; an exception sets the owner's Aborting. Results are dropped.
  void Execute();

 private:
  friend class TRoradIrIO;
  TIEIOThread(TRoradIrIO& owner, int32_t kind) : owner_(owner), kind_(kind) {}

  TRoradIrIO& owner_;
  int32_t kind_;
  TFileProc fileProc_;
  TStreamProc streamProc_;
  TFileFunc fileFunc_;
  TThreadProc threadProc_;
  TStreamFunc streamFunc_;
  TFileIntProc fileIntProc_;
  TStreamIntProc streamIntProc_;
  TIntIntProc intIntProc_;
  TIntProc intProc_;
  TMetafileProc metafileProc_;
  std::string fileName_;
  TStream* stream_ = nullptr;
  int32_t int1_ = 0, int2_ = 0;
  uint8_t byte_ = 0;
  uint64_t ticket_ = 0;
  std::thread::id threadId_;
  std::thread thread_;
};

// A notice for an attached view, posted by TIEViewLink::PostNotice implementations: progress
// (8027, the percentage), update (8024) and finish (8028).
class TIENoticeEvent : public QEvent {
 public:
  TIENoticeEvent(int32_t code, int32_t value) : QEvent(NoticeType()), Code(code), Value(value) {}
  static QEvent::Type NoticeType();
  const int32_t Code;
  const int32_t Value;
};
constexpr int32_t IENoticeUpdate = 8024;
constexpr int32_t IENoticeProgress = 8027;
constexpr int32_t IENoticeFinish = 8028;

// ---------------------------------------------------------------------------------------------
// Downloads (roradirio_url.cpp); libcurl stands for the system's internet library.

// An address taken apart: the service (1 http, 2 https, 3 ftp), host, port, path (from its "/"),
// and the user name and password before "@".
struct TIEURLParts {
  int32_t Service = 0;
  std::string Host;
  int32_t Port = 0;
  std::string Path;
  bool HasCredentials = false;
  std::string User, Password;
};
// False for an unknown scheme, no "/" after the host part, credentials without ":" or a port
// outside 1..65535; a port text that is not a number gives 80.
bool ParseDownloadURL(const std::string& url, TIEURLParts& parts);
// The address curl is given: scheme, host, port and the path with bytes below 0x21 and from
// 0x7F percent-encoded (an FTP path loses its leading "/" first); no credentials.
std::string RebuildDownloadURL(const TIEURLParts& parts);

// Unit-wide limits: time to connect and the longest pause without a byte (seconds), the largest
// resource (bytes), and the CA file that checks servers' certificates (empty: the system store).
extern int32_t DownloadConnectTimeout;
extern int32_t DownloadStallTimeout;
extern int64_t MaxDownloadSize;
extern std::string DownloadCAFile;

// Starts and ends the internet library (from InitIOUnit and DoneIOUnit); a failed start makes
// every DownloadURL give false.
void LoadWinInet();
void UnloadWinInet();
// Reads the resource into `destination`; true only when every byte arrived: an HTTP status of
// 400 or more, a transport error, a short body, a resource over MaxDownloadSize, a stall or a
// set `abort` give false. `contentType` is the text after the "/" of the HTTP content type, or
// an FTP file's extension (at most ten characters). Progress (with a known length only) goes to
// `progress`. With a proxy address its credentials go to the proxy, the address's own to the
// server.
bool DownloadURL(const std::string& url, TStream& destination, const std::string& proxyAddress,
                 std::string& contentType, bool& abort, TObject* sender,
                 const TIEProgressEvent& progress, const std::string& proxyUser,
                 const std::string& proxyPassword);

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
// Unit state, plug-ins and the log (roradirio_unit.cpp)

// The class library's file test in FileExistsWide (the same test here).
extern bool UseFileExists;
extern std::string TWainLogFile;
// The I/O log; empty: no log.
extern std::string IOLogFile;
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
// The writer of IOLog for any log file: one line appended, the file opened for it; a file that
// cannot be written drops the line.
void AppendLogLine(const std::string& fileName, const std::string& message);

// Frames 0 to GIF_ImageIndex of the GIF at the stream's position composed into the target (one
// frame as it is), in the pixel format of the last frame read; returns the frame count
// (roradirio_gif.cpp).
int32_t ReadComposedGIF(TStream* stream, TIEBitmap* target, TIOParamsVals& params, TIEProgressRec& progress);

// ---------------------------------------------------------------------------------------------
// Unit start-up and shutdown (run by StaticInitialize/StaticFinalize only)

// Sets the unit state to its start-up values and builds the format registry.
void InitIOUnit();
// Frees the CMYK profiles, the plug-ins and the format registry.
void DoneIOUnit();
// Clears TempFolderOverride, TWainLogFile and IOLogFile; run at process exit after the hooks.
void IOUnitFinalization();
