// The combined block ("ALL"): the layers file, then the object block it points at; and the
// unit's hooks into the library's start-up, stream probes and off-screen views.
#include <algorithm>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/ielayer.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/views/ievect.h"
#include "platform/rtl/Exceptions.h"

// Writes and reads a combined block: a 4-byte offset at stream position 0, then the layers data,
// then the object data starting at that offset. Saving writes a zero placeholder, then the layers,
// records where the objects begin, writes them, then seeks back to fill in the offset. Probing and
// loading read the offset, require it to lie between 4 and the stream size minus 8, read the
// layers and jump to the offset for the objects. The hooks install the probes in the stream probe
// table and send link loads and saves to either the combined path or the objects-only path.
void TRoradIrVect::SaveAllToStream(TStream* stream, int32_t codec) {
  if (stream->Position() != 0) throw EStreamError("The combined block is written at position 0");
  int32_t offset = 0;
  stream->WriteBuffer(&offset, 4);
  if (!SaveLayersToStream(stream, codec)) throw EWriteError("The layers could not be written");
  offset = static_cast<int32_t>(stream->Position());
  SaveObjectsToStream(stream);
  const int64_t end = stream->Position();
  // Seeks back to fill in the placeholder, then returns to the end so that later writes follow the
  // block.
  stream->SetPosition(0);
  stream->WriteBuffer(&offset, 4);
  stream->SetPosition(end);
}

bool TRoradIrVect::IsAllStream(TStream* stream) {
  const int64_t at = stream->Position();
  int32_t offset = 0;
  bool ok = false;
  if (stream->Read(&offset, 4) == 4 && offset >= 4 && offset <= stream->Size() - 8) {
    ok = ::IsLayersStream(stream);
    if (ok) {
      stream->SetPosition(offset);
      ok = IsIEVStream(stream);
    }
  }
  // The probe always puts the stream back where it found it, whatever the outcome.
  stream->SetPosition(at);
  return ok;
}

bool TRoradIrVect::LoadAllFromStream(TStream* stream) {
  int32_t offset = 0;
  if (stream->Read(&offset, 4) != 4 || offset < 4 || offset > stream->Size() - 8) return false;
  if (!LoadLayersFromStream(stream)) return false;
  stream->SetPosition(offset);
  return LoadObjectsFromStream(stream);
}

bool TRoradIrVect::LoadFromFileAll(const std::string& fileName) {
  if (fileName.empty()) return false;
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  return LoadAllFromStream(&file);
}

void InstallRoradIrVectHooks() {
  for (TIEStreamProbe& row : StreamProbeTable()) {
    // A row with no name compares as empty and matches neither probe.
    const std::string name = row.Name ? row.Name : "";
    if (name == "IsIEVStream") row.Probe = TRoradIrVect::IsIEVStream;
    if (name == "IsAllStream") row.Probe = TRoradIrVect::IsAllStream;
  }
}

bool TRoradIrVect::LoadObjectsFileLink(const std::string& fileName, bool combined) {
  if (combined) return LoadFromFileAll(fileName);
  if (!LoadFromFileIEV(fileName)) return false;
  // The image becomes a white page under the objects, fully transparent.
  const TRect extent = GetObjectsExtent();
  TIEBitmap* image = GetImageBitmap();
  // The page is at least 1 by 1, even when the objects' extent is empty.
  image->Allocate(std::max<int32_t>(extent.Right, 1), std::max<int32_t>(extent.Bottom, 1), ie24RGB);
  image->Fill(0xFFFFFF);
  image->GetAlphaChannel()->Fill(0);
  Update();
  return true;
}

bool TRoradIrVect::LoadObjectsLink(TStream* stream, bool combined) {
  return combined ? LoadAllFromStream(stream) : LoadObjectsFromStream(stream);
}

bool TRoradIrVect::SaveObjectsLink(TStream* stream, bool combined) {
  if (combined) {
    // Unlike SaveAllToStream, a misplaced stream is reported by returning false instead of by an
    // exception.
    if (stream->Position() != 0) return false;
    SaveAllToStream(stream, -1);
  } else {
    SaveObjectsToStream(stream);
  }
  return true;
}
