// Arbitrary bytes as a DTM's data set, loaded into a new DTM with the real
// FF H1 channel: the first byte picks the form (even: the stream with its
// trailer; odd: the property bag, the rest as the hex text of "DTM_DATA" or,
// when it is no hex text, the text itself). Load answers S_OK or S_FALSE;
// a refused load leaves the DTM as it was, a taken one saves again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FFH1Channel.h"
#include "fuzz_harness.h"
#include "qxFFvovaDir.h"
#include "support/channel_collection.h"
#include "support/property_bag.h"

namespace {

using qxfuzz::Check;

void World() {
  static bool s_ready = [] {
    qxfuzz::UseEmptyRegistry("/tmp/qxfuzz-dataset-XXXXXX");
    Check(qxtest::RegisterChannelCollection() == S_OK);
    static CComPtr<IUnknown> s_factory;
    Check(CFFH1Channel::_ClassFactoryCreatorClass::CreateInstance(
              reinterpret_cast<void*>(&CFFH1Channel::_CreatorClass::CreateInstance), __uuidof(IUnknown),
              reinterpret_cast<void**>(&s_factory)) == S_OK);
    DWORD dwCookie = 0;
    Check(CoRegisterClassObject(CLSID_FFH1Channel, s_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &dwCookie) ==
          S_OK);
    return true;
  }();
  (void)s_ready;
}

std::wstring Tag(CqxFFvovaDir* pDtm) {
  CComVariant vTag;
  pDtm->GetParameterValue(CComVariant(QXFDT_PARID_TAG, VT_UI4), &vTag);
  return vTag.vt == VT_BSTR && vTag.bstrVal ? std::wstring(vTag.bstrVal) : std::wstring();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  World();
  CComPtr<IqxFdtBaseDTM> spBase;
  Check(CqxFFvovaDir::_CreatorClass::CreateInstance(nullptr, __uuidof(IqxFdtBaseDTM),
                                                     reinterpret_cast<void**>(&spBase)) == S_OK);
  auto* pDtm = static_cast<CqxFFvovaDir*>(spBase.p);
  const std::wstring tagBefore = Tag(pDtm);
  HRESULT hr = E_UNEXPECTED;
  if (data[0] % 2 == 0) {
    CComPtr<IStream> spStream;
    Check(SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &spStream)));
    if (size > 1) spStream->Write(data + 1, static_cast<ULONG>(size - 1), nullptr);
    LARGE_INTEGER zero{};
    spStream->Seek(zero, STREAM_SEEK_SET, nullptr);
    hr = CComQIPtr<IPersistStreamInit>(spBase)->Load(spStream);
  } else {
    qxtest::CPropertyBag* pBag = nullptr;
    CComPtr<IPropertyBag> spBag = qxtest::CPropertyBag::Create(&pBag);
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    CComBSTR bsHex;
    ByteArrayToHexBstr(reinterpret_cast<const BYTE*>(rest.data()), static_cast<DWORD>(rest.size()), &bsHex);
    // Odd inputs also try the text itself, hex digits or not.
    const bool bRaw = data[0] % 4 == 3;
    pBag->Set(QXFDT_DATASET_PROPERTY, CComVariant(bRaw ? qx::Utf8ToWide(rest).c_str() : bsHex.m_str));
    hr = CComQIPtr<IPersistPropertyBag>(spBase)->Load(spBag, nullptr);
  }
  Check(hr == S_OK || hr == S_FALSE);
  if (hr == S_FALSE) {
    Check(pDtm->m_eDtmState.load() == dsUP);
    Check(pDtm->m_bsDeviceType.Length() == 0);
    Check(Tag(pDtm) == tagBefore);
  } else {
    Check(pDtm->m_eDtmState.load() == dsEXISTINGCREATED);
    CComPtr<IStream> spOut;
    Check(SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &spOut)));
    VARIANT_BOOL vbSaved = VARIANT_FALSE;
    Check(SUCCEEDED(pDtm->SaveDtm(spOut, &vbSaved)) && vbSaved == VARIANT_TRUE);
  }
  return 0;
}
