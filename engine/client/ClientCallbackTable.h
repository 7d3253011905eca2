#pragma once

#include "servicecore/source/ClientCallbackInterface.h"

// The client library's event table: the 68 plain functions through which the engine core
// reports. Each slot function does nothing while no device is started (ECDevice::currentDevice);
// otherwise it copies its arguments on the core's thread and appends one step to the device's
// parse queue, which decodes and hands the result to the main thread. Slots 0, 3, 12, 20, 21 and 42
// act on the core's thread; slots 4 and 5 do nothing.
//
// Slots of features whose part of the client library does not exist yet stay null (the core
// skips a null slot); slots 14, 16 and 18 are always null.
namespace ClientCallbackTable {

ClientCallbackInterface table();

// The slot numbers this table fills, for tests.
bool isFilled(int slot);

}  // namespace ClientCallbackTable
