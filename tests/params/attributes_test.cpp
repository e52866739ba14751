// Parameter information: single attributes read and put per bit, the
// description of a parameter, counting and listing, addresses and modes.
#include "param_owner_fake.h"
#include "qxFDT_OwnerParameters.h"

namespace qxtest {
namespace {

class Attributes : public ParamTest {
 protected:
  void SetUp() override {
    ParamTest::SetUp();
    m_dtm = MakeDtmOwner();
    qxFDT_DefineDtmParameters(m_dtm->Impl(), m_dtm->Table(), nullptr);
    m_dtm->ClearLog();
  }
  void TearDown() override {
    m_dtm.Release();
    ParamTest::TearDown();
  }
  IqxFdtParameterInfo* Info() { return m_dtm->Info(); }
  std::string Read(DWORD dwParID, DWORD dwAttribute, HRESULT expected = S_OK) {
    CComVariant value;
    EXPECT_EQ(expected, Info()->GetParameterAttribute(CComVariant(dwParID, VT_UI4), CComVariant(dwAttribute, VT_UI4),
                                                      &value))
        << dwParID << " 0x" << std::hex << dwAttribute;
    return Describe(value);
  }
  CComPtr<ATL::CComObject<CDtmOwnerFake>> m_dtm;
};

struct ReadCase {
  DWORD id;
  DWORD attribute;
  const char* expected;
};

const ReadCase kReads[] = {
    {1, PARATTR_MODE, "UI4:0"},
    {1, PARATTR_ADDRESS, "EMPTY"},
    {1, PARATTR_NAME, "BSTR:Tag"},
    {1, PARATTR_NAMEID, "UI4:0"},
    {1003, PARATTR_TYPE, "UI2:17"},
    {1, PARATTR_TYPE, "UI2:8"},
    {1003, PARATTR_MIN, "UI1:0"},
    {1003, PARATTR_MAX, "UI1:255"},
    {1, PARATTR_VALUE, "BSTR:qxFF VovaDIR"},
    {1004, PARATTR_VALUE, "ARRAY(VARIANT)[]"},
    {991, PARATTR_DEFAULT, "BSTR:"},
    {1, PARATTR_PERSISTENT, "BOOL:1"},
    {2, PARATTR_PERSISTENT, "BOOL:0"},
    {1, PARATTR_0400, "UI4:2"},
    {990, PARATTR_0400, "UI4:1"},
    {1, PARATTR_0800, "UI4:0"},
    {1, PARATTR_1000, "BSTR:(null)"},
    {1, PARATTR_2000, "UI4:0"},
    {990, PARATTR_STATUS, "UI4:16"},
    {1, PARATTR_TEXT8000, "BSTR:(null)"},
    {1, PARATTR_ENUMRANGE, "EMPTY"},
    {1, PARATTR_VALUETYPE, "UI2:0"},
    {1, PARATTR_UNIT, "EMPTY"},
    {1, PARATTR_RELATION, "BSTR:(null)"},
    {1002, PARATTR_DISPLAYNAME, "BSTR:SystemTag of new deviceDTM"},
    {1003, PARATTR_CACHEVALUE, "UI1:0"},
    {1, PARATTR_400000, "BSTR:(null)"},
    {1, PARATTR_PRIVATEPROPS, "BSTR:(null)"},
};

TEST_F(Attributes, EachBitReadsItsMemberAsItsType) {
  for (const ReadCase& c : kReads) EXPECT_EQ(c.expected, Read(c.id, c.attribute)) << c.id << " " << c.attribute;
}

TEST_F(Attributes, ReadsThatAreNoAttributeFail) {
  for (DWORD dwAttribute : {0u, 3u, 0x1000000u, 0x80000000u, 0xFFFFFFFFu}) Read(1, dwAttribute, E_FAIL);
  Read(4711, PARATTR_NAME, E_INVALIDARG);
  CComVariant value;
  EXPECT_EQ(E_INVALIDARG, Info()->GetParameterAttribute(CComVariant(1u, VT_UI4), CComVariant(4u, VT_UI4), nullptr));
  EXPECT_EQ(DISP_E_TYPEMISMATCH,
            Info()->GetParameterAttribute(CComVariant(L"x"), CComVariant(4u, VT_UI4), &value));
  // -4 is the attribute 0xFFFFFFFC, which is none.
  EXPECT_EQ(E_FAIL, Info()->GetParameterAttribute(CComVariant(1u, VT_UI4), CComVariant(-4), &value));
  // A read puts the result into the caller's VARIANT, freeing what it held.
  value = L"old";
  EXPECT_EQ(S_OK, Info()->GetParameterAttribute(CComVariant(L"1"), CComVariant(4u, VT_UI4), &value));
  EXPECT_EQ("BSTR:Tag", Describe(value));
}

CComVariant TextArray() {
  LPCSTR texts[] = {"a", nullptr};
  VARIANT array = MakeBstrArray(texts);
  CComVariant value;
  value.Attach(&array);
  return value;
}

struct PutCase {
  const char* what;
  DWORD id;
  DWORD attribute;
  CComVariant value;
  HRESULT expected;
  const char* readBack;  // on success; a refusal leaves the attribute as it was
};

const PutCase kPuts[] = {
    {"mode from a number", 1, PARATTR_MODE, CComVariant(1), S_OK, "UI4:1"},
    {"mode from a text of a number", 1, PARATTR_MODE, CComVariant(L"3"), S_OK, "UI4:3"},
    {"mode from a text", 1, PARATTR_MODE, CComVariant(L"x"), DISP_E_TYPEMISMATCH, nullptr},
    {"mode from a negative number keeps its bits", 1, PARATTR_MODE, CComVariant(-1), S_OK, "UI4:4294967295"},
    {"address as it comes", 1, PARATTR_ADDRESS, CComVariant(L"A1"), S_OK, "BSTR:A1"},
    {"name from a text", 1, PARATTR_NAME, CComVariant(L"New"), S_OK, "BSTR:New"},
    {"name from a number", 1, PARATTR_NAME, CComVariant(12), S_OK, "BSTR:12"},
    {"name from null", 1, PARATTR_NAME, CComVariant(), S_OK, "BSTR:"},
    {"name from an array", 1, PARATTR_NAME, TextArray(), DISP_E_TYPEMISMATCH, nullptr},
    {"name id", 1, PARATTR_NAMEID, CComVariant(9u, VT_UI4), S_OK, "UI4:9"},
    {"type never changes", 1003, PARATTR_TYPE, CComVariant(8), E_FAIL, nullptr},
    {"minimum as it comes", 1003, PARATTR_MIN, CComVariant(L"low"), S_OK, "BSTR:low"},
    {"maximum as it comes", 1003, PARATTR_MAX, CComVariant(7), S_OK, "I4:7"},
    {"value unconverted", 1001, PARATTR_VALUE, CComVariant(L"5"), S_OK, "BSTR:5"},
    {"default as it comes", 1001, PARATTR_DEFAULT, CComVariant(2.5), S_OK, "R8:2.500000"},
    {"persistent from true", 2, PARATTR_PERSISTENT, CComVariant(true), S_OK, "BOOL:-1"},
    {"persistent from false", 1, PARATTR_PERSISTENT, CComVariant(false), S_OK, "BOOL:0"},
    {"persistent from a text", 1, PARATTR_PERSISTENT, CComVariant(L"maybe"), DISP_E_TYPEMISMATCH, nullptr},
    {"word 0x400", 1, PARATTR_0400, CComVariant(static_cast<BYTE>(5)), S_OK, "UI4:5"},
    {"word 0x800", 1, PARATTR_0800, CComVariant(6u, VT_UI4), S_OK, "UI4:6"},
    {"word 0x800 from an array", 1, PARATTR_0800, TextArray(), DISP_E_TYPEMISMATCH, nullptr},
    {"text 0x1000", 1, PARATTR_1000, CComVariant(L"t"), S_OK, "BSTR:t"},
    {"word 0x2000", 1, PARATTR_2000, CComVariant(L"0x10"), DISP_E_TYPEMISMATCH, nullptr},
    {"status", 1, PARATTR_STATUS, CComVariant(0x171u, VT_UI4), S_OK, "UI4:369"},
    {"status from a negative number keeps its bits", 1, PARATTR_STATUS, CComVariant(-1), S_OK, "UI4:4294967295"},
    {"text 0x8000 from a boolean", 1, PARATTR_TEXT8000, CComVariant(true), S_OK, "BSTR:-1"},
    {"enumeration range as it comes", 1, PARATTR_ENUMRANGE, CComVariant(L"0;a"), S_OK, "BSTR:0;a"},
    {"value kind", 1, PARATTR_VALUETYPE, CComVariant(1), S_OK, "UI2:1"},
    {"value kind from a text", 1, PARATTR_VALUETYPE, CComVariant(L"enum"), DISP_E_TYPEMISMATCH, nullptr},
    {"unit", 1, PARATTR_UNIT, CComVariant(1000u, VT_UI4), S_OK, "UI4:1000"},
    {"relation", 1, PARATTR_RELATION, CComVariant(L"update(2)"), S_OK, "BSTR:update(2)"},
    {"display name", 1, PARATTR_DISPLAYNAME, CComVariant(L"Shown"), S_OK, "BSTR:Shown"},
    {"cache value", 1, PARATTR_CACHEVALUE, CComVariant(3), S_OK, "I4:3"},
    {"0x400000", 1, PARATTR_400000, CComVariant(L"v"), S_OK, "BSTR:v"},
    {"private properties", 1, PARATTR_PRIVATEPROPS, CComVariant(L"<p/>"), S_OK, "BSTR:<p/>"},
    {"no attribute", 1, 3, CComVariant(1), E_FAIL, nullptr},
    {"above the attributes", 1, 0x1000000, CComVariant(1), E_FAIL, nullptr},
    {"no parameter", 4711, PARATTR_NAME, CComVariant(L"n"), E_INVALIDARG, nullptr},
};

// Every attribute of a parameter as text, to see what a put changed.
std::vector<std::string> Snapshot(CDtmOwnerFake& dtm, DWORD dwParID) {
  ParInfo info;
  EXPECT_EQ(S_OK, dtm.GetItemById(dwParID, &info));
  std::vector<std::string> out;
  for (DWORD dwBit = 1; dwBit <= PARATTR_PRIVATEPROPS; dwBit <<= 1) {
    CComVariant value;
    qxfdt_detail::ReadParamAttribute(info, dwBit, &value);
    out.push_back(Describe(value));
  }
  return out;
}

TEST_F(Attributes, EachBitTakesOnlyWhatFitsItsMember) {
  for (const PutCase& c : kPuts) {
    SCOPED_TRACE(c.what);
    const DWORD dwSeen = c.id == 4711 ? 1 : c.id;
    std::vector<std::string> before = Snapshot(*m_dtm, dwSeen);
    EXPECT_EQ(c.expected, Info()->PutParameterAttribute(CComVariant(c.id, VT_UI4), CComVariant(c.attribute, VT_UI4),
                                                        c.value));
    if (c.readBack) {
      EXPECT_EQ(c.readBack, Read(c.id, c.attribute));
      // Nothing but the attribute itself changed.
      std::vector<std::string> after = Snapshot(*m_dtm, dwSeen);
      for (size_t i = 0; i < after.size(); ++i) {
        if ((1u << i) == c.attribute) continue;
        EXPECT_EQ(before[i], after[i]) << std::hex << (1u << i);
      }
    } else {
      EXPECT_EQ(before, Snapshot(*m_dtm, dwSeen));
    }
  }
}

TEST_F(Attributes, TruePersistenceIsAllBitsOfTheWord) {
  EXPECT_EQ(S_OK, Info()->PutParameterAttribute(CComVariant(2u, VT_UI4), CComVariant(PARATTR_PERSISTENT, VT_UI4),
                                                CComVariant(true)));
  ParInfo info;
  EXPECT_EQ(S_OK, m_dtm->GetParamAttributes(2, PARATTR_PERSISTENT, &info));
  EXPECT_EQ(static_cast<BOOL>(0xFFFFFFFF), info.m_bPersistent);
}

TEST_F(Attributes, TextAttributesNeverReachTheTable) {
  // A text attribute names a private property, never a member.
  std::vector<std::string> before = Snapshot(*m_dtm, 1);
  CComVariant value;
  Info()->GetParameterAttribute(CComVariant(1u, VT_UI4), CComVariant(L"4"), &value);
  EXPECT_NE("BSTR:Tag", Describe(value));
  EXPECT_EQ(S_OK, Info()->PutParameterAttribute(CComVariant(1u, VT_UI4), CComVariant(L"4"), CComVariant(L"Changed")));
  // Only the private-property document (the last member) holds the put.
  std::vector<std::string> after = Snapshot(*m_dtm, 1);
  ASSERT_EQ(before.size(), after.size());
  EXPECT_EQ(std::vector<std::string>(before.begin(), before.end() - 1),
            std::vector<std::string>(after.begin(), after.end() - 1));
  value.Clear();
  EXPECT_EQ(S_OK, Info()->GetParameterAttribute(CComVariant(1u, VT_UI4), CComVariant(L"4"), &value));
  EXPECT_EQ("BSTR:Changed", Describe(value));
}

TEST_F(Attributes, ParameterInfoDescribesAndPutsPlainly) {
  IqxFdtParameterHandler4* handler = m_dtm->Handler4();
  CComVariant value, min, max, def, status;
  CComBSTR name;
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(S_OK, handler->GetParameterInfo(CComVariant(1003u, VT_UI4), &value, &name, &vt, &min, &max, &def,
                                            &status));
  EXPECT_EQ("UI1:0", Describe(value));
  EXPECT_EQ("Selected Device Address", COwnerFake<CDtmOwnerFake>::Narrow(name));
  EXPECT_EQ(VT_UI1, vt);
  EXPECT_EQ("UI1:255", Describe(max));
  EXPECT_EQ("UI4:113", Describe(status));
  EXPECT_EQ(S_OK, handler->GetParameterInfo(CComVariant(1u, VT_UI4), nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, handler->GetParameterInfo(CComVariant(4711u, VT_UI4), nullptr, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, handler->GetParameterInfo(CComVariant(0xFFFFFFFFu, VT_UI4), nullptr, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr));

  // A put converts the value to the type, unlike the attribute put, and tells no one.
  CComVariant five(L"5"), newStatus(0x7u, VT_UI4);
  EXPECT_EQ(S_OK, handler->PutParameterInfo(CComVariant(1001u, VT_UI4), &five, &newStatus));
  EXPECT_EQ("UI4:5", Read(1001, PARATTR_VALUE));
  EXPECT_EQ("UI4:7", Read(1001, PARATTR_STATUS));
  CComVariant bad(L"x");
  EXPECT_EQ(DISP_E_TYPEMISMATCH, handler->PutParameterInfo(CComVariant(1001u, VT_UI4), &bad, &newStatus));
  EXPECT_EQ("UI4:5", Read(1001, PARATTR_VALUE));
  EXPECT_EQ(S_OK, handler->PutParameterInfo(CComVariant(1001u, VT_UI4), nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, handler->PutParameterInfo(CComVariant(4711u, VT_UI4), &five, nullptr));
  EXPECT_TRUE(m_dtm->Log().empty());
}

TEST_F(Attributes, ParametersAreCountedAndListedByAscendingId) {
  CComVariant count, id;
  EXPECT_EQ(S_OK, Info()->GetParameterCount(&count));
  EXPECT_EQ("UI4:9", Describe(count));
  const DWORD ids[] = {1, 2, 990, 991, 1001, 1002, 1003, 1004, 1005};
  for (LONG i = 0; i < 9; ++i) {
    EXPECT_EQ(S_OK, Info()->GetParameterIdByIndex(CComVariant(static_cast<int>(i)), &id));
    EXPECT_EQ("UI4:" + std::to_string(ids[i]), Describe(id));
  }
  EXPECT_EQ(E_INVALIDARG, Info()->GetParameterIdByIndex(CComVariant(9), &id));
  EXPECT_EQ(E_INVALIDARG, Info()->GetParameterIdByIndex(CComVariant(-1), &id));  // index 0xFFFFFFFF
  DWORD dwId = 0;
  EXPECT_EQ(E_INVALIDARG, m_dtm->Impl()->GetParameterIdByIndex(static_cast<LONG>(-1), &dwId));
  EXPECT_EQ(E_INVALIDARG, Info()->GetParameterCount(nullptr));
}

TEST_F(Attributes, AddressesAndModes) {
  IqxFdtParameterHandler4* handler = m_dtm->Handler4();
  CComVariant address, mode;
  EXPECT_EQ(S_OK, handler->GetParamAddress(CComVariant(1u, VT_UI4), &address));
  EXPECT_EQ("EMPTY", Describe(address));
  EXPECT_EQ(S_OK, handler->PutParameterAddress(CComVariant(1u, VT_UI4), CComVariant(L"slot 3")));
  EXPECT_EQ(S_OK, handler->GetParamAddress(CComVariant(1u, VT_UI4), &address));
  EXPECT_EQ("BSTR:slot 3", Describe(address));
  EXPECT_EQ(E_INVALIDARG, handler->GetParamAddress(CComVariant(1u, VT_UI4), nullptr));
  EXPECT_EQ(E_INVALIDARG, handler->PutParameterAddress(CComVariant(0xFFFFFFFFu, VT_UI4), CComVariant(1)));
  EXPECT_EQ(E_INVALIDARG, handler->PutParameterAddress(CComVariant(4711u, VT_UI4), CComVariant(1)));
  EXPECT_EQ(S_OK, handler->GetParameterMode(CComVariant(1u, VT_UI4), &mode));
  EXPECT_EQ("UI4:0", Describe(mode));
  EXPECT_EQ(E_POINTER, handler->GetParameterMode(CComVariant(1u, VT_UI4), nullptr));
  EXPECT_EQ(E_INVALIDARG, handler->GetParameterMode(CComVariant(4711u, VT_UI4), &mode));
}

}  // namespace
}  // namespace qxtest
