#pragma once
// The I/O component as the member tests use it: each call must end in exactly one finish event.
#include "iesrc/io/roradirio.h"

namespace iotest {

struct Component {
  TRoradIrIO io{nullptr};
  int finishes = 0;
  Component() {
    io.OnFinishWork = [this](TObject*) { ++finishes; };
  }
};

}  // namespace iotest
