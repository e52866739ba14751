// Arbitrary text as the ChannelCollection part of a frame's parameter-changed
// document, given to a running DTM with the real FF H1 channel. The document
// names channels and the classes to make them of: whatever it holds, the
// call answers S_OK or a failure, and afterwards the channel list and the
// collection the frame sees hold the same channels, named, in the same
// order. Each input meets a new data set: the channels are released and made
// anew as the frame would.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_channel_classes.h"
#include "fuzz_dtm_world.h"
#include "fuzz_harness.h"
#include "qxFFvovaDir.h"

namespace {

using qxfuzz::Check;

const wchar_t kNoChildren[] = L"<FDT><DtmChildList><DtmSystemTagList/></DtmChildList></FDT>";

qxfuzz::SDtmWorld* MakeWorld() {
  qxfuzz::SDtmWorld* world = qxfuzz::MakeDtmWorld("qx-fuzz-channel-collection");
  qxfuzz::RegisterChannelClasses();
  world->frame->SetChildNodes(kNoChildren);
  return world;
}

// The list and the frame's collection name the same channel objects in the
// same order, every name listed once.
void CheckConsistent(CqxFFvovaDir* pDtm) {
  const std::vector<SChannelListEntry> entries = pDtm->ChannelEntries();
  CComPtr<IChannelCollection> spChannels;
  Check(pDtm->GetChannels(&spChannels) == S_OK && spChannels);
  LONG lCount = -1;
  Check(SUCCEEDED(spChannels->get_Count(&lCount)) && lCount == static_cast<LONG>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    Check(entries[i].bsName.Length() > 0);
    for (size_t j = 0; j < i; ++j) Check(!CqxFDT_ChannelList::NamesEqual(entries[i].bsName, entries[j].bsName));
    CComPtr<IDispatch> spItem;
    Check(SUCCEEDED(spChannels->get_Item(CComVariant(static_cast<LONG>(i + 1)), &spItem)) && spItem);
    CComVariant vName(entries[i].bsName);
    CComPtr<IUnknown> spByName;
    Check(SUCCEEDED(pDtm->GetChannel(&vName, &spByName)) && spByName.IsEqualObject(spItem));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  static qxfuzz::SDtmWorld* s_world = MakeWorld();
  CqxFFvovaDir* pDtm = s_world->dtm;
  pDtm->m_eDtmState = dsRUNNING;
  VARIANT_BOOL vbOk = VARIANT_FALSE;
  Check(pDtm->InitNewChannelContainer(&vbOk) == S_OK && vbOk);
  Check(pDtm->InitChannels(&vbOk) == S_OK && vbOk);

  const std::wstring text = qx::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  const HRESULT hRes = pDtm->GetChannelsFromXml(CComBSTR(static_cast<int>(text.size()), text.data()));
  Check(hRes == S_OK || FAILED(hRes));
  CheckConsistent(pDtm);

  Check(pDtm->UninitChannels(&vbOk) == S_OK && vbOk);
  Check(pDtm->ChannelEntries().empty());
  qxfuzz::EndInput(*s_world);
  return 0;
}
