// The DirectShow graph wrapper and the name tables.
#include "iesrc/io/ieds.h"

const std::array<const char*, 36> IEVideoSubtypeNames = {
    "CLPL", "YUYV",   "IYUV",   "YVU9",     "Y411",     "Y41P",   "YUY2", "YVYU", "UYVY",
    "Y211", "YV12",   "CLJR",   "IF09",     "CPLA",     "MJPG",   "TVMJ", "WAKE", "CFCC",
    "IJPG", "Plum",   "DVCS",   "DVSD",     "MDVF",     "RGB1",   "RGB4", "RGB8", "RGB565",
    "RGB555", "RGB24", "RGB32", "ARGB1555", "ARGB4444", "ARGB32", "AYUV", "AI44", "IA44"};

const std::array<const char*, 20> IEAnalogVideoStandardNames = {
    "None",    "NTSC_M",  "NTSC_M_J", "NTSC_433", "PAL_B",   "PAL_D",    "PAL_H",
    "PAL_I",   "PAL_M",   "PAL_N",    "PAL_60",   "SECAM_B", "SECAM_D",  "SECAM_G",
    "SECAM_H", "SECAM_K", "SECAM_K1", "SECAM_L",  "SECAM_L1", "PAL_N_COMBO"};

TIEDirectShow::TIEDirectShow() = default;

// Disconnects before the format list is cleared, so a paused or running graph is stopped first.
TIEDirectShow::~TIEDirectShow() {
  Disconnect();
  ClearVideoFormats();
}

void TIEDirectShow::ClearVideoFormats() { videoFormats_.clear(); }

void TIEDirectShow::Disconnect() {
  // Stop is called only when the state is paused or running; without a media control GetState
  // reports 0 anyway.
  if (MediaControl && GetState() != 0) MediaControl->Stop();
  // Each reset drops this object's reference; an interface is freed once no other shared owner
  // holds it.
  Graph.reset();
  Builder.reset();
  MediaControl.reset();
  MediaSeeking.reset();
  MediaEvent.reset();
  SampleGrabber.reset();
  SampleGrabberFilter.reset();
  NullRenderer.reset();
  StreamConfig.reset();
  VideoCompression.reset();
  Crossbar.reset();
  CrossbarFilter.reset();
  Tuner.reset();
  TunerFilter.reset();
  AnalogVideoDecoder.reset();
  FrameStep.reset();
  DvdControl.reset();
  DvdInfo.reset();
  VMRFilter.reset();
  VMRFilterConfig.reset();
  VMRWindowlessControl.reset();
  ReferenceClock.reset();
}

// Waits up to 100 ms for the state through the media control.
int32_t TIEDirectShow::GetState() const { return MediaControl ? MediaControl->GetState(100) : 0; }

void TIEDirectShow::SetNotifyWindow(TIEViewLink* window, uint32_t newFrameMessage,
                                    uint32_t eventMessage) {
  // The target and messages are stored even while disconnected; the event message is forwarded
  // only to a connected graph that has an event interface.
  notifyWindow_ = window;
  newFrameMessage_ = newFrameMessage;
  eventMessage_ = eventMessage;
  if (IsConnected() && MediaEvent) MediaEvent->SetNotifyWindow(window, eventMessage);
}

void TIEDirectShow::SetVideoPosition(const TRect& source, const TRect& dest) {
  if (VMRWindowlessControl) VMRWindowlessControl->SetVideoPosition(source, dest);
}

void TIEDirectShow::GetNativeVideoSize(int32_t& width, int32_t& height) {
  // Without a windowless renderer the outputs are left untouched, so callers should initialise
  // width and height.
  if (VMRWindowlessControl) VMRWindowlessControl->GetNativeVideoSize(width, height);
}

void TIEDirectShow::RepaintVideo(TIEViewLink* window, TCanvas* canvas) {
  if (VMRWindowlessControl) VMRWindowlessControl->RepaintVideo(window, canvas);
}
