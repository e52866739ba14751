// Records for the persistence and private-property tests: parameters as the
// DTM and the channel define them, a record packed like the bus parameters,
// memory streams, and a fingerprint of a whole table.
#pragma once

#include <string>
#include <vector>

#include "param_owner_fake.h"
#include "qxFDT_Serialization.h"
#include "support/decimal_separator.h"
#include "support/memory_streams.h"

namespace qxtest {

// One parameter as its definition leaves it.
struct SParamDef {
  DWORD id;
  const wchar_t* name;
  VARTYPE vtType;
  CComVariant value;
  BOOL persistent = TRUE;
  DWORD status = PS_STANDARD;
  CComVariant min = CComVariant();
  CComVariant max = CComVariant();
  CComVariant def = CComVariant();
  CComVariant privateProps = CComVariant(L"");
};

inline ParInfo MakeRecord(const SParamDef& d) {
  ParInfo info;
  info.m_dwParID = d.id;
  info.m_bsName = SysAllocString(d.name);
  info.m_vtType = d.vtType;
  info.m_bPersistent = d.persistent;
  info.m_dwStatus = d.status;
  VariantCopy(&info.m_vValue, &d.value);
  VariantCopy(&info.m_vMinValue, &d.min);
  VariantCopy(&info.m_vMaxValue, &d.max);
  VariantCopy(&info.m_vDefaultValue, &d.def);
  VariantCopy(&info.m_vAttr800000, &d.privateProps);
  return info;
}

// An empty VT_ARRAY|VT_VARIANT, as an empty text defines one.
inline CComVariant EmptyVariantArray() {
  CComVariant v;
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  return v;
}

// The DTM's parameters as its definitions leave them.
inline std::vector<SParamDef> DtmDefinitions() {
  const CComVariant zeroText(L"0");
  return {
      {1, L"Tag", VT_BSTR, CComVariant(L"qxFF VovaDIR"), TRUE, 113, zeroText, zeroText, CComVariant(L"")},
      {2, L"SystemLabel", VT_BSTR, CComVariant(L"qxFF VovaDIR"), FALSE, 113, zeroText, zeroText, CComVariant(L"")},
      {990, L"Device", VT_BSTR, CComVariant(L"qxFF VovaDIR"), FALSE, 16, zeroText, zeroText, CComVariant(L"")},
      {991, L"DeviceType", VT_BSTR, CComVariant(L"FF H1"), FALSE, 16, zeroText, zeroText, CComVariant(L"")},
      {1001, L"Scan Active", VT_UI4, CComVariant(0u, VT_UI4), FALSE, 113, CComVariant(0u, VT_UI4),
       CComVariant(0u, VT_UI4), CComVariant(0u, VT_UI4)},
      {1002, L"SystemTag of new deviceDTM", VT_BSTR, CComVariant(L"Show hidden ActiveX only when asked to do so!"),
       FALSE, 113, CComVariant(L"0"), CComVariant(L"1000000"), CComVariant(L"")},
      {1003, L"Selected Device Address", VT_UI1, CComVariant(BYTE(0)), FALSE, 113, CComVariant(BYTE(0)),
       CComVariant(BYTE(255)), CComVariant(BYTE(0))},
      {1004, L"Bus Parameters", VT_ARRAY | VT_VARIANT, EmptyVariantArray(), TRUE, 113, CComVariant(0u, VT_UI4),
       CComVariant(0u, VT_UI4), EmptyVariantArray()},
      {1005, L"Selected qxFF device", VT_BSTR, CComVariant(L""), TRUE, 113, zeroText, zeroText, CComVariant(L"")},
  };
}

inline SParamDef ChannelDefinition() {
  const CComVariant zeroText(L"0");
  return {1000, L"qxFF Channel Tag", VT_BSTR, CComVariant(L"qxFF Channel"), TRUE, 113, zeroText, zeroText,
          CComVariant(L"qxFF Channel")};
}

template <class TOwner>
void Define(TOwner& owner, const std::vector<SParamDef>& defs) {
  for (const SParamDef& d : defs) ASSERT_EQ(S_OK, owner->AddParameter(MakeRecord(d)));
  owner->ClearLog();
}

// A record of the shape of the bus parameters: twenty small numbers.
struct SBusParameterLike : public CqxVAPacker {
  using CqxVAPacker::Serialize;
  BYTE Address = 18, Reserved1 = 0;
  WORD DefMinTokenDelegTime = 84, DefTokenHoldTime = 700, TargetTokenRotTime = 4096, Reserved2 = 0;
  DWORD TimeDistributionPeriod = 5000;
  WORD MaxInactToClaimLAS = 4095, LasDistPeriod = 1500, SlotTime = 8;
  BYTE Reserved3 = 0, MaxRespDelay = 10, FirstUnpolledNode = 40;
  WORD Reserved4 = 0;
  BYTE MinInterPduDelay = 16, NumUnpolledNodes = 180, Reserved5 = 0, Reserved6 = 0, Reserved7 = 0, Reserved8 = 0;
  bool Serialize() override {
    return Serialize(Address) && Serialize(Reserved1) && Serialize(DefMinTokenDelegTime) &&
           Serialize(DefTokenHoldTime) && Serialize(TargetTokenRotTime) && Serialize(Reserved2) &&
           Serialize(TimeDistributionPeriod) && Serialize(MaxInactToClaimLAS) && Serialize(LasDistPeriod) &&
           Serialize(SlotTime) && Serialize(Reserved3) && Serialize(MaxRespDelay) && Serialize(FirstUnpolledNode) &&
           Serialize(Reserved4) && Serialize(MinInterPduDelay) && Serialize(NumUnpolledNodes) &&
           Serialize(Reserved5) && Serialize(Reserved6) && Serialize(Reserved7) && Serialize(Reserved8);
  }
};

inline CComVariant PackedBusParameters(BYTE byAddress) {
  SBusParameterLike record;
  record.Address = byAddress;
  record.SlotTime = 13;
  CComVariant packed;
  EXPECT_TRUE(record.ToVariant(&packed));
  return packed;
}

// ---- the table as text ----

inline std::string Fingerprint(const ParInfo& info) {
  return std::to_string(info.m_dwParID) + " value=" + Describe(info.m_vValue) + " status=" +
         std::to_string(info.m_dwStatus) + " min=" + Describe(info.m_vMinValue) + " max=" +
         Describe(info.m_vMaxValue) + " def=" + Describe(info.m_vDefaultValue) + " props=" +
         Describe(info.m_vAttr800000);
}

template <class TOwner>
std::vector<std::string> TableOf(TOwner& owner) {
  std::vector<std::string> rows;
  LONG count = 0;
  owner->Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ParInfo info;
    owner->Item(i, &info);
    rows.push_back(Fingerprint(info));
  }
  return rows;
}

template <class TOwner>
std::string ValueOf(TOwner& owner, DWORD id) {
  CComVariant value;
  owner->Handler4()->GetParameterValue(CComVariant(id, VT_UI4), &value);
  return Describe(value);
}

template <class TOwner>
DWORD StatusOf(TOwner& owner, DWORD id) {
  ParInfo info;
  owner->GetItemById(id, &info);
  return info.m_dwStatus;
}

}  // namespace qxtest
