// Arbitrary bytes as the data set's record stream, loaded into a DTM-like
// table with ranges and private properties on. A load that fails must leave
// the table exactly as it was; one that succeeds must save again, and the
// saved stream must load.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_harness.h"
#include "support/param_owner_minimal.h"

namespace {

std::vector<std::string> Table(qxminimal::CMinimalDtmOwner* pOwner) {
  std::vector<std::string> rows;
  CComBSTR bsXml;
  LONG lCount = 0;
  pOwner->Count(&lCount);
  for (LONG i = 0; i < lCount; ++i) {
    ParInfo info;
    if (FAILED(pOwner->Item(i, &info))) std::abort();
    std::string row = std::to_string(info.m_dwParID) + "/" + std::to_string(info.m_dwStatus);
    for (const VARIANT* pv : {&info.m_vValue, &info.m_vMinValue, &info.m_vMaxValue, &info.m_vDefaultValue,
                              &info.m_vAttr800000}) {
      CComBSTR bsText;
      ConvertValueToString(*pv, &bsText);
      row += "|" + std::to_string(pv->vt) + ":" + qxfdt_detail::Narrow(bsText);
    }
    rows.push_back(row);
  }
  return rows;
}

CComPtr<IStream> StreamOf(const uint8_t* data, size_t size) {
  CComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) std::abort();
  if (size) stream->Write(data, static_cast<ULONG>(size), nullptr);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

qxminimal::MinimalOwnerPtr NewOwner() {
  qxminimal::MinimalOwnerPtr owner = qxminimal::MakeMinimalDtmOwner();
  if (!owner) std::abort();
  owner->m_bPersistRanges = true;
  owner->m_bPersistPrivateProps = true;
  qxminimal::DefineDtmLikeParameters(owner);
  return owner;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = qxfuzz::UseEmptyRegistry("qx_fuzz_param_registry");
  (void)ready;
  if (size > 0x100000) return 0;
  qxminimal::MinimalOwnerPtr owner = NewOwner();
  const std::vector<std::string> before = Table(owner);
  VARIANT_BOOL success = VARIANT_FALSE;
  HRESULT hr = owner->Handler4()->LoadParameterHandler(StreamOf(data, size), &success);
  if (FAILED(hr)) {
    if (Table(owner) != before) std::abort();
    return 0;
  }
  CComPtr<IStream> saved = StreamOf(nullptr, 0);
  if (FAILED(owner->Handler4()->SaveParameterHandler(saved, &success))) std::abort();
  LARGE_INTEGER zero{};
  saved->Seek(zero, STREAM_SEEK_SET, nullptr);
  qxminimal::MinimalOwnerPtr again = NewOwner();
  if (FAILED(again->Handler4()->LoadParameterHandler(saved, &success))) std::abort();
  return 0;
}
