// Frames of AVI videos through libavformat, libavcodec and libswscale: the first video stream,
// each frame decoded on from the key frame at or before it and delivered as ie24RGB.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include "iesrc/codecs/iecodec.h"
#include "iesrc/io/roradirio.h"
#include "platform/rtl/Numbers.h"

struct TIEAVIReader {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwsContext* scaler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;  // the frame being received
  AVFrame* held = nullptr;   // the latest frame at or before the one wanted
  int stream = -1;
  AVRational frameRate{0, 1};  // rate / scale
  int32_t length = 0;
  int32_t bitCount = 0;

  TIEAVIReader() = default;
  TIEAVIReader(const TIEAVIReader&) = delete;
  TIEAVIReader& operator=(const TIEAVIReader&) = delete;
  ~TIEAVIReader() {
    sws_freeContext(scaler);
    av_frame_free(&held);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

void TIEAVIReaderDeleter::operator()(TIEAVIReader* reader) const { delete reader; }

namespace {

// The pixel limit for the video library's own allocations (it sizes frames before we see one).
int64_t CodecMaxPixels() {
  return IEMaxPixelCount > 0 ? std::min<int64_t>(IEMaxPixelCount, INT_MAX) : INT_MAX;
}

// The fewest bytes the largest frame of a stream of this codec and size can have. Codecs that only
// deflate their pictures cannot pack more than deflate's 1032 bytes into one; raw frames hold
// every pixel; any other codec is given one byte per 65536 pixels, far below what a key frame of
// a real coder takes, yet enough to keep a file of a few hundred bytes from opening a decoder
// that sizes its buffers from the header alone.
int64_t MinimumFrameBytes(const AVCodecParameters* p) {
  int64_t pixels = 0;
  if (!CheckedMul<int64_t>(std::max(0, p->width), std::max(0, p->height), &pixels)) return INT64_MAX;
  const int64_t bits = p->bits_per_coded_sample > 0 ? p->bits_per_coded_sample : 24;
  int64_t bytes = 0;
  switch (p->codec_id) {
    case AV_CODEC_ID_RAWVIDEO:
      if (!CheckedMul(pixels, bits, &bytes)) return INT64_MAX;
      return bytes / 8;
    case AV_CODEC_ID_ZMBV:
    case AV_CODEC_ID_ZLIB:
    case AV_CODEC_ID_PNG:
      if (!CheckedMul(pixels, (bits + 7) / 8, &bytes)) return INT64_MAX;
      return bytes / 1032;
    default:
      return pixels / 65536;
  }
}

// The bytes of the stream's largest packet as its index gives them, or the file's size when
// there is no index.
int64_t LargestPacketBytes(AVFormatContext* format, const AVStream* stream) {
  int64_t largest = 0;
  const int entries = avformat_index_get_entries_count(stream);
  for (int i = 0; i < entries; ++i) {
    if (const AVIndexEntry* e = avformat_index_get_entry(const_cast<AVStream*>(stream), i)) {
      largest = std::max<int64_t>(largest, e->size);
    }
  }
  if (entries > 0) return largest;
  return format->pb ? std::max<int64_t>(0, avio_size(format->pb)) : 0;
}

std::unique_ptr<TIEAVIReader, TIEAVIReaderDeleter> OpenReader(const std::string& fileName,
                                                             TIEProgressRec& progress) {
  // Failures are reported through Aborting; the libraries' own messages would only reach stderr.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

  std::unique_ptr<TIEAVIReader, TIEAVIReaderDeleter> r(new TIEAVIReader);
  // Only the AVI demuxer: another container or a picture named ".avi" is not a video here.
  const AVInputFormat* avi = av_find_input_format("avi");
  if (!avi || avformat_open_input(&r->format, fileName.c_str(), avi, nullptr) < 0) return nullptr;
  // The headers' frame sizes are checked, against the pixel limit and the bytes of the stream,
  // before any decoder opens, here and in the probing of the stream information, which decodes
  // too.
  const unsigned count = r->format->nb_streams;
  for (unsigned i = 0; i < count; ++i) {
    const AVStream* stream = r->format->streams[i];
    const AVCodecParameters* p = stream->codecpar;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO &&
        !IECheckImageSize("avi", p->width, p->height, MinimumFrameBytes(p), LargestPacketBytes(r->format, stream),
                          progress)) {
      return nullptr;
    }
  }
  std::vector<AVDictionary*> options(count, nullptr);
  for (AVDictionary*& o : options) av_dict_set_int(&o, "max_pixels", CodecMaxPixels(), 0);
  const int found = avformat_find_stream_info(r->format, options.data());
  for (AVDictionary*& o : options) av_dict_free(&o);
  if (found < 0) return nullptr;
  for (unsigned i = 0; i < r->format->nb_streams; ++i) {
    if (r->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      r->stream = static_cast<int>(i);
      break;
    }
  }
  if (r->stream < 0) return nullptr;
  AVStream* stream = r->format->streams[r->stream];
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!decoder) return nullptr;
  r->codec = avcodec_alloc_context3(decoder);
  if (!r->codec || avcodec_parameters_to_context(r->codec, stream->codecpar) < 0) return nullptr;
  if (!IECheckImageSize("avi", r->codec->width, r->codec->height, 0, 0, progress)) return nullptr;
  r->codec->max_pixels = CodecMaxPixels();
  if (avcodec_open2(r->codec, decoder, nullptr) < 0) return nullptr;
  r->packet = av_packet_alloc();
  r->frame = av_frame_alloc();
  r->held = av_frame_alloc();
  if (!r->packet || !r->frame || !r->held) return nullptr;

  r->frameRate = stream->avg_frame_rate;
  if (r->frameRate.num <= 0 || r->frameRate.den <= 0) r->frameRate = stream->r_frame_rate;
  if (r->frameRate.num <= 0 || r->frameRate.den <= 0) r->frameRate = AVRational{0, 1};
  int64_t length = stream->nb_frames;
  if (length <= 0) length = avformat_index_get_entries_count(stream);
  r->length = SaturatingCast<int32_t>(std::max<int64_t>(length, 0));
  r->bitCount = stream->codecpar->bits_per_coded_sample;
  if (r->bitCount <= 0) {
    if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(r->codec->pix_fmt)) r->bitCount = av_get_bits_per_pixel(d);
  }
  return r;
}

