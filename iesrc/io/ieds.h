#pragma once
// The DirectShow graph wrapper of the I/O component, through which an image view would show live
// video, and the unit's name tables. This system has no DirectShow: the object never holds a
// graph, a control or a renderer, so it is never connected and its renderer calls do nothing.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/StringList.h"

class TIEViewLink;

// The graph interfaces the object may hold. Only the calls it forwards are declared.
class IIEUnknown {
 public:
  virtual ~IIEUnknown() = default;
};
class IIEGraphBuilder : public IIEUnknown {};
class IIECaptureGraphBuilder2 : public IIEUnknown {};
class IIEBaseFilter : public IIEUnknown {};
class IIEMediaControl : public IIEUnknown {
 public:
  // The state after at most `timeoutMs`: 0 stopped, 1 paused, 2 running.
  virtual int32_t GetState(int32_t timeoutMs) = 0;
  virtual void Stop() = 0;
};
class IIEMediaSeeking : public IIEUnknown {};
class IIEMediaEventEx : public IIEUnknown {
 public:
  virtual void SetNotifyWindow(TIEViewLink* window, uint32_t message) = 0;
};
class IIESampleGrabber : public IIEUnknown {};
class IIEAMStreamConfig : public IIEUnknown {};
class IIEAMVideoCompression : public IIEUnknown {};
class IIEAMCrossbar : public IIEUnknown {};
class IIEAMTuner : public IIEUnknown {};
class IIEAMAnalogVideoDecoder : public IIEUnknown {};
class IIEVideoFrameStep : public IIEUnknown {};
class IIEDvdControl2 : public IIEUnknown {};
class IIEDvdInfo2 : public IIEUnknown {};
class IIEVMRFilterConfig : public IIEUnknown {};
class IIEVMRWindowlessControl : public IIEUnknown {
 public:
  virtual void SetVideoPosition(const TRect& source, const TRect& dest) = 0;
  virtual void GetNativeVideoSize(int32_t& width, int32_t& height) = 0;
  virtual void RepaintVideo(TIEViewLink* window, TCanvas* canvas) = 0;
};
class IIEReferenceClock : public IIEUnknown {};

// A format a video input offers.
class TIEVideoFormat : public TObject {
 public:
  std::string Format;
  int32_t BitCount = 0;
  int32_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
  int32_t GranularityX = 0, GranularityY = 0;
};

class TIEDirectShow : public TObject {
 public:
  // Lists empty, no interface held, accept-next-frame on, nothing rendered.
  TIEDirectShow();
  // Disconnects and frees the video formats.
  ~TIEDirectShow() override;
  TIEDirectShow(const TIEDirectShow&) = delete;
  TIEDirectShow& operator=(const TIEDirectShow&) = delete;

  // Frees every video-format entry and empties the list.
  void ClearVideoFormats();
  // Stops a running or paused graph, then releases every interface.
  void Disconnect();
  // True while a filter graph is held.
  bool IsConnected() const { return Graph != nullptr; }
  // The media control's state (0 stopped, 1 paused, 2 running); 0 without one.
  int32_t GetState() const;
  // Stores the target and its two messages; a connected graph's events then go to the target.
  void SetNotifyWindow(TIEViewLink* window, uint32_t newFrameMessage, uint32_t eventMessage);
  // Forwarded to the windowless renderer, when there is one.
  void SetVideoPosition(const TRect& source, const TRect& dest);
  void GetNativeVideoSize(int32_t& width, int32_t& height);
  void RepaintVideo(TIEViewLink* window, TCanvas* canvas);

  TIEViewLink* NotifyWindow() const { return notifyWindow_; }
  uint32_t NewFrameMessage() const { return newFrameMessage_; }
  uint32_t EventMessage() const { return eventMessage_; }
  std::vector<std::unique_ptr<TIEVideoFormat>>& VideoFormats() { return videoFormats_; }

  TStringList VideoInputs, AudioInputs, VideoCodecs, AudioCodecs;
  TStringList VideoInputSources;
  std::string FileInput, FileOutput;
  bool AcceptNextFrame = true;
  bool EnableSampleGrabber = false;
  bool RenderVideo = false;
  bool RenderAudio = false;
  int32_t ClockErrorTolerance = -1;

  std::shared_ptr<IIEGraphBuilder> Graph;
  std::shared_ptr<IIECaptureGraphBuilder2> Builder;
  std::shared_ptr<IIEMediaControl> MediaControl;
  std::shared_ptr<IIEMediaSeeking> MediaSeeking;
  std::shared_ptr<IIEMediaEventEx> MediaEvent;
  std::shared_ptr<IIESampleGrabber> SampleGrabber;
  std::shared_ptr<IIEBaseFilter> SampleGrabberFilter;
  std::shared_ptr<IIEBaseFilter> NullRenderer;
  std::shared_ptr<IIEAMStreamConfig> StreamConfig;
  std::shared_ptr<IIEAMVideoCompression> VideoCompression;
  std::shared_ptr<IIEAMCrossbar> Crossbar;
  std::shared_ptr<IIEBaseFilter> CrossbarFilter;
  std::shared_ptr<IIEAMTuner> Tuner;
  std::shared_ptr<IIEBaseFilter> TunerFilter;
  std::shared_ptr<IIEAMAnalogVideoDecoder> AnalogVideoDecoder;
  std::shared_ptr<IIEVideoFrameStep> FrameStep;
  std::shared_ptr<IIEDvdControl2> DvdControl;
  std::shared_ptr<IIEDvdInfo2> DvdInfo;
  std::shared_ptr<IIEBaseFilter> VMRFilter;
  std::shared_ptr<IIEVMRFilterConfig> VMRFilterConfig;
  std::shared_ptr<IIEVMRWindowlessControl> VMRWindowlessControl;
  std::shared_ptr<IIEReferenceClock> ReferenceClock;

 private:
  std::vector<std::unique_ptr<TIEVideoFormat>> videoFormats_;
  TIEViewLink* notifyWindow_ = nullptr;
  uint32_t newFrameMessage_ = 0;
  uint32_t eventMessage_ = 0;
};

// The video subtype names, in the order of their ids.
extern const std::array<const char*, 36> IEVideoSubtypeNames;
// The analog video standard names, "None" first.
extern const std::array<const char*, 20> IEAnalogVideoStandardNames;
