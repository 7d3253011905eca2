#pragma once

#include "servicecore/source/ECserviceManage.h"
#include "servicecore/source/SerphoneCoreCallbacks.h"

// Calls a slot of the core's event table, with the core object first, when the slot is set; the
// one way the answer and push handlers report. Response thread.
template <typename Slot, typename... Args>
void ReportThroughSlot(ECserviceManage& manager, Slot SerphoneCoreCallbacks::*slot, Args... args) {
  const SerphoneCoreCallbacks* table = manager.owner().callbacks();
  if (table && table->*slot) (table->*slot)(manager.owner().core(), args...);
}
