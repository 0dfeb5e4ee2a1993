#pragma once
// The abort byte of a load or save: a thread that stops the work (WaitThreads) sets it while the
// worker reads and sets it, so every access to it is atomic.
#include <atomic>

inline bool IEAbortFlagSet(const bool* flag) {
  return flag != nullptr && std::atomic_ref<bool>(*const_cast<bool*>(flag)).load();
}
inline void IESetAbortFlag(bool* flag, bool value = true) {
  if (flag) std::atomic_ref<bool>(*flag).store(value);
}

// A bool read and written only atomically, whose byte a progress record can point to.
class TIEAbortByte {
 public:
  TIEAbortByte& operator=(bool value) {
    IESetAbortFlag(&value_, value);
    return *this;
  }
  explicit operator bool() const { return IEAbortFlagSet(&value_); }
  bool* Byte() { return &value_; }

 private:
  bool value_ = false;
};
