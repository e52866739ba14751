// The real FF H1 channel for a DTM: its class registered in the process,
// and the channel a DTM's channel container holds under its name, as the
// channel class (the tests and benchmarks reach into it).
#pragma once

#include "FFH1Channel.h"

namespace qxtest {

inline CFFH1Channel* HeldFFH1Channel(IUnknown* pDtm) {
  CComQIPtr<IqxFdtChannelContainer4> spContainer(pDtm);
  CComVariant vKey(L"FFH1Channel");
  CComPtr<IUnknown> spChannel;
  if (!spContainer || FAILED(spContainer->GetChannel(&vKey, &spChannel)) || !spChannel) return nullptr;
  CComQIPtr<IqxFdtBaseChannel> spBase(spChannel);
  return spBase ? static_cast<CFFH1Channel*>(spBase.p) : nullptr;
}

// The channel's waits shortened for a test on the simulated segment: replies
// within 1 s, start-up in 1 ms steps, a quiet live list after 100 ms, quick
// VCR retries.
inline void ShortenTimings(SFFH1Timings& timings) {
  timings.dwReplyTimeout = 1000;
  timings.dwStartupStep = 1;
  timings.dwQuietTime = 100;
  timings.dwQuietPoll = 10;
  timings.dwVcrRetryDelay = 10;
}

// Registers the FF H1 channel's class object in the process, so that a
// DTM's container creates the real channel; *pdwCookie revokes it.
inline HRESULT RegisterFFH1ChannelClass(IUnknown** ppFactory, DWORD* pdwCookie) {
  HRESULT hr = CFFH1Channel::_ClassFactoryCreatorClass::CreateInstance(
      reinterpret_cast<void*>(&CFFH1Channel::_CreatorClass::CreateInstance), __uuidof(IUnknown),
      reinterpret_cast<void**>(ppFactory));
  if (FAILED(hr)) return hr;
  return CoRegisterClassObject(CLSID_FFH1Channel, *ppFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, pdwCookie);
}

}  // namespace qxtest
