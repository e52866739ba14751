// Arbitrary bytes as a DTM's data set, loaded into a DTM with the real
// FF H1 channel: the first byte picks the form (even: the stream with its
// trailer; odd: the property bag, the rest as the hex text of "DTM_DATA" or,
// when it is no hex text, the text itself). Load answers S_OK or S_FALSE;
// a refused load leaves the DTM as it was, a taken one saves again.
// One DTM serves every input: after a taken load it is put back as it was
// made (its parameter table, its channels, its device type, data-set state
// and state), so each input meets the same new DTM without the cost of
// making one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_channel_classes.h"
#include "fuzz_harness.h"
#include "qxFFvovaDir.h"
#include "support/property_bag.h"

namespace {

using qxfuzz::Check;

struct SWorld {
  CComPtr<IqxFdtBaseDTM> base;
  CqxFFvovaDir* dtm = nullptr;
  // What a load may change, as the new DTM has it.
  CParamCollection parameters;
  SLoadedChannels channels;
  DWORD dwDataSetState = 0;
};

SWorld* MakeWorld() {
  qxfuzz::UseEmptyRegistry("/tmp/qxfuzz-dataset-XXXXXX");
  qxfuzz::RegisterChannelClasses();
  auto* world = new SWorld;
  Check(CqxFFvovaDir::_CreatorClass::CreateInstance(nullptr, __uuidof(IqxFdtBaseDTM),
                                                     reinterpret_cast<void**>(&world->base)) == S_OK);
  world->dtm = static_cast<CqxFFvovaDir*>(world->base.p);
  LONG lCount = 0;
  Check(SUCCEEDED(world->dtm->Count(&lCount)));
  for (LONG i = 0; i < lCount; ++i) {
    ParInfo info;
    Check(SUCCEEDED(world->dtm->Item(i, &info)) && SUCCEEDED(world->parameters.AddParameter(info)));
  }
  CComPtr<IChannelCollection> spChannels;
  if (SUCCEEDED(world->dtm->GetChannels(&spChannels)) && spChannels)
    world->channels.spCollection = CComQIPtr<IChannelCollectionAdmin>(spChannels);
  world->channels.vecEntries = world->dtm->ChannelEntries();
  Check(SUCCEEDED(world->dtm->GetDataSetState(&world->dwDataSetState)));
  return world;
}

// The DTM as it was made, after a load it took.
void Reset(SWorld& world) {
  CqxFFvovaDir* pDtm = world.dtm;
  Check(SUCCEEDED(pDtm->LoadParamCollection(&world.parameters)));
  pDtm->CommitChannelSection(SLoadedChannels(world.channels));
  {
    std::lock_guard<std::mutex> g(pDtm->m_lockFrame);
    pDtm->m_bsDeviceType.Empty();
  }
  pDtm->SetDataSetState(world.dwDataSetState);
  pDtm->m_bStoredData = false;
  pDtm->m_eDtmState = dsUP;
}

std::wstring Tag(CqxFFvovaDir* pDtm) {
  CComVariant vTag;
  pDtm->GetParameterValue(CComVariant(QXFDT_PARID_TAG, VT_UI4), &vTag);
  return vTag.vt == VT_BSTR && vTag.bstrVal ? std::wstring(vTag.bstrVal) : std::wstring();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static SWorld* s_world = MakeWorld();
  CqxFFvovaDir* pDtm = s_world->dtm;
  const std::wstring tagBefore = Tag(pDtm);
  HRESULT hr = E_UNEXPECTED;
  if (data[0] % 2 == 0) {
    CComPtr<IStream> spStream;
    Check(SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &spStream)));
    if (size > 1) spStream->Write(data + 1, static_cast<ULONG>(size - 1), nullptr);
    LARGE_INTEGER zero{};
    spStream->Seek(zero, STREAM_SEEK_SET, nullptr);
    hr = CComQIPtr<IPersistStreamInit>(s_world->base)->Load(spStream);
  } else {
    qxtest::CPropertyBag* pBag = nullptr;
    CComPtr<IPropertyBag> spBag = qxtest::CPropertyBag::Create(&pBag);
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    CComBSTR bsHex;
    ByteArrayToHexBstr(reinterpret_cast<const BYTE*>(rest.data()), static_cast<DWORD>(rest.size()), &bsHex);
    // Odd inputs also try the text itself, hex digits or not.
    const bool bRaw = data[0] % 4 == 3;
    pBag->Set(QXFDT_DATASET_PROPERTY, CComVariant(bRaw ? qx::Utf8ToWide(rest).c_str() : bsHex.m_str));
    hr = CComQIPtr<IPersistPropertyBag>(s_world->base)->Load(spBag, nullptr);
  }
  Check(hr == S_OK || hr == S_FALSE);
  if (hr == S_FALSE) {
    Check(pDtm->m_eDtmState.load() == dsUP);
    Check(pDtm->m_bsDeviceType.Length() == 0);
    Check(Tag(pDtm) == tagBefore);
    return 0;
  }
  Check(pDtm->m_eDtmState.load() == dsEXISTINGCREATED);
  CComPtr<IStream> spOut;
  Check(SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &spOut)));
  VARIANT_BOOL vbSaved = VARIANT_FALSE;
  Check(SUCCEEDED(pDtm->SaveDtm(spOut, &vbSaved)) && vbSaved == VARIANT_TRUE);
  Reset(*s_world);
  Check(Tag(pDtm) == tagBefore);
  return 0;
}
