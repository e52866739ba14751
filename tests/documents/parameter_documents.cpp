// Rows of the parameter handler: the PARAMETERS document of the DTM and of
// the channel (all values, persistent, transient, the export with its
// declaration) and the private properties of a parameter.
#include "param_owner_fake.h"
#include "qxFDT_OwnerParameters.h"
#include "qxFF_BusParameter.h"
#include "written_documents.h"

namespace doctest {
namespace {

// The DTM's parameters as its definitions leave them, then with values a
// user gives: a tag with markup, an address and the bus parameters.
CComPtr<ATL::CComObject<qxtest::CDtmOwnerFake>> DtmOwner(bool bValues) {
  auto owner = qxtest::MakeDtmOwner();
  EXPECT_EQ(S_OK, qxFDT_DefineDtmParameters(owner->Impl(), owner->Table(), nullptr));
  if (bValues) {
    EXPECT_EQ(S_OK, owner->InitParameterValue(CComVariant(QXFDT_PARID_TAG, VT_UI4), CComVariant(L"FF <Link> & \"1\"")));
    EXPECT_EQ(S_OK, owner->InitParameterValue(CComVariant(QXFDT_PARID_SELECTED_ADDRESS, VT_UI4), CComVariant(BYTE{20})));
    CqxFF_BusParameter bus;
    bus.SlotTime = 13;
    CComVariant vPacked;
    EXPECT_TRUE(bus.ToVariant(&vPacked));
    EXPECT_EQ(S_OK, owner->InitParameterValue(CComVariant(QXFDT_PARID_BUS_PARAMETERS, VT_UI4), vPacked));
  }
  return owner;
}

template <class TOwner>
std::wstring Put(TOwner& owner, BOOL bOnlyPersistent, BOOL bOnlyTransient) {
  CComBSTR bsXml;
  EXPECT_EQ(S_OK, owner->PutParamValuesToXML(nullptr, bOnlyPersistent, bOnlyTransient, &bsXml));
  return Text(bsXml);
}

}  // namespace

std::vector<WrittenDocument> ParameterDocuments() {
  std::vector<WrittenDocument> rows;
  for (bool bValues : {false, true}) {
    const std::string what = bValues ? " with values" : "";
    rows.push_back({"DTM parameters" + what, [bValues] {
                      auto owner = DtmOwner(bValues);
                      return Put(owner, FALSE, FALSE);
                    }});
    rows.push_back({"DTM persistent parameters" + what, [bValues] {
                      auto owner = DtmOwner(bValues);
                      return Put(owner, TRUE, FALSE);
                    }});
    rows.push_back({"DTM parameter export" + what, [bValues] {
                      auto owner = DtmOwner(bValues);
                      CComBSTR bsXml;
                      EXPECT_EQ(S_OK, owner->ExportParamValuesAsXML(&bsXml));
                      return Text(bsXml);
                    }});
  }
  rows.push_back({"channel parameters", [] {
                    auto owner = qxtest::MakeChannelOwner();
                    EXPECT_EQ(S_OK, qxFDT_DefineChannelParameters(owner->Impl(), owner->Table()));
                    return Put(owner, FALSE, FALSE);
                  }});
  rows.push_back({"private properties", [] {
                    auto owner = DtmOwner(false);
                    const CComVariant vTag(QXFDT_PARID_TAG, VT_UI4);
                    EXPECT_EQ(S_OK, owner->PutPrivateProperty(vTag, CComBSTR(L"Colour"), CComVariant(L"red & <blue>")));
                    EXPECT_EQ(S_OK, owner->PutPrivateProperty(vTag, CComBSTR(L"Count"), CComVariant(42)));
                    ParInfo info;
                    EXPECT_EQ(S_OK, owner->GetItemById(QXFDT_PARID_TAG, &info));
                    return info.m_vAttr800000.vt == VT_BSTR ? Text(info.m_vAttr800000.bstrVal) : L"";
                  }});
  return rows;
}

}  // namespace doctest
