// The record stream of the data set: its exact bytes with and without the
// optional fields, loading it back, and damaged or cut streams that must
// leave the table as it was. Also the merge of loaded and defined tables.
#include "param_test_records.h"

namespace qxtest {
namespace {

class RecordStream : public ParamTest {
 protected:
  template <class TOwner>
  HRESULT Save(TOwner& owner, std::vector<BYTE>* pBytes) {
    CComPtr<IStream> stream = NewStream();
    VARIANT_BOOL success = VARIANT_FALSE;
    HRESULT hr = owner->Handler4()->SaveParameterHandler(stream, &success);
    EXPECT_EQ(VARIANT_TRUE, success);
    *pBytes = StreamBytes(stream);
    return hr;
  }
  template <class TOwner>
  HRESULT Load(TOwner& owner, const std::vector<BYTE>& bytes) {
    VARIANT_BOOL success = VARIANT_FALSE;
    HRESULT hr = owner->Handler4()->LoadParameterHandler(StreamOf(bytes), &success);
    EXPECT_EQ(VARIANT_TRUE, success);
    return hr;
  }
  static auto DtmWithBothOptions() {
    auto dtm = MakeDtmOwner();
    dtm->m_bPersistRanges = true;
    dtm->m_bPersistPrivateProps = true;
    return dtm;
  }
};

// The channel's stream: count, then id, value and status of its one parameter.
const std::vector<BYTE> kChannelStream = {
    0x03, 0x00, 0x01, 0x00, 0x00, 0x00,  // count: VT_I4 1
    0x13, 0x00, 0xE8, 0x03, 0x00, 0x00,  // id: VT_UI4 1000
    0x08, 0x00, 0x1A, 0x00, 0x00, 0x00,  // value: VT_BSTR, 26 bytes of text
    'q',  0,    'x',  0,    'F',  0,    'F', 0, ' ', 0, 'C', 0, 'h', 0, 'a', 0, 'n', 0, 'n', 0, 'e', 0, 'l', 0,
    0x00, 0x00,                          // terminator
    0x13, 0x00, 0x71, 0x00, 0x00, 0x00,  // status: VT_UI4 113
};

// The DTM's stream with ranges and private properties: its three persistent
// parameters 1, 1004 and 1005, as the golden test below sets them.
const std::vector<BYTE> kDtmStream = {
    0x03, 0x00, 0x03, 0x00, 0x00, 0x00,  // count: VT_I4 3
    // parameter 1 "Tag"
    0x13, 0x00, 0x01, 0x00, 0x00, 0x00,  // id
    0x08, 0x00, 0x1A, 0x00, 0x00, 0x00,  // value "qxFF VovaDIR"
    'q',  0,    'x',  0,    'F',  0,    'F', 0, ' ', 0, 'V', 0, 'o', 0, 'v', 0, 'a', 0, 'D', 0, 'I', 0, 'R', 0,
    0x00, 0x00,
    0x08, 0x00, 0x04, 0x00, 0x00, 0x00, '0', 0x00, 0x00, 0x00,  // minimum "0"
    0x08, 0x00, 0x04, 0x00, 0x00, 0x00, '0', 0x00, 0x00, 0x00,  // maximum "0"
    0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,             // default ""
    0x13, 0x00, 0x71, 0x01, 0x00, 0x00,                         // status 0x171 as it stands
    0x08, 0x00, 0x0A, 0x00, 0x00, 0x00, '<', 0, 'P', 0, '/', 0, '>', 0, 0x00, 0x00,  // private properties "<P/>"
    // parameter 1004 "Bus Parameters"
    0x13, 0x00, 0xEC, 0x03, 0x00, 0x00,  // id
    0x0C, 0x20, 0x02, 0x00, 0x00, 0x00,  // value: VT_ARRAY|VT_VARIANT of 2
    0x11, 0x00, 0x12,                    //   VT_UI1 18
    0x12, 0x00, 0x54, 0x00,              //   VT_UI2 84
    0x13, 0x00, 0x00, 0x00, 0x00, 0x00,  // minimum VT_UI4 0 (does not convert to the array type)
    0x13, 0x00, 0x00, 0x00, 0x00, 0x00,  // maximum VT_UI4 0
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,  // default: an array the form cannot hold, as VT_EMPTY
    0x13, 0x00, 0x71, 0x00, 0x00, 0x00,              // status 113
    0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,  // private properties ""
    // parameter 1005 "Selected qxFF device"
    0x13, 0x00, 0xED, 0x03, 0x00, 0x00,              // id
    0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,  // value ""
    0x08, 0x00, 0x04, 0x00, 0x00, 0x00, '0', 0x00, 0x00, 0x00,
    0x08, 0x00, 0x04, 0x00, 0x00, 0x00, '0', 0x00, 0x00, 0x00,
    0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x13, 0x00, 0x71, 0x00, 0x00, 0x00,
    0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
};

CComVariant TwoElementArray() {
  CComVariant v;
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  LONG i = 0;
  CComVariant first(BYTE(18));
  SafeArrayPutElement(v.parray, &i, &first);
  i = 1;
  CComVariant second;
  second.vt = VT_UI2;
  second.uiVal = 84;
  SafeArrayPutElement(v.parray, &i, &second);
  return v;
}

std::vector<SParamDef> GoldenDtmTable() {
  std::vector<SParamDef> defs = DtmDefinitions();
  for (SParamDef& d : defs) {
    if (d.id == 1) {
      d.status = 0x171;
      d.privateProps = CComVariant(L"<P/>");
    }
    if (d.id == 1004) d.value = TwoElementArray();
  }
  return defs;
}

TEST_F(RecordStream, TheChannelWritesCountIdValueAndStatus) {
  auto channel = MakeChannelOwner();
  Define(channel, {ChannelDefinition()});
  std::vector<BYTE> bytes;
  ASSERT_EQ(S_OK, Save(channel, &bytes));
  EXPECT_EQ(kChannelStream, bytes);
}

TEST_F(RecordStream, TheDtmWritesRangesAndPrivatePropertiesOfItsPersistentParameters) {
  auto dtm = DtmWithBothOptions();
  Define(dtm, GoldenDtmTable());
  std::vector<BYTE> bytes;
  ASSERT_EQ(S_OK, Save(dtm, &bytes));
  EXPECT_EQ(kDtmStream, bytes);
}

TEST_F(RecordStream, TheDtmStreamLoadsBackWithTheTransientBitCleared) {
  auto dtm = DtmWithBothOptions();
  Define(dtm, DtmDefinitions());
  std::vector<std::string> before = TableOf(dtm);
  ASSERT_EQ(S_OK, Load(dtm, kDtmStream));
  std::vector<std::string> after = TableOf(dtm);
  ASSERT_EQ(before.size(), after.size());
  // Only the three stored parameters changed; the array default kept its definition.
  std::vector<std::string> expected = before;
  expected[0] =
      "1 value=BSTR:qxFF VovaDIR status=113 min=BSTR:0 max=BSTR:0 def=BSTR: props=BSTR:<P/>";
  expected[7] = "1004 value=ARRAY(VARIANT)[UI1:18,UI2:84] status=113 min=UI4:0 max=UI4:0 def=ARRAY(VARIANT)[] "
                "props=BSTR:";
  EXPECT_EQ(expected, after);
  EXPECT_EQ(std::vector<std::string>{}, dtm->Log({"StorageState", "AxMessage", "VariableEvent"}));
}

TEST_F(RecordStream, SavedTablesLoadBackUnchanged) {
  struct Case {
    const char* what;
    bool ranges, privateProps;
  } cases[] = {{"no options", false, false}, {"ranges", true, false}, {"private properties", false, true},
               {"both", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto source = MakeDtmOwner();
    source->m_bPersistRanges = c.ranges;
    source->m_bPersistPrivateProps = c.privateProps;
    Define(source, DtmDefinitions());
    source->Handler4()->SetParameterValue(CComVariant(1u, VT_UI4), CComVariant(L"Another tag"));
    source->Handler4()->SetParameterValue(CComVariant(1004u, VT_UI4), PackedBusParameters(21));
    source->Handler4()->SetParameterValue(CComVariant(1005u, VT_UI4), CComVariant(L"USB 1"));
    source->Info()->PutParameterAttribute(CComVariant(1005u, VT_UI4), CComVariant(PARATTR_PRIVATEPROPS, VT_UI4),
                                          CComVariant(L"<PrivateProperties> </PrivateProperties>"));
    std::vector<BYTE> bytes;
    ASSERT_EQ(S_OK, Save(source, &bytes));

    auto target = MakeDtmOwner();
    target->m_bPersistRanges = c.ranges;
    target->m_bPersistPrivateProps = c.privateProps;
    Define(target, DtmDefinitions());
    ASSERT_EQ(S_OK, Load(target, bytes));
    EXPECT_EQ("BSTR:Another tag", ValueOf(target, 1));
    EXPECT_EQ(ValueOf(source, 1004), ValueOf(target, 1004));
    EXPECT_EQ("BSTR:USB 1", ValueOf(target, 1005));
    for (DWORD id : {1u, 1004u, 1005u}) EXPECT_EQ(0u, StatusOf(target, id) & PS_TRANSIENT) << id;
    ParInfo info;
    target->GetItemById(1005, &info);
    EXPECT_EQ(c.privateProps ? "BSTR:<PrivateProperties> </PrivateProperties>" : "BSTR:",
              Describe(info.m_vAttr800000));
    // Records that are not persistent are neither stored nor touched.
    EXPECT_EQ(ValueOf(source, 1002), ValueOf(target, 1002));
  }
}

// Ranges and private properties that their single-value form cannot carry
// are stored empty, and an empty stored field keeps the definition's.
TEST_F(RecordStream, OptionalFieldsTheFormCannotCarryAreStoredEmpty) {
  CComVariant numbers;
  numbers.vt = VT_ARRAY | VT_I4;
  numbers.parray = SafeArrayCreateVector(VT_I4, 0, 2);
  CComVariant bytes;
  bytes.vt = VT_ARRAY | VT_UI1;
  bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 1);
  SParamDef def = {5, L"Five", VT_BSTR, CComVariant(L"v"), TRUE, 113, numbers, CComVariant(L"9"), CComVariant(L"d"),
                   bytes};
  auto source = DtmWithBothOptions();
  Define(source, {def});
  std::vector<BYTE> stream;
  ASSERT_EQ(S_OK, Save(source, &stream));
  const std::vector<BYTE> expected = {
      0x03, 0x00, 0x01, 0x00, 0x00, 0x00,                         // count 1
      0x13, 0x00, 0x05, 0x00, 0x00, 0x00,                         // id 5
      0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 'v', 0x00, 0x00, 0x00,  // value "v"
      0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,             // minimum: an array of numbers, stored empty
      0x08, 0x00, 0x04, 0x00, 0x00, 0x00, '9', 0x00, 0x00, 0x00,  // maximum "9"
      0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 'd', 0x00, 0x00, 0x00,  // default "d"
      0x13, 0x00, 0x71, 0x00, 0x00, 0x00,                         // status
      0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,             // private properties: a byte array, stored empty
  };
  EXPECT_EQ(expected, stream);

  auto target = DtmWithBothOptions();
  def.value = CComVariant(L"old");
  def.max = CComVariant(L"1");
  Define(target, {def});
  ASSERT_EQ(S_OK, Load(target, stream));
  EXPECT_EQ(std::vector<std::string>{"5 value=BSTR:v status=113 min=ARRAY(I4)[I4:0,I4:0] max=BSTR:9 def=BSTR:d "
                                     "props=ARRAY(UI1)[UI1:0]"},
            TableOf(target));
}

// A data set saved by a user whose decimal separator is "," loads with the
// same numbers for a user whose separator is ".", and the other way round.
TEST_F(RecordStream, DecimalsLoadTheSameUnderTheOtherSeparator) {
  auto Decimal = [](double d) {
    CComVariant v;
    VarDecFromR8(d, &v.decVal);
    v.vt = VT_DECIMAL;  // shares its place with the decimal's reserved word
    return v;
  };
  auto Number = [](const VARIANT& v) {
    double d = 0;
    EXPECT_EQ(VT_DECIMAL, v.vt);
    VarR8FromDec(&v.decVal, &d);
    return d;
  };
  const SParamDef gain = {7, L"Gain", VT_DECIMAL, Decimal(2.75), TRUE, PS_STANDARD,
                          Decimal(-0.5), Decimal(1000.25), Decimal(1.5)};
  const struct {
    const wchar_t* saver;
    const wchar_t* loader;
  } cases[] = {{L",", L"."}, {L".", L","}};
  for (const auto& c : cases) {
    SCOPED_TRACE("saved under " + qx::WideToUtf8(c.saver));
    auto source = DtmWithBothOptions();
    Define(source, {gain});
    std::vector<BYTE> bytes;
    {
      DecimalSeparator saving(c.saver);
      ASSERT_EQ(S_OK, Save(source, &bytes));
    }
    auto target = DtmWithBothOptions();
    SParamDef blank = gain;
    blank.value = blank.min = blank.max = blank.def = Decimal(0);
    Define(target, {blank});
    DecimalSeparator loading(c.loader);
    ASSERT_EQ(S_OK, Load(target, bytes));
    ParInfo info;
    ASSERT_EQ(S_OK, target->GetItemById(7, &info));
    EXPECT_EQ(2.75, Number(info.m_vValue));
    EXPECT_EQ(-0.5, Number(info.m_vMinValue));
    EXPECT_EQ(1000.25, Number(info.m_vMaxValue));
    EXPECT_EQ(1.5, Number(info.m_vDefaultValue));
  }
}

TEST_F(RecordStream, AValueTheStreamCannotCarryFailsTheSave) {
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  CComVariant square;
  square.vt = VT_ARRAY | VT_I4;
  square.parray = SafeArrayCreate(VT_I4, 2, bounds);
  auto owner = MakeDtmOwner();
  Define(owner, {{6, L"Square", VT_ARRAY | VT_I4, square}});
  std::vector<BYTE> bytes;
  EXPECT_TRUE(FAILED(Save(owner, &bytes)));
}

TEST_F(RecordStream, EmptyTablesAndTablesWithoutPersistentRecordsStoreTheCountZero) {
  const std::vector<BYTE> zero = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00};
  auto empty = MakeDtmOwner();
  std::vector<BYTE> bytes;
  ASSERT_EQ(S_OK, Save(empty, &bytes));
  EXPECT_EQ(zero, bytes);

