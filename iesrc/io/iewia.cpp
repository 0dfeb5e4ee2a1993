// The WIA device-manager access and its event dispatch.
#include "iesrc/io/iewia.h"

TIEWia::TIEWia(TRoradIrIO* owner) : owner_(owner) {
  // No device manager can be created on this system, so nothing registers for events.
  if (!devMgr_) return;
  // With a manager, each of the three slots gets a callback holding this object, through which
  // events come back.
  for (std::unique_ptr<TWiaEventCallBack>& registration : registrations_) {
    registration = std::make_unique<TWiaEventCallBack>(this);
  }
}

TIEWia::~TIEWia() {
  // Registrations are released first, before the manager and the device and item lists they report
  // on.
  for (std::unique_ptr<TWiaEventCallBack>& registration : registrations_) registration.reset();
  devMgr_.reset();
  ClearDevices();
  rootItem_.reset();
}

void TIEWia::ClearDevices() { devices_.clear(); }

void TIEWia::DoEvent() {
  if (OnEvent) OnEvent(this);
}

int32_t TWiaEventCallBack::ImageEventCallback(const TIEGUID& eventGuid, const std::string&,
                                              const std::string&, const std::string&, uint32_t,
                                              const std::string&, uint32_t*, uint32_t) {
  if (!Wia) return 0;
  uint8_t kind;
  // The defaulted == compares all sixteen bytes, so an item-created event gives kind 2.
  if (eventGuid == WIA_EVENT_DEVICE_CONNECTED) {
    kind = 1;
  } else if (eventGuid == WIA_EVENT_ITEM_CREATED) {
    kind = 2;
  } else if (eventGuid == WIA_EVENT_ITEM_DELETED) {
    kind = 3;
  } else {
    // Other events leave LastEventKind as it was and fire no OnEvent.
    return 0;
  }
  // Stored before DoEvent so that an OnEvent handler can read which event arrived.
  Wia->LastEventKind = kind;
  Wia->DoEvent();
  return 0;
}
