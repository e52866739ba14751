// What the targets that make channels need: the channel-collection module
// registered, and the FF H1 channel's class object registered in the process.
#pragma once

#include "FFH1Channel.h"
#include "fuzz_harness.h"
#include "support/channel_collection.h"

namespace qxfuzz {

inline void RegisterChannelClasses() {
  // Loaded for the whole run: the fuzzer goes on reading the coverage
  // counters of every module it saw, so none may go away.
  Check(LoadLibraryW(qx::Utf8ToWide(qxtest::TestBin() + "/libqxchannelcollection.so").c_str()) != nullptr);
  Check(qxtest::RegisterChannelCollection() == S_OK);
  static CComPtr<IUnknown> s_factory;
  Check(CFFH1Channel::_ClassFactoryCreatorClass::CreateInstance(
            reinterpret_cast<void*>(&CFFH1Channel::_CreatorClass::CreateInstance), __uuidof(IUnknown),
            reinterpret_cast<void**>(&s_factory)) == S_OK);
  DWORD dwCookie = 0;
  Check(CoRegisterClassObject(CLSID_FFH1Channel, s_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &dwCookie) ==
        S_OK);
}

}  // namespace qxfuzz
