// A driver of the fuzz targets' own for the channel's interface layer: the
// device opens, lists nothing and has no report of its own to read; every
// report comes from the target's write function, which answers each command
// from the input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FFH1Interface.h"

namespace qxfuzz {

// The input, read a byte at a time; past its end every byte is 0.
struct SInput {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  bool Empty() const { return at >= size; }
  void Take(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = Byte();
  }
};

inline int32_t FakeOpen(const char*, int32_t*) { return 1; }
inline int32_t FakeClose(int32_t) { return 0; }
inline const char* FakeEnumerate(int32_t, int32_t*) { return nullptr; }
inline int32_t FakeRead(int32_t, uint8_t*) { return QXFF_NO_REPORT; }

// Binds the interface to the fake driver with the target's write function,
// and takes away the waits between retries.
inline void BindFakeDriver(CFFH1Interface& itf, int32_t (*pWrite)(int32_t, const uint8_t*)) {
  itf.m_Funcs.m_pOpenDevice = FakeOpen;
  itf.m_Funcs.m_pCloseDevice = FakeClose;
  itf.m_Funcs.m_pWriteCommand = pWrite;
  itf.m_Funcs.m_pReadReport = FakeRead;
  itf.m_Funcs.m_pEnumerateDevices = FakeEnumerate;
  itf.m_Timings.dwReplyTimeout = 0;
  itf.m_Timings.dwVcrRetryDelay = 0;
}

}  // namespace qxfuzz