int64_t StartTime(const AVStream* stream) {
  return stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
}

// Stream time of a frame index and back; without a frame rate one tick is one frame, as in AVI.
int64_t FrameToTime(const TIEAVIReader& r, int64_t index) {
  const AVStream* stream = r.format->streams[r.stream];
  if (r.frameRate.num == 0) return StartTime(stream) + index;
  return StartTime(stream) + av_rescale_q(index, av_inv_q(r.frameRate), stream->time_base);
}

int64_t TimeToFrame(const TIEAVIReader& r, int64_t time) {
  const AVStream* stream = r.format->streams[r.stream];
  if (r.frameRate.num == 0) return time - StartTime(stream);
  return av_rescale_q(time - StartTime(stream), stream->time_base, av_inv_q(r.frameRate));
}

// Decodes from the key frame at or before frame `index` until that frame; r.held then holds it
// (or, for a frame the file leaves out, the one shown in its place). False when nothing decodes.
bool DecodeFrame(TIEAVIReader& r, int32_t index) {
  av_frame_unref(r.held);
  if (av_seek_frame(r.format, r.stream, FrameToTime(r, index), AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(r.format, r.stream, StartTime(r.format->streams[r.stream]), AVSEEK_FLAG_BACKWARD) < 0) {
    return false;
  }
  avcodec_flush_buffers(r.codec);
  bool held = false;
  for (;;) {
    const int received = avcodec_receive_frame(r.codec, r.frame);
    if (received == 0) {
      int64_t time = r.frame->best_effort_timestamp;
      if (time == AV_NOPTS_VALUE) time = r.frame->pts;
      if (time == AV_NOPTS_VALUE) return false;
      const int64_t at = TimeToFrame(r, time);
      if (at > index) return held;
      av_frame_unref(r.held);
      av_frame_move_ref(r.held, r.frame);
      held = true;
      if (at == index) return true;
      continue;
    }
    if (received == AVERROR_EOF) return held;
    if (received != AVERROR(EAGAIN)) return false;
    const int read = av_read_frame(r.format, r.packet);
    if (read == AVERROR_EOF) {
      if (avcodec_send_packet(r.codec, nullptr) < 0) return held;
      continue;
    }
    if (read < 0) return false;
    if (r.packet->stream_index != r.stream) {
      av_packet_unref(r.packet);
      continue;
    }
    const int sent = avcodec_send_packet(r.codec, r.packet);
    av_packet_unref(r.packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
  }
}

// The held frame as ie24RGB in the bitmap.
bool FrameToBitmap(TIEAVIReader& r, TIEBitmap* bitmap, TIEProgressRec& progress) {
  const AVFrame* f = r.held;
  const int32_t width = f->width, height = f->height;
  if (!IECheckImageSize("avi", width, height, 0, 0, progress) || width <= 0 || height <= 0) return false;
  r.scaler = sws_getCachedContext(r.scaler, width, height, static_cast<AVPixelFormat>(f->format), width, height,
                                  AV_PIX_FMT_BGR24, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!r.scaler) return false;
  int64_t stride = 0, size = 0;
  if (!CheckedMul<int64_t>(width, 3, &stride) || !CheckedMul<int64_t>(stride, height, &size) || stride > INT32_MAX) {
    return false;
  }
  std::vector<uint8_t> rows(static_cast<size_t>(size));
  uint8_t* planes[4] = {rows.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(stride), 0, 0, 0};
  if (sws_scale(r.scaler, f->data, f->linesize, 0, height, planes, strides) != height) return false;
  if (!bitmap->Allocate(width, height, ie24RGB)) return false;
  TIEAccessModeGuard guard(bitmap, iedWrite);
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(bitmap->GetScanLine(y), rows.data() + stride * y, static_cast<size_t>(stride));
  }
  return true;
}

// Trunc(1000 / (rate / scale)) in integers; 0 without a rate.
int32_t FrameDelay(AVRational frameRate) {
  if (frameRate.num <= 0 || frameRate.den <= 0) return 0;
  return SaturatingCast<int32_t>(int64_t{frameRate.den} * 1000 / frameRate.num);
}

}  // namespace

