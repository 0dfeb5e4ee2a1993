// Loading and saving by file name: the choice of reader or writer by extension, the failure
// contract (Aborting and one finish on every path) and the safe save through a temporary file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "iesrc/io/roradirio.h"
#include "platform/rtl/BufferedStreams.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/Streams.h"

namespace {

// Member functions; a loader's result (the page or frame count of TIFF and GIF) is dropped.
using TFileMember = std::function<void(TRoradIrIO&, const std::string& fileName)>;

// The component's own file loader and saver of each built-in format; a format whose member has
// not landed has none, and a load or save of it only aborts.
struct TBuiltInMembers {
  TIEFormatId Id;
  TFileMember Loader;
  TFileMember Saver;
};
// Metafiles load at their own size, with an alpha channel.
const TFileMember kMetafileLoader = [](TRoradIrIO& io, const std::string& fileName) {
  io.LoadFromFileMetafile(fileName, -1, -1, true);
};
const TBuiltInMembers kMembers[] = {
    {fiTIFF, &TRoradIrIO::LoadFromFileTIFF, &TRoradIrIO::SaveToFileTIFF}, {fiGIF, &TRoradIrIO::LoadFromFileGIF, &TRoradIrIO::SaveToFileGIF}, {fiJPEG, &TRoradIrIO::LoadFromFileJpeg, &TRoradIrIO::SaveToFileJpeg},
    {fiPCX, &TRoradIrIO::LoadFromFilePCX, &TRoradIrIO::SaveToFilePCX}, {fiBMP, &TRoradIrIO::LoadFromFileBMP, &TRoradIrIO::SaveToFileBMP},   {fiICO, &TRoradIrIO::LoadFromFileICO, &TRoradIrIO::SaveToFileICO},
    {fiCUR, &TRoradIrIO::LoadFromFileCUR, nullptr},
    {fiPNG, &TRoradIrIO::LoadFromFilePNG, &TRoradIrIO::SaveToFilePNG},   {fiWMF, kMetafileLoader, nullptr},
    {fiEMF, kMetafileLoader, nullptr},
    {fiTGA, &TRoradIrIO::LoadFromFileTGA, &TRoradIrIO::SaveToFileTGA},   {fiPXM, &TRoradIrIO::LoadFromFilePXM, &TRoradIrIO::SaveToFilePXM},
    {fiJP2, &TRoradIrIO::LoadFromFileJP2, &TRoradIrIO::SaveToFileJP2},  {fiJ2K, &TRoradIrIO::LoadFromFileJ2K, &TRoradIrIO::SaveToFileJ2K},   {fiWBMP, &TRoradIrIO::LoadFromFileWBMP, &TRoradIrIO::SaveToFileWBMP},
    {fiPS, nullptr, &TRoradIrIO::SaveToFilePS},   {fiPDF, nullptr, &TRoradIrIO::SaveToFilePDF},   {fiDCX, &TRoradIrIO::LoadFromFileDCX, &TRoradIrIO::SaveToFileDCX},
    {fiRAW, &TRoradIrIO::LoadFromFileRAW, nullptr},  {fiPSD, &TRoradIrIO::LoadFromFilePSD, &TRoradIrIO::SaveToFilePSD},   {fiDICOM, &TRoradIrIO::LoadFromFileDICOM, nullptr},
    {fiHDP, &TRoradIrIO::LoadFromFileHDP, &TRoradIrIO::SaveToFileHDP},
    {fiLYR, [](TRoradIrIO& io, const std::string& fileName) { io.LoadFromFileObjectsLayers(fileName, fiLYR); }, nullptr},
    {fiIEV, [](TRoradIrIO& io, const std::string& fileName) { io.LoadFromFileObjectsLayers(fileName, fiIEV); }, nullptr},
    {fiALL, [](TRoradIrIO& io, const std::string& fileName) { io.LoadFromFileObjectsLayers(fileName, fiALL); }, nullptr},
};

const TBuiltInMembers* MembersOf(TIEFormatId id) {
  for (const TBuiltInMembers& row : kMembers) {
    if (row.Id == id) return &row;
  }
  return nullptr;
}

// The extensions that choose a saver before the registry is asked (".win" has no registry
// entry, yet saves as Targa).
struct TSaveExtension {
  const char* Ext;
  TIEFormatId Id;
};
const TSaveExtension kSaveExtensions[] = {
    {".jpg", fiJPEG},  {".jpeg", fiJPEG}, {".jpe", fiJPEG}, {".jif", fiJPEG}, {".jp2", fiJP2},
    {".j2k", fiJ2K},   {".jpc", fiJ2K},   {".j2c", fiJ2K},  {".pcx", fiPCX},  {".dcx", fiDCX},
    {".gif", fiGIF},   {".tif", fiTIFF},  {".tiff", fiTIFF}, {".fax", fiTIFF}, {".g3f", fiTIFF},
    {".g3n", fiTIFF},  {".png", fiPNG},   {".bmp", fiBMP},  {".dib", fiBMP},  {".rle", fiBMP},
    {".tga", fiTGA},   {".targa", fiTGA}, {".vda", fiTGA},  {".icb", fiTGA},  {".vst", fiTGA},
    {".win", fiTGA},   {".pxm", fiPXM},   {".pbm", fiPXM},  {".pgm", fiPXM},  {".ppm", fiPXM},
    {".ico", fiICO},   {".wbmp", fiWBMP}, {".ps", fiPS},    {".eps", fiPS},   {".pdf", fiPDF},
    {".psd", fiPSD},   {".hdp", fiHDP},   {".wdp", fiHDP},
};

TIEFormatId SaveExtensionFormat(const std::string& ext) {
  for (const TSaveExtension& row : kSaveExtensions) {
    if (ext == row.Ext) return row.Id;
  }
  return fiUnknown;
}

// Built-in ids that LoadFromFile hands to a member of their own; the others take the road of
// registered formats (and, having no reader there, abort).
bool LoadsThroughMember(TIEFormatId id) {
  return id != fiPS && id != fiPDF && id != fiBMPRAW && id != fiAVI;
}

// A file stream that remembers why the first write fell short.
class TErrorKeepingStream : public THandleStream {
 public:
  using THandleStream::THandleStream;
  int64_t Write(const void* buffer, int64_t count) override {
    errno = 0;
    const int64_t done = THandleStream::Write(buffer, count);
    if (done != count && error_ == 0) error_ = errno != 0 ? errno : ENOSPC;
    return done;
  }
  int Error() const { return error_ != 0 ? error_ : EIO; }

