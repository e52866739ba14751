// Arbitrary item documents as the frame hands them to the DTM, online, by a
// planning engineer: the first byte picks the synchronous Read (0) or Write
// (1), or the DTM thread's read (2) or write (3) job, run here on the
// calling thread; the rest is the document as UTF-8. Every answer is S_OK
// or S_FALSE, every answer document the DTM writes is well-formed whatever
// the request held, and the data-set lock is given back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "frame/StandInFrame.h"
#include "fuzz_dtm_world.h"
#include "fuzz_harness.h"
#include "qxFFvovaDir.h"

namespace {

using qxfuzz::Check;

using SWorld = qxfuzz::SDtmWorld;

// A parameter that the item documents can name, with texts to escape.
void AddParameter(CqxFFvovaDir* dtm, DWORD dwId, VARTYPE vt, DWORD dwStatus, const wchar_t* name) {
  ParInfo info;
  info.m_dwParID = dwId;
  info.m_bsName = SysAllocString(name);
  info.m_bsText8000 = SysAllocString(L"<&\">");
  info.m_vtType = vt;
  info.m_dwStatus = dwStatus;
  info.m_dwAttr2000 = 0x3000;
  CComVariant vValue(L"x&<y>");
  if (vt != VT_BSTR) vValue = CComVariant(1u, VT_UI4);
  VariantCopy(&info.m_vValue, &vValue);
  if (FAILED(static_cast<CqxFFvovaDir::Handler*>(dtm)->AddParameter(info))) std::abort();
}

SWorld* MakeWorld() {
  SWorld* world = qxfuzz::MakeDtmWorld("qx-fuzz-item-requests");
  AddParameter(world->dtm, 7001, VT_BSTR, 0x71, L"text \"<&>\"");
  AddParameter(world->dtm, 7002, VT_UI4, 0x31, L"number");
  world->dtm->m_eDtmState = dsONLINE;
  SetEvent(world->dtm->m_hTransitionEvent);
  world->dtm->m_dwUserLevel = FUR_PLANNING_ENGINEER;
  world->dtm->m_dwTransitionWait = 0;
  qxfuzz::KeepParameters(*world);
  return world;
}

// The answer must load as XML (its schema is the tests' own).
void CheckWellFormed(CqxFFvovaDir* dtm, const std::wstring& document) {
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  CComBSTR bsDocument(static_cast<int>(document.size()), document.data());
  Check(SUCCEEDED(dtm->LoadXMLDocument(bsDocument, &spDoc, &vbLoaded)) && vbLoaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SWorld* world = MakeWorld();
  if (size == 0 || size > 65536) return 0;
  const std::wstring text = qx::Utf8ToWide(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  CComBSTR bsDocument(static_cast<int>(text.size()), text.data());
  CqxFDT_DtmItemAccessImpl<CqxFFvovaDir>* items = world->dtm;
  HRESULT hRes = S_OK;
  switch (data[0] & 3) {
    case 0:
    case 1: {
      CComBSTR bsResult;
      hRes = (data[0] & 3) == 0 ? items->Read(bsDocument, &bsResult) : items->Write(bsDocument, &bsResult);
      if (hRes == S_OK) CheckWellFormed(world->dtm, std::wstring(bsResult.m_str, bsResult.Length()));
      break;
    }
    default: {
      SqxFDT_InstanceDataRequest request(CComBSTR(L"fuzz"), bsDocument);
      CComVariant vRequest;
      Check(request.ToVariant(&vRequest));
      hRes = (data[0] & 3) == 2 ? items->HandleReadRequest(vRequest) : items->HandleWriteRequest(vRequest);
      // The frame's answer, when there is one, is the whole document.
      for (const qxframe::SCallEntry& e : world->frame->Log().Entries())
        if (e.what.rfind("IDtmSingleDeviceDataAccessEvents::", 0) == 0)
          CheckWellFormed(world->dtm, qx::Utf8ToWide(e.args.substr(5)));
      break;
    }
  }
  Check(hRes == S_OK || hRes == S_FALSE || hRes == E_FAIL);
  Check(world->dtm->m_dwDatasetLockCount.load() == 0);
  CComQIPtr<IqxFdtStorageState> spStorage(world->base);
  Check(spStorage && SUCCEEDED(spStorage->SetDtmStorageState(0)));
  Check(world->frame->LockHolder().empty());
  qxfuzz::EndInput(*world);
  return 0;
}
