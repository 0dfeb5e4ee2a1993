// DCX: the magic, the table of page offsets and the pages, each a PCX picture; reading one page
// and inserting one into a copy that replaces the stream's content only when it was built whole.
#include <algorithm>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/codecs/pcxfilter.h"

namespace {

constexpr uint32_t kDCXMagic = 987654321;
constexpr int kMaxPages = 1024;

struct TDCXPage {
  int64_t Offset = 0;
  int64_t Size = 0;
};

// The pages of the DCX at the position (offsets are absolute); false when it is none. The
// position is restored.
bool ReadDCXTable(TStream* stream, std::vector<TDCXPage>& pages) {
  pages.clear();
  const int64_t start = stream->Position();
  const int64_t size = stream->Size();
  bool ok = false;
  bool aborting = false;
  TIEProgressRec quiet;
  quiet.AbortFlag = &aborting;
  {
    TIEBoundedReader in(stream, quiet, 4 + 4 * kMaxPages);
    if (in.BytesLeft() >= 4 && in.U32LE() == kDCXMagic) {
      ok = true;
      while (static_cast<int>(pages.size()) < kMaxPages && in.BytesLeft() >= 4) {
        const uint32_t offset = in.U32LE();
        if (offset == 0) break;
        if (offset >= size) {
          ok = false;
          break;
        }
        pages.push_back({offset, 0});
      }
    }
  }
  stream->SetPosition(start);
  if (!ok) return false;
  // A page lasts to the nearest larger offset of another page, or to the end of the stream.
  for (TDCXPage& page : pages) {
    int64_t end = size;
    for (const TDCXPage& other : pages) {
      if (other.Offset > page.Offset) end = std::min(end, other.Offset);
    }
    page.Size = end - page.Offset;
  }
  return true;
}

}  // namespace

bool IsDCXStream(TStream* stream) {
  std::vector<TDCXPage> pages;
  return ReadDCXTable(stream, pages);
}

void ReadDCXStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress) {
  std::vector<TDCXPage> pages;
  if (!ReadDCXTable(stream, pages)) return IEFail(progress, "dcx: no DCX page table");
  if (pages.empty()) return IEFail(progress, "dcx: the table holds no page");
  const int32_t index = std::clamp<int32_t>(params.DCX_ImageIndex, 0, static_cast<int32_t>(pages.size()) - 1);
  params.SetImageIndex(index);
  stream->SetPosition(pages[static_cast<size_t>(index)].Offset);
  ReadPCXStream(stream, bitmap, params, preview, progress, pages[static_cast<size_t>(index)].Size);
}

void WriteDCXStream(TStream* stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  std::vector<TDCXPage> pages;
  const int64_t size = stream->Size();
  stream->SetPosition(0);
  if (size > 0 && !ReadDCXTable(stream, pages)) return IEFail(progress, "dcx: the stream holds no DCX");
  if (static_cast<int>(pages.size()) + 1 >= kMaxPages) return IEFail(progress, "dcx: no room for another page");
  const size_t insertAt = static_cast<size_t>(std::clamp<int64_t>(params.DCX_ImageIndex, 0, static_cast<int64_t>(pages.size())));
  bool aborting = false;
  TIEProgressRec own = progress;
  own.AbortFlag = &aborting;
  TMemoryStream built;
  TIEStreamWriter out(&built, own);
  out.U32LE(kDCXMagic);
  const size_t tableEntries = pages.size() + 2;
  out.Zeros(static_cast<int64_t>(tableEntries * 4));
  std::vector<uint32_t> offsets;
  std::vector<uint8_t> copy;
  for (size_t p = 0; p <= pages.size() && !aborting; ++p) {
    if (p == insertAt) {
      offsets.push_back(static_cast<uint32_t>(built.Position()));
      WritePCXStream(&built, bitmap, params, own);
    }
    if (p == pages.size()) break;
    offsets.push_back(static_cast<uint32_t>(built.Position()));
    copy.resize(static_cast<size_t>(pages[p].Size));
    stream->SetPosition(pages[p].Offset);
    if (stream->Read(copy.data(), pages[p].Size) != pages[p].Size) {
      IEFail(own, "dcx: a page is cut short");
      break;
    }
    out.Write(copy.data(), pages[p].Size);
  }
  if (aborting || built.Size() > UINT32_MAX) return IESetAbort(progress);
  built.SetPosition(4);
  for (uint32_t offset : offsets) out.U32LE(offset);
  if (aborting) return IESetAbort(progress);
  // The caller's stream is touched only now that the whole new DCX stands.
  stream->SetSize(0);
  stream->SetPosition(0);
  TIEStreamWriter result(stream, progress);
  result.Write(built.Memory(), built.Size());
}
