#pragma once
// Access to the WIA device manager for the I/O component, and the callback through which the
// manager reports device events. This system has no device manager: nothing is listed or
// acquired, and the callback only runs when called directly.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Objects.h"

class TRoradIrIO;

// A 16-byte identifier in its usual text order: Data1 to Data3, then the eight bytes.
struct TIEGUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  std::array<uint8_t, 8> Data4{};
  constexpr bool operator==(const TIEGUID&) const = default;
};

// The WIA device manager class and interface, and the three events the component listens to.
inline constexpr TIEGUID CLSID_WiaDevMgr{0xA1F4E726, 0x8CF1, 0x11D1, {0xBF, 0x92, 0x00, 0x60, 0x08, 0x1E, 0xD8, 0x11}};
inline constexpr TIEGUID IID_IWiaDevMgr{0x5EB2502A, 0x8CF1, 0x11D1, {0xBF, 0x92, 0x00, 0x60, 0x08, 0x1E, 0xD8, 0x11}};
inline constexpr TIEGUID WIA_EVENT_ITEM_CREATED{0x4C8F4EF5, 0xE14F, 0x11D2, {0xB3, 0x26, 0x00, 0xC0, 0x4F, 0x68, 0xCE, 0x61}};
inline constexpr TIEGUID WIA_EVENT_ITEM_DELETED{0x1D22A559, 0xE14F, 0x11D2, {0xB3, 0x26, 0x00, 0xC0, 0x4F, 0x68, 0xCE, 0x61}};
inline constexpr TIEGUID WIA_EVENT_DEVICE_CONNECTED{0xC9859B91, 0x4AB2, 0x4CD6, {0xA1, 0xFC, 0x58, 0x2E, 0xEC, 0x55, 0xE5, 0x85}};

// The device manager's interface; never obtained here.
class IWiaDevMgr {
 public:
  virtual ~IWiaDevMgr() = default;
};

// What the device manager calls on an event; 0 is success.
class IWiaEventCallback {
 public:
  virtual ~IWiaEventCallback() = default;
  virtual int32_t ImageEventCallback(const TIEGUID& eventGuid, const std::string& eventDescription,
                                     const std::string& deviceId,
                                     const std::string& deviceDescription, uint32_t deviceType,
                                     const std::string& fullItemName, uint32_t* eventType,
                                     uint32_t reserved) = 0;
};

// A device the manager listed, and an item of a device's tree.
class TIEWiaDeviceInfo : public TObject {
 public:
  std::string DeviceID, Name, Description;
};
class TIEWiaItem : public TObject {
 public:
  std::string FullItemName;
  std::vector<std::unique_ptr<TIEWiaItem>> Children;
};

class TIEWia;

class TWiaEventCallBack : public IWiaEventCallback {
 public:
  explicit TWiaEventCallBack(TIEWia* wia) : Wia(wia) {}
  // Kind 1 for a connected device, 2 for a created item, 3 for a deleted one, stored in the
  // TIEWia before its DoEvent; any other event, or no TIEWia, does nothing. Always 0.
  int32_t ImageEventCallback(const TIEGUID& eventGuid, const std::string& eventDescription,
                             const std::string& deviceId, const std::string& deviceDescription,
                             uint32_t deviceType, const std::string& fullItemName,
                             uint32_t* eventType, uint32_t reserved) override;
  TIEWia* Wia;
};

class TIEWia : public TObject {
 public:
  // Looks for the device manager (there is none here); with one, the three event callbacks
  // would be registered.
  explicit TIEWia(TRoradIrIO* owner);
  // Releases the registrations and the manager, and frees the devices and the root item.
  ~TIEWia() override;
  TIEWia(const TIEWia&) = delete;
  TIEWia& operator=(const TIEWia&) = delete;

  // Frees every device info and empties the list.
  void ClearDevices();
  // The event method with this object as sender, when one is set.
  void DoEvent();

  TRoradIrIO* Owner() const { return owner_; }
  IWiaDevMgr* DevMgr() const { return devMgr_.get(); }
  const std::vector<std::unique_ptr<TIEWiaDeviceInfo>>& Devices() const { return devices_; }
  std::vector<std::unique_ptr<TIEWiaDeviceInfo>>& Devices() { return devices_; }
  TIEWiaItem* RootItem() const { return rootItem_.get(); }

  TNotifyEvent OnEvent;
  // Called with the percentage during a transfer; false stops it.
  std::function<bool(int32_t per)> OnProgress;
  bool TakePicture = true;
  bool DeleteTakenPicture = false;
  std::string SaveTransferAs;
  int32_t TransferFormat = 0;
  int32_t CurrentIndex = 0;
  // The kind of the last event (see TWiaEventCallBack); 0 before the first.
  uint8_t LastEventKind = 0;

 private:
  TRoradIrIO* owner_;
  std::unique_ptr<IWiaDevMgr> devMgr_;
  std::array<std::unique_ptr<TWiaEventCallBack>, 3> registrations_;
  std::vector<std::unique_ptr<TIEWiaDeviceInfo>> devices_;
  std::unique_ptr<TIEWiaItem> rootItem_;
};