  auto volatileOnly = MakeChannelOwner();
  SParamDef def = ChannelDefinition();
  def.persistent = FALSE;
  Define(volatileOnly, {def});
  ASSERT_EQ(S_OK, Save(volatileOnly, &bytes));
  EXPECT_EQ(zero, bytes);

  auto dtm = MakeDtmOwner();
  Define(dtm, DtmDefinitions());
  std::vector<std::string> before = TableOf(dtm);
  EXPECT_EQ(S_OK, Load(dtm, zero));
  EXPECT_EQ(before, TableOf(dtm));
}

TEST_F(RecordStream, ARecordOfAnUndefinedParameterIsSkippedWhole) {
  for (bool options : {false, true}) {
    SCOPED_TRACE(options ? "with options" : "without options");
    auto source = MakeDtmOwner();
    source->m_bPersistRanges = source->m_bPersistPrivateProps = options;
    Define(source, {{1, L"First", VT_BSTR, CComVariant(L"one")},
                    {7, L"Gone", VT_ARRAY | VT_VARIANT, PackedBusParameters(3)},
                    {9, L"Last", VT_UI4, CComVariant(99u, VT_UI4), TRUE, 0x171}});
    std::vector<BYTE> bytes;
    ASSERT_EQ(S_OK, Save(source, &bytes));

    auto target = MakeDtmOwner();
    target->m_bPersistRanges = target->m_bPersistPrivateProps = options;
    Define(target, {{1, L"First", VT_BSTR, CComVariant(L"")}, {9, L"Last", VT_UI4, CComVariant(0u, VT_UI4)}});
    ASSERT_EQ(S_OK, Load(target, bytes));
    EXPECT_EQ("BSTR:one", ValueOf(target, 1));
    EXPECT_EQ("UI4:99", ValueOf(target, 9));
    EXPECT_EQ(0x71u, StatusOf(target, 9));
    LONG count = 0;
    target->Count(&count);
    EXPECT_EQ(2, count);
  }
}

TEST_F(RecordStream, EveryCutOfTheStreamFailsAndLeavesTheTable) {
  struct Case {
    const char* what;
    const std::vector<BYTE>* stream;
    bool options;
  } cases[] = {{"channel", &kChannelStream, false}, {"dtm", &kDtmStream, true}};
  for (const Case& c : cases) {
    auto owner = MakeDtmOwner();
    owner->m_bPersistRanges = owner->m_bPersistPrivateProps = c.options;
    Define(owner, DtmDefinitions());
    owner->AddParameter(MakeRecord(ChannelDefinition()));
    const std::vector<std::string> before = TableOf(owner);
    for (size_t length = 0; length < c.stream->size(); ++length) {
      std::vector<BYTE> cut(c.stream->begin(), c.stream->begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_TRUE(FAILED(Load(owner, cut))) << c.what << " cut at " << length;
      ASSERT_EQ(before, TableOf(owner)) << c.what << " cut at " << length;
    }
    EXPECT_EQ(S_OK, Load(owner, *c.stream)) << c.what;
  }
}

TEST_F(RecordStream, DamagedStreamsFailAndLeaveTheTable) {
  auto owner = MakeChannelOwner();
  Define(owner, {ChannelDefinition()});
  const std::vector<std::string> before = TableOf(owner);
  const std::vector<BYTE> id = {0x13, 0x00, 0xE8, 0x03, 0x00, 0x00};
  const std::vector<BYTE> value = {0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 'x', 0x00, 0x00, 0x00};
  const std::vector<BYTE> status = {0x13, 0x00, 0x71, 0x00, 0x00, 0x00};
  auto join = [](std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<BYTE> one = {0x03, 0x00, 0x01, 0x00, 0x00, 0x00};
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
  } cases[] = {
      {"negative count", {0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"count beyond the stream", join({{0x03, 0x00, 0xFF, 0xFF, 0xFF, 0x7F}, id, value, status})},
      {"count of a text that is no number", {0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 'x', 0x00, 0x00, 0x00}},
      {"count of an array type", join({{0x03, 0x20, 0x01, 0x00, 0x00, 0x00}, id, value, status})},
      {"id as a text that is no number",
       join({one, {0x08, 0x00, 0x08, 0x00, 0x00, 0x00, 'a', 0, 'b', 0, 'c', 0, 0x00, 0x00}, value, status})},
      {"id as a byte array", join({one, {0x11, 0x20, 0x06, 0x00, 0x00, 0x00, '0', 0, '1', 0, 0x00, 0x00}, value, status})},
      {"value array longer than the stream", join({one, id, {0x0C, 0x20, 0xFF, 0xFF, 0xFF, 0x0F}, status})},
      {"value text longer than the stream", join({one, id, {0x08, 0x00, 0x00, 0x10, 0x00, 0x00, 'x', 0x00}, status})},
      {"text of odd length", join({one, id, {0x08, 0x00, 0x03, 0x00, 0x00, 0x00, 'x', 0x00, 0x00}, status})},
      {"status that is no number",
       join({one, id, value, {0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 'x', 0x00, 0x00, 0x00}})},
      {"a second record missing", join({{0x03, 0x00, 0x02, 0x00, 0x00, 0x00}, id, value, status})},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(FAILED(Load(owner, c.bytes))) << c.what;
    EXPECT_EQ(before, TableOf(owner)) << c.what;
  }
  // The same records, undamaged, load.
  EXPECT_EQ(S_OK, Load(owner, join({one, id, value, status})));
  EXPECT_EQ("BSTR:x", ValueOf(owner, 1000));
}

// A stored value its parameter cannot hold is damage like any other: the
// stream fails whole (the good record before it is not taken either) and
// the table stays; a value that converts to the parameter's type loads and
// saves again.
TEST_F(RecordStream, AValueOfATypeItsParameterCannotHoldIsDamage) {
  auto join = [](std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<BYTE> two = {0x03, 0x00, 0x02, 0x00, 0x00, 0x00};
  const std::vector<BYTE> status = {0x13, 0x00, 0x71, 0x00, 0x00, 0x00};
  const std::vector<BYTE> text = {0x13, 0x00, 0x01, 0x00, 0x00, 0x00};    // id 1, a text parameter
  const std::vector<BYTE> number = {0x13, 0x00, 0x09, 0x00, 0x00, 0x00};  // id 9, a VT_UI4 parameter
  const std::vector<BYTE> goodText = join({text, {0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 'n', 0x00, 0x00, 0x00}, status});
  const std::vector<BYTE> goodNumber = join({number, {0x13, 0x00, 0x06, 0x00, 0x00, 0x00}, status});
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    bool bLoads;
  } cases[] = {
      {"text stored as VT_NULL",
       join({two, goodNumber, text, {0x01, 0x00, 0x04, 0x00, 0x00, 0x00, '7', 0x00, 0x00, 0x00}, status}), false},
      {"text stored as VT_ERROR", join({two, goodNumber, text, {0x0A, 0x00, 0x04, 0x00, 0x0A, 0x80}, status}), false},
      {"number stored as a text that is no number",
       join({two, goodText, number, {0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 'x', 0x00, 0x00, 0x00}, status}), false},
      {"number stored as VT_NULL",
       join({two, goodText, number, {0x01, 0x00, 0x04, 0x00, 0x00, 0x00, '7', 0x00, 0x00, 0x00}, status}), false},
      {"text stored as a number", join({two, goodNumber, text, {0x03, 0x00, 0x07, 0x00, 0x00, 0x00}, status}), true},
      {"number stored as a number text",
       join({two, goodText, number, {0x08, 0x00, 0x04, 0x00, 0x00, 0x00, '7', 0x00, 0x00, 0x00}, status}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto owner = MakeDtmOwner();
    Define(owner, {{1, L"Text", VT_BSTR, CComVariant(L"t")}, {9, L"Number", VT_UI4, CComVariant(5u, VT_UI4)}});
    const std::vector<std::string> before = TableOf(owner);
    if (!c.bLoads) {
      EXPECT_TRUE(FAILED(Load(owner, c.bytes)));
      EXPECT_EQ(before, TableOf(owner));
      continue;
    }
    EXPECT_EQ(S_OK, Load(owner, c.bytes));
    std::vector<BYTE> saved;
    EXPECT_EQ(S_OK, Save(owner, &saved));
  }
}

TEST_F(RecordStream, ArgumentsAreChecked) {
  auto owner = MakeDtmOwner();
  CComPtr<IStream> stream = NewStream();
  VARIANT_BOOL success = VARIANT_FALSE;
  EXPECT_EQ(E_INVALIDARG, owner->Handler4()->SaveParameterHandler(stream, nullptr));
  EXPECT_EQ(E_INVALIDARG, owner->Handler4()->LoadParameterHandler(stream, nullptr));
  // Saving sets the flag before it looks for the stream; loading looks first.
  EXPECT_EQ(E_INVALIDARG, owner->Handler4()->SaveParameterHandler(owner->GetControllingUnknown(), &success));
  EXPECT_EQ(VARIANT_TRUE, success);
  success = VARIANT_FALSE;
  EXPECT_EQ(E_INVALIDARG, owner->Handler4()->LoadParameterHandler(owner->GetControllingUnknown(), &success));
  EXPECT_EQ(VARIANT_FALSE, success);
  EXPECT_EQ(E_INVALIDARG, owner->Handler4()->LoadParameterHandler(nullptr, &success));

  EXPECT_EQ(S_OK, owner->Handler4()->InitNewParameterHandler(&success));
  EXPECT_EQ(VARIANT_TRUE, success);
  EXPECT_EQ(E_INVALIDARG, owner->Handler4()->InitNewParameterHandler(nullptr));
}

// ---- merging tables ----

class TableMerge : public ParamTest {};

TEST_F(TableMerge, ALoadedTableReplacesOnlyTheRecordsItHolds) {
  auto owner = MakeDtmOwner();
  Define(owner, {{1, L"One", VT_UI4, CComVariant(1u, VT_UI4)}, {2, L"Two", VT_UI4, CComVariant(2u, VT_UI4)}});
  CParamCollection loaded;
  loaded.AddParameter(MakeRecord({2, L"Two", VT_UI4, CComVariant(22u, VT_UI4), TRUE, 0x10}));
  loaded.AddParameter(MakeRecord({3, L"Three", VT_UI4, CComVariant(3u, VT_UI4)}));
  EXPECT_EQ(S_OK, owner->LoadParamCollection(&loaded));
  EXPECT_EQ("UI4:1", ValueOf(owner, 1));
  EXPECT_EQ("UI4:22", ValueOf(owner, 2));
  EXPECT_EQ(0x10u, StatusOf(owner, 2));
  EXPECT_FALSE(owner->HasParameter(3));
  EXPECT_EQ(E_INVALIDARG, owner->LoadParamCollection(nullptr));
}

TEST_F(TableMerge, ExtendingAddsOnlyTheMissingRecords) {
  auto owner = MakeDtmOwner();
  Define(owner, {{1, L"One", VT_UI4, CComVariant(1u, VT_UI4)}});
  CParamCollection other;
  other.AddParameter(MakeRecord({1, L"One", VT_UI4, CComVariant(11u, VT_UI4)}));
  other.AddParameter(MakeRecord({5, L"Five", VT_BSTR, CComVariant(L"five")}));
  EXPECT_EQ(S_OK, owner->ExtendParamCollection(&other));
  EXPECT_EQ("UI4:1", ValueOf(owner, 1));
  EXPECT_EQ("BSTR:five", ValueOf(owner, 5));
  EXPECT_EQ(E_INVALIDARG, owner->ExtendParamCollection(nullptr));
}

}  // namespace
}  // namespace qxtest
