// Arbitrary documents through the reader of a frame's device list. What it
// reads is written; a list with devices must give a document that reads back
// to the same text, and only a list without devices may fail to be written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FdtDtmDeviceListData.h"
#include "fuzz_harness.h"

namespace {

std::wstring Text(const CComBSTR& bs) { return std::wstring(bs.m_str ? bs.m_str : L"", bs.Length()); }

}  // namespace

using qxfuzz::Check;
using qxfuzz::ParseDocument;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CComPtr<IXMLDOMDocument2> spDoc = qxfuzz::InputDocument(data, size);
  if (!spDoc) return 0;

  FdtDtmDeviceListData list;
  if (FAILED(list.Init(spDoc))) return 0;
  // Every address reads as a number or not, never past its text.
  for (const auto& spDevice : list.m_vDevices)
    for (const auto& spAddress : spDevice->m_vAddresses) {
      LONG lValue = -1;
      if (!spAddress->ToNumber(&lValue)) continue;
      Check(std::wstring(spAddress->m_bsAddress.m_str, spAddress->m_bsAddress.Length())
                .find_first_of(L"0123456789") != std::wstring::npos);
      Check(lValue >= -999999 && lValue <= 999999);
    }
  CComBSTR bsOut;
  const HRESULT hRes = list.Export(&bsOut);
  if (FAILED(hRes)) {
    Check(hRes == E_UNEXPECTED && list.m_vDevices.empty());
    return 0;
  }
  const std::wstring written = Text(bsOut);

  // What was written is well-formed and reads back to the same text.
  CComPtr<IXMLDOMDocument2> spBack = ParseDocument(written);
  Check(spBack != nullptr);
  FdtDtmDeviceListData reread;
  Check(SUCCEEDED(reread.Init(spBack)));
  Check(reread.m_vDevices.size() == list.m_vDevices.size());
  CComBSTR bsAgain;
  Check(SUCCEEDED(reread.Export(&bsAgain)));
  Check(Text(bsAgain) == written);
  return 0;
}