 private:
  int error_ = 0;
};

}  // namespace

void TRoradIrIO::LoadFromFile(const std::string& fileName) {
  if (RunsQueued()) return TIEIOThread::CreateForFileProc(*this, &TRoradIrIO::LoadFromFile, fileName);
  if (!target_ || fileName.empty()) return Refuse();
  if (GetUrlKind(fileName) != 0) return LoadFromURL(fileName);
  const std::string ext = ExtractFileExtLowerWide(fileName, true);
  if (ext == ".avi") {
    OpenAVIFile(fileName);
    LoadFrameFromAVI(params_->ImageIndex());
    CloseAVIFile();
    params_->FileName = fileName;
    params_->FileType = fiAVI;
    return;
  }
  const TIEFileFormatInfo* info = FindFormatInfoByExtension(ext);
  if (!info) {
    Refuse();
    lastError_ = ext.empty() || ext == "." ? "no reader for a file name without an extension"
                                           : "no reader for files ending in \"" + ext + "\"";
    return;
  }
  if (info->Internal && LoadsThroughMember(info->FormatId)) {
    const TBuiltInMembers* members = MembersOf(info->FormatId);
    if (!members || !members->Loader) return Refuse();
    members->Loader(*this, fileName);
    return;
  }
  LoadRegistered(fileName, *info);
}

void TRoradIrIO::LoadRegistered(const std::string& fileName, const TIEFileFormatInfo& info) {
  params_->FileName.clear();
  params_->FileType = fiUnknown;
  params_->ClearMetadata();
  if (!info.ReadProc) return Refuse();
  // Copies: the reader may change the registry.
  const TIEReadImageStream read = info.ReadProc;
  const TIEFormatId id = info.FormatId;
  Finished([&] {
    aborting_ = true;
    if (!CheckTargetBitmap()) return;
    TIEWideFileStream stream(fileName, 0x20);
    aborting_ = false;
    TIEProgressRec progress = MakeProgressRec();
    params_->FileName = fileName;
    params_->FileType = id;
    try {
      read(&stream, target_, *params_, progress, false);
    } catch (...) {
      aborting_ = true;
    }
    if (!aborting_) {
      if (AutoAdjustDPI) AdjustDPI();
      ApplyDPIToView(params_->DpiX(), params_->DpiY());
    }
    UpdateAttached();
  });
}

void TRoradIrIO::SaveToFile(const std::string& fileName) {
  if (RunsQueued()) return TIEIOThread::CreateForFileProc(*this, &TRoradIrIO::SaveToFile, fileName);
  if (fileName.empty()) return Refuse();
  const std::string ext = ExtractFileExtLowerWide(fileName, true);
  TIEFormatId id = SaveExtensionFormat(ext);
  if (id == fiUnknown) {
    const TIEFileFormatInfo* info = FindFormatInfoByExtension(ext);
    if (!info || !info->WriteProc) return Refuse();
    if (!info->Internal) return SaveRegistered(fileName, *info);
    id = info->FormatId;
  }
  // Vector objects and layers are written by the views, not here.
  const TBuiltInMembers* members = MembersOf(id);
  if (!members || !members->Saver) return Refuse();
  members->Saver(*this, fileName);
}

void TRoradIrIO::SaveRegistered(const std::string& fileName, const TIEFileFormatInfo& info) {
  const TIEWriteImageStream write = info.WriteProc;
  const TIEFormatId id = info.FormatId;
  Finished([&] {
    aborting_ = true;
    if (!CheckTargetBitmap()) return;
    const TIEPixelFormat format = target_->PixelFormat();
    if (format != ie24RGB && format != ie1g) target_->SetPixelFormat(ie24RGB);
    WriteFileSafely(fileName, [&](TStream* stream) {
      aborting_ = false;
      TIEProgressRec progress = MakeProgressRec();
      params_->FileName = fileName;
      params_->FileType = id;
      write(stream, target_, *params_, progress);
    });
    params_->FileName = fileName;
    params_->FileType = id;
  });
}

void TRoradIrIO::WriteFileSafely(const std::string& fileName,
                                 const std::function<void(TStream*)>& write) {
  // The one safe-save path of the program: links, owner, group and mode are kept.
  TSafeFileWriter file(fileName);
  TErrorKeepingStream handle(file.Handle());
  // Writers go a row at a time; the file gets large writes.
  TBufferedWriteStream stream(&handle);
  write(&stream);
  if (!stream.Flush()) {
    aborting_ = true;
    lastError_ = "Cannot write file \"" + file.FileName() + "\". " + std::strerror(handle.Error());
    return;
  }
  if (aborting_) return;
  file.Commit();
}