int32_t TRoradIrIO::OpenAVIFile(const std::string& fileName) {
  CloseAVIFile();
  params_->AVI_FrameCount = 0;
  params_->FileName = fileName;
  params_->FileType = fiUnknown;
  TIEProgressRec progress = MakeProgressRec();
  avi_ = OpenReader(fileName, progress);
  if (!avi_) {
    aborting_ = true;
    return 0;
  }
  aborting_ = false;
  params_->AVI_FrameCount = avi_->length;
  params_->AVI_FrameDelayTime = 0;
  return avi_->length;
}

void TRoradIrIO::CloseAVIFile() { avi_.reset(); }

void TRoradIrIO::LoadFrameFromAVI(int32_t index) {
  if (RunsQueued()) return TIEIOThread::CreateForIntProc(*this, &TRoradIrIO::LoadFrameFromAVI, index);
  Finished([&] {
    aborting_ = true;
    if (!CheckTargetBitmap()) return;
    if (!avi_ || index < 0 || index >= avi_->length) return;
    TIEProgressRec progress = MakeProgressRec();
    aborting_ = false;
    if (!DecodeFrame(*avi_, index) || !FrameToBitmap(*avi_, target_, progress)) {
      aborting_ = true;
      return;
    }
    av_frame_unref(avi_->held);
    params_->AVI_FrameCount = avi_->length;
    params_->AVI_FrameDelayTime = FrameDelay(avi_->frameRate);
    switch (avi_->bitCount) {
      case 1: case 4: case 8:
        params_->BitsPerSample = avi_->bitCount;
        params_->SamplesPerPixel = 1;
        break;
      case 15: case 16:
        params_->BitsPerSample = 5;
        params_->SamplesPerPixel = 3;
        break;
      default:
        // 24 and 32 bits, and the planar layouts of compressed video, all arrive as ie24RGB.
        params_->BitsPerSample = 8;
        params_->SamplesPerPixel = 3;
        break;
    }
    params_->SetDpiX(DefaultDpiX);
    params_->SetDpiY(DefaultDpiY);
    params_->Width = params_->OriginalWidth = target_->Width();
    params_->Height = params_->OriginalHeight = target_->Height();
    params_->FreeColorMap();
    UpdateAttached();
  });
}
