// The DTM's data set: the stream form against bytes written by hand, the
// property-bag form of the same, the round trip into a new DTM (also in
// another process), every damaged form refused with nothing changed, the
// failures of saving, and the channel section with its XML forms.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cwctype>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

#include "data_set_test_support.h"
#include "support/build_paths.h"
#include "support/capped_stream.h"
#include "support/child_process.h"

namespace qxdtmtest {
namespace {

// The device type of the known state.
const wchar_t kKnownDeviceType[] =
    L"<fdt:DtmDeviceType xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:VersionInformation name=\"qxFF "
    L"Adapter\"/></fdt:DtmDeviceType>";

// A hand-written byte file: two hex digits a byte, u"text" for the
// UTF-16LE units of a text (no closing zero), # to the end of a line a comment.
std::vector<BYTE> ReadByteFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::vector<BYTE> bytes;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == 'u' && i + 1 < text.size() && text[i + 1] == '"') {
      i += 2;
      std::string run;
      while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        run += text[i++];
      }
      ++i;
      for (wchar_t w : qx::Utf8ToWide(run)) {
        bytes.push_back(static_cast<BYTE>(w & 0xFF));
        bytes.push_back(static_cast<BYTE>((w >> 8) & 0xFF));
      }
    } else if (std::isxdigit(static_cast<unsigned char>(c))) {
      bytes.push_back(static_cast<BYTE>(std::stoi(text.substr(i, 2), nullptr, 16)));
      i += 2;
    } else {
      ++i;
    }
  }
  return bytes;
}

std::vector<BYTE> KnownStateBytes() {
  return ReadByteFile(qxtest::SourceDir() + "/tests/dtm/data/known_state.dataset");
}

std::wstring Hex(const std::vector<BYTE>& bytes) {
  static const wchar_t digits[] = L"0123456789ABCDEF";
  std::wstring hex;
  for (BYTE b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 0xF];
  }
  return hex;
}

std::string Dump(const std::vector<BYTE>& bytes) {
  std::ostringstream out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char cell[4];
    std::snprintf(cell, sizeof cell, "%02X", bytes[i]);
    out << cell << ((i % 16 == 15) ? "\n" : " ");
  }
  return out.str();
}

std::string Describe(const SDataSetView& v) {
  std::ostringstream out;
  out << qx::WideToUtf8(v.deviceType) << "\n";
  for (const auto& p : v.parameters) out << p.first << "=" << qx::WideToUtf8(p.second) << "\n";
  for (const auto& c : v.channels) out << qx::WideToUtf8(c) << "\n";
  out << "state " << v.dataSetState << " ranges " << v.ranges << " private " << v.privateProps << "\n";
  return out.str();
}

using qxtest::CappedStream;

class DataSetFormTest : public DataSetTest {
 protected:
  // A DTM in dsCONFIGURED in the known state.
  CqxFFvovaDir* KnownDtm() {
    CqxFFvovaDir* dtm = NewDtm();
    if (!dtm) return nullptr;
    Configure(dtm);
    {
      std::lock_guard<std::mutex> g(dtm->m_lockFrame);
      dtm->m_bsDeviceType = kKnownDeviceType;
    }
    GiveKnownState(dtm);
    return dtm;
  }
  // A DTM in dsUP with a state of its own, for loads that must not change it.
  CqxFFvovaDir* PriorDtm() {
    CqxFFvovaDir* dtm = NewDtm();
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, dtm->InitNewDtm(&ok));
    {
      std::lock_guard<std::mutex> g(dtm->m_lockFrame);
      dtm->m_bsDeviceType = L"<fdt:DtmDeviceType xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"/>";
    }
    EXPECT_EQ(S_OK, dtm->SetParameterValue(CComVariant(QXFDT_PARID_TAG, VT_UI4), CComVariant(L"prior")));
    EXPECT_EQ(S_OK, dtm->SetDataSetState(1));
    EXPECT_EQ(dsUP, dtm->m_eDtmState.load());
    return dtm;
  }
};

// ---- the forms, byte for byte ---------------------------------------------------

TEST_F(DataSetFormTest, TheKnownStateSavesAsTheHandWrittenBytes) {
  const std::vector<BYTE> expected = KnownStateBytes();
  ASSERT_GT(expected.size(), 100u) << "the byte file was not found";
  CqxFFvovaDir* dtm = KnownDtm();
  ASSERT_NE(nullptr, dtm);
  const std::vector<BYTE> saved = SaveStream(dtm);
  EXPECT_EQ(expected, saved) << "saved:\n" << Dump(saved) << "\nexpected:\n" << Dump(expected);
  EXPECT_EQ(S_FALSE, Stream(dtm)->IsDirty());
}

TEST_F(DataSetFormTest, TheHandWrittenBytesLoadBackToTheKnownState) {
  CqxFFvovaDir* known = KnownDtm();
  ASSERT_NE(nullptr, known);
  SaveStream(known);  // sets its format bits
  CqxFFvovaDir* dtm = NewDtm();
  CComPtr<IStream> stream = StreamOf(KnownStateBytes());
  ASSERT_EQ(S_OK, Stream(dtm)->Load(stream));
  EXPECT_EQ(dsEXISTINGCREATED, dtm->m_eDtmState.load());
  EXPECT_EQ(S_FALSE, Stream(dtm)->IsDirty());
  EXPECT_EQ(Describe(View(known)), Describe(View(dtm)));
  // The frame goes on with it: its channel is initialised with the device type.
  Enable(dtm, L"dtm2");
  EXPECT_EQ(dsRUNNING, dtm->m_eDtmState.load());
  ConfigureOnly(dtm);
  // Saved again it loads to the same state once more.
  CqxFFvovaDir* again = NewDtm();
  ASSERT_EQ(S_OK, Stream(again)->Load(StreamOf(SaveStream(dtm))));
  EXPECT_EQ(Describe(View(known)), Describe(View(again)));
}

TEST_F(DataSetFormTest, ThePropertyBagHoldsTheSameBytesAsHexText) {
  std::vector<BYTE> layout = KnownStateBytes();
  layout.resize(layout.size() - 4);  // no trailer in this form
  CqxFFvovaDir* known = KnownDtm();
  ASSERT_NE(nullptr, known);
  qxtest::CPropertyBag* bag = nullptr;
  CComPtr<IPropertyBag> spBag = qxtest::CPropertyBag::Create(&bag);
  ASSERT_EQ(S_OK, Bag(known)->Save(spBag, TRUE, TRUE));
  CComVariant saved = bag->Get(QXFDT_DATASET_PROPERTY);
  ASSERT_EQ(VT_BSTR, saved.vt);
  EXPECT_EQ(Hex(layout), std::wstring(saved.bstrVal));

  // Lower-case digits load too.
  std::wstring lower = Hex(layout);
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  for (const std::wstring& text : {Hex(layout), lower}) {
    CqxFFvovaDir* dtm = NewDtm();
    bag->Set(QXFDT_DATASET_PROPERTY, CComVariant(text.c_str()));
    ASSERT_EQ(S_OK, Bag(dtm)->Load(spBag, nullptr));
    EXPECT_EQ(dsEXISTINGCREATED, dtm->m_eDtmState.load());
    EXPECT_EQ(Describe(View(known)), Describe(View(dtm)));
  }
}

// ---- the storage state and the frame ----------------------------------------------

TEST_F(DataSetFormTest, ASaveMakesTheDataSetPersistentAndAChangeAsksTheFrameOnce) {
  CqxFFvovaDir* dtm = KnownDtm();
  ASSERT_NE(nullptr, dtm);
  DWORD storage = 0;
  ASSERT_EQ(S_OK, dtm->GetStorageState(&storage));
  EXPECT_EQ(1u, storage) << "changed since the new data set";
  SaveStream(dtm);
  ASSERT_EQ(S_OK, dtm->GetStorageState(&storage));
  EXPECT_EQ(0u, storage);

  log_->Clear();
  ASSERT_EQ(S_OK, dtm->SetDelaySaveRequest(TRUE));
  ASSERT_EQ(S_OK, dtm->SetDelaySaveRequest(TRUE));
  ASSERT_EQ(S_OK, dtm->SetParameterValue(CComVariant(QXFDT_PARID_TAG, VT_UI4), CComVariant(L"T2")));
  ASSERT_EQ(S_OK, dtm->SetParameterValue(CComVariant(QXFDT_PARID_SELECTED_DEVICE, VT_UI4), CComVariant(L"d2")));
  ASSERT_EQ(S_OK, dtm->SetDelaySaveRequest(FALSE));
  EXPECT_TRUE(log_->Find("IFdtContainer::SaveRequest").empty()) << "held until the last bracket closes";
  ASSERT_EQ(S_OK, dtm->SetDelaySaveRequest(FALSE));
  EXPECT_EQ(1u, log_->Find("IFdtContainer::SaveRequest").size());
  ASSERT_EQ(S_OK, dtm->GetStorageState(&storage));
  EXPECT_EQ(1u, storage);
  // A release without a hold changes nothing.
  ASSERT_EQ(S_OK, dtm->SetDelaySaveRequest(FALSE));
  EXPECT_EQ(1u, log_->Find("IFdtContainer::SaveRequest").size());
}

TEST_F(DataSetFormTest, ASaveOfAPersistentDataSetTellsTheFrameTheTransientParameters) {
  CqxFFvovaDir* dtm = KnownDtm();
  ASSERT_NE(nullptr, dtm);
  log_->Clear();
  SaveStream(dtm);
  ASSERT_TRUE(log_->WaitFor([](const qxframe::SCallEntry& e) { return e.what == "IDtmEvents::OnParameterChanged"; },
                            5000));
  const std::vector<qxframe::SCallEntry> notices = log_->Find("IDtmEvents::OnParameterChanged");
  ASSERT_EQ(1u, notices.size());
  EXPECT_THAT(notices[0].args, ::testing::HasSubstr("<OnParameterChangedDocument>"));
  EXPECT_THAT(notices[0].args, ::testing::HasSubstr("dev-7"));
  ParInfo info;
  ASSERT_EQ(S_OK, dtm->GetItemById(QXFDT_PARID_SELECTED_DEVICE, &info));
  EXPECT_EQ(0u, info.m_dwStatus & PS_TRANSIENT) << "persistent now";
}

TEST_F(DataSetFormTest, ASaveThatCannotWriteEverythingIsRefusedAndTheDataSetStaysTransient) {
  CqxFFvovaDir* dtm = KnownDtm();
  ASSERT_NE(nullptr, dtm);
  const size_t whole = KnownStateBytes().size();
  const ULONG whole32 = static_cast<ULONG>(whole);
  for (ULONG room : std::vector<ULONG>{0, 10, 200, whole32 - 6, whole32 - 1}) {
    CappedStream stream(room);
    EXPECT_EQ(S_FALSE, Stream(dtm)->Save(&stream, TRUE)) << "room " << room;
    DWORD storage = 0;
    ASSERT_EQ(S_OK, dtm->GetStorageState(&storage));
    EXPECT_EQ(1u, storage) << "room " << room;
    EXPECT_EQ(S_OK, Stream(dtm)->IsDirty());
  }
  CappedStream enough(static_cast<ULONG>(whole));
  EXPECT_EQ(S_OK, Stream(dtm)->Save(&enough, TRUE));
}

TEST_F(DataSetFormTest, LoadSaveAndInitNewTakeOnlyTheirStates) {
  CqxFFvovaDir* dtm = KnownDtm();
  ASSERT_NE(nullptr, dtm);
  dtm->SetDTMState(dsRUNNING);
  CComPtr<IStream> stream;
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  EXPECT_EQ(S_FALSE, Stream(dtm)->Save(stream, TRUE));
  EXPECT_TRUE(StreamBytes(stream).empty()) << "nothing written";
  qxtest::CPropertyBag* bag = nullptr;
  CComPtr<IPropertyBag> spBag = qxtest::CPropertyBag::Create(&bag);
  EXPECT_EQ(S_FALSE, Bag(dtm)->Save(spBag, TRUE, TRUE));
  EXPECT_EQ(S_FALSE, Stream(dtm)->Load(StreamOf(KnownStateBytes())));
  EXPECT_EQ(S_FALSE, Stream(dtm)->InitNew());
  EXPECT_EQ(dsRUNNING, dtm->m_eDtmState.load());
}

// ---- damaged data sets -------------------------------------------------------------

// The offset of the string field that holds the text, in UTF-16LE, minus its count.
size_t FieldOf(const std::vector<BYTE>& bytes, const std::wstring& text) {
  std::vector<BYTE> needle;
  for (wchar_t w : text) {
    needle.push_back(static_cast<BYTE>(w & 0xFF));
    needle.push_back(static_cast<BYTE>(w >> 8));
  }
  auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  return it == bytes.end() ? 0 : static_cast<size_t>(it - bytes.begin()) - 4;
}

void PutDWord(std::vector<BYTE>* bytes, size_t at, DWORD value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<BYTE>(value >> (8 * i));
}

struct SDamage {
  const char* what;
  std::function<void(std::vector<BYTE>*)> damage;
};

TEST_F(DataSetFormTest, EveryDamagedStreamIsRefusedAndTheDtmStaysAsItWas) {
  const std::vector<BYTE> good = KnownStateBytes();
  const size_t deviceType = 0;
  const size_t id = FieldOf(good, L"093ABAB7");
  const size_t formatVersion = FieldOf(good, L"{00000003");
  const size_t channelName = FieldOf(good, L"FFH1Channel");
  const size_t channelTag = FieldOf(good, L"Line A");
  ASSERT_TRUE(id && formatVersion && channelName && channelTag);
  const size_t state = good.size() - 4 - 6;  // field 7 before the trailer
  const SDamage cases[] = {
      {"a device-type count beyond what remains", [&](auto* b) { PutDWord(b, deviceType, 0x1000); }},
      {"a device-type count above the limit", [&](auto* b) { PutDWord(b, deviceType, 0x100002); }},
      {"a string field of one byte", [&](auto* b) { PutDWord(b, deviceType, 1); }},
      {"an odd byte count", [&](auto* b) { PutDWord(b, id, 73); }},
      {"a text without its closing zero", [&](auto* b) { (*b)[id + 4 + 72] = 'x'; }},
      {"a device type that is no element", [&](auto* b) { (*b)[deviceType + 4] = 'x'; }},
      {"a wrong identifier", [&](auto* b) { (*b)[id + 4 + 6] = 'b'; }},
      {"a DTM version stored as VT_I4", [&](auto* b) {
         std::vector<BYTE> v = {0x03, 0x00, 0x01, 0x00, 0x00, 0x00};
         const size_t at = id + 4 + 74;
         b->erase(b->begin() + at, b->begin() + at + 2 + 4 + 16);
         b->insert(b->begin() + at, v.begin(), v.end());
       }},
      {"a DTM version of an object type", [&](auto* b) { (*b)[id + 4 + 74] = 0x09; }},
      {"a wrong format version", [&](auto* b) { (*b)[formatVersion + 4 + 2 * 30] = '1'; }},
      {"a short format version", [&](auto* b) { PutDWord(b, formatVersion, 76); }},
      {"a channel name of odd length", [&](auto* b) { PutDWord(b, channelName, 23); }},
      {"a channel name beyond what remains", [&](auto* b) { PutDWord(b, channelName, 0x8000); }},
      {"a channel CLSID that is no UUID", [&](auto* b) { (*b)[channelName + 4 + 24 + 4] = 'Z'; }},
      {"a channel tag without its closing zero", [&](auto* b) { (*b)[channelTag + 4 + 12] = 'x'; }},
      {"a channel version above the known one", [&](auto* b) { PutDWord(b, state - 4, 0x0C01); }},
      {"a data-set state of 4", [&](auto* b) { (*b)[state + 2] = 4; }},
      {"a data-set state of a floating type", [&](auto* b) { (*b)[state] = 0x05; }},
      {"a trailer above 0x0C00", [&](auto* b) { PutDWord(b, b->size() - 4, 0x0C01); }},
      {"one byte more in a channel tag count", [&](auto* b) { PutDWord(b, channelTag, 15); }},
  };
  CqxFFvovaDir* dtm = PriorDtm();
  const SDataSetView before = View(dtm);
  auto refused = [&](const std::vector<BYTE>& bytes, const std::string& what) {
    CComPtr<IStream> stream = StreamOf(bytes);
    EXPECT_EQ(S_FALSE, Stream(dtm)->Load(stream)) << what;
    const SDataSetView after = View(dtm);
    EXPECT_EQ(Describe(before), Describe(after)) << what;
    EXPECT_EQ(before.channel, after.channel) << what << ": the channel object was replaced";
    EXPECT_EQ(dsUP, after.state) << what;
    EXPECT_EQ(bytes, StreamBytes(stream)) << what << ": the stored bytes changed";
  };
  for (const SDamage& c : cases) {
    std::vector<BYTE> bytes = good;
    c.damage(&bytes);
    ASSERT_NE(good, bytes) << c.what;
    refused(bytes, c.what);
  }
  for (size_t cut = 0; cut < good.size(); ++cut)
    refused(std::vector<BYTE>(good.begin(), good.begin() + cut), "cut at " + std::to_string(cut));
  // The undamaged bytes still load.
  EXPECT_EQ(S_OK, Stream(dtm)->Load(StreamOf(good)));
}

TEST_F(DataSetFormTest, EveryDamagedPropertyIsRefusedAndTheDtmStaysAsItWas) {
  std::vector<BYTE> layout = KnownStateBytes();
  layout.resize(layout.size() - 4);
  const std::wstring good = Hex(layout);
  CqxFFvovaDir* dtm = PriorDtm();
  const SDataSetView before = View(dtm);
  qxtest::CPropertyBag* bag = nullptr;
  CComPtr<IPropertyBag> spBag = qxtest::CPropertyBag::Create(&bag);
  auto refused = [&](const CComVariant& value, const std::string& what) {
    bag->Set(QXFDT_DATASET_PROPERTY, value);
    EXPECT_EQ(S_FALSE, Bag(dtm)->Load(spBag, nullptr)) << what;
    EXPECT_EQ(Describe(before), Describe(View(dtm))) << what;
    EXPECT_EQ(before.channel, View(dtm).channel) << what;
    EXPECT_EQ(dsUP, dtm->m_eDtmState.load()) << what;
  };
  refused(CComVariant(good.substr(1).c_str()), "odd hex");
  std::wstring bad = good;
  bad[10] = L'G';
  refused(CComVariant(bad.c_str()), "a character that is no hex digit");
  refused(CComVariant(42L), "a property that is no text");
  refused(CComVariant(L""), "an empty text");
  for (size_t cut = 0; cut < good.size(); cut += 2)
    refused(CComVariant(good.substr(0, cut).c_str()), "cut at " + std::to_string(cut / 2));
  bag->FailReads(E_FAIL);
  refused(CComVariant(good.c_str()), "a bag that cannot be read");
}

// ---- edge cases of the layout ---------------------------------------------------------

TEST_F(DataSetFormTest, AnotherDtmVersionLoadsAndFormatBitsFollowTheFormatVersion) {
  std::vector<BYTE> bytes = KnownStateBytes();
  const size_t id = FieldOf(bytes, L"093ABAB7");
  bytes[id + 4 + 74 + 2 + 4] = '2';  // "2.0.0.0"
  CqxFFvovaDir* dtm = NewDtm();
  ASSERT_EQ(S_OK, Stream(dtm)->Load(StreamOf(bytes)));
  EXPECT_TRUE(dtm->m_bPersistRanges);
  EXPECT_TRUE(dtm->m_bPersistPrivateProps);

  // The template alone: both bits clear, and records without ranges and
  // private properties; not the known parameters any more, so an empty block.
  std::vector<BYTE> zero(bytes.begin(), bytes.begin() + FieldOf(bytes, L"{00000003"));
  const std::wstring formatVersion = L"{00000000-0000-0000-0000-000000000000}";
  std::vector<BYTE> tail = {0x08, 0x00};
  std::vector<BYTE> field = {78, 0, 0, 0};
  for (wchar_t w : formatVersion) field.insert(field.end(), {static_cast<BYTE>(w), 0});
  field.insert(field.end(), {0, 0});
  zero.resize(zero.size() - 2);  // its VARTYPE
  zero.insert(zero.end(), tail.begin(), tail.end());
  zero.insert(zero.end(), field.begin(), field.end());
  const std::vector<BYTE> rest = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00,   // no parameter record
                                  0x03, 0x00, 0x00, 0x00, 0x00, 0x00,   // no channel
                                  0x13, 0x00, 0x03, 0x00, 0x00, 0x00,   // allDataLoaded
                                  0x00, 0x0C, 0x00, 0x00};
  zero.insert(zero.end(), rest.begin(), rest.end());
  CqxFFvovaDir* bare = NewDtm();
  ASSERT_EQ(S_OK, Stream(bare)->Load(StreamOf(zero)));
  EXPECT_FALSE(bare->m_bPersistRanges);
  EXPECT_FALSE(bare->m_bPersistPrivateProps);
  DWORD dataSetState = 0;
  bare->GetDataSetState(&dataSetState);
  EXPECT_EQ(3u, dataSetState);
  EXPECT_TRUE(bare->ChannelEntries().empty());
}

// ---- the data set in another process --------------------------------------------------

const char kChildDir[] = "QX_DATASET_CHILD_DIR";

void WriteFile(const std::string& path, const std::string& text) { qxtest::WriteBytes(path, text); }
std::string ReadFile(const std::string& path) { return qxtest::ReadBytes(path); }

TEST_F(DataSetFormTest, ANewDtmInAnotherProcessLoadsBothFormsToTheSameState) {
  CqxFFvovaDir* known = KnownDtm();
  ASSERT_NE(nullptr, known);
  const std::vector<BYTE> stream = SaveStream(known);
  qxtest::CPropertyBag* bag = nullptr;
  CComPtr<IPropertyBag> spBag = qxtest::CPropertyBag::Create(&bag);
  ASSERT_EQ(S_OK, Bag(known)->Save(spBag, TRUE, TRUE));
  qxtest::TempFolder folder("qxdataset-child");
  const std::string dir = folder.Path();
  WriteFile(dir + "/stream.bin", std::string(stream.begin(), stream.end()));
  WriteFile(dir + "/bag.hex", qx::WideToUtf8(bag->Get(QXFDT_DATASET_PROPERTY).bstrVal));

  const pid_t pid = qxtest::SpawnOwnCase("DataSetChild.LoadsWhatTheParentSaved", {std::string(kChildDir) + "=" + dir});
  ASSERT_GT(pid, 0);
  int status = 0;
  if (!qxtest::WaitForChild(pid, &status, std::chrono::seconds(60))) FAIL() << "the child did not end within 60 s";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  const std::string expected = Describe(View(known));
  EXPECT_EQ(expected, ReadFile(dir + "/stream.view"));
  EXPECT_EQ(expected, ReadFile(dir + "/bag.view"));
}

// Run only as the child of the test above.
class DataSetChild : public DataSetTest {};

TEST_F(DataSetChild, LoadsWhatTheParentSaved) {
  const char* dir = std::getenv(kChildDir);
  if (!dir) GTEST_SKIP() << "run by the cross-process test";
  const std::string stream = ReadFile(std::string(dir) + "/stream.bin");
  CqxFFvovaDir* fromStream = NewDtm();
  ASSERT_EQ(S_OK, Stream(fromStream)->Load(StreamOf(std::vector<BYTE>(stream.begin(), stream.end()))));
  Enable(fromStream);
  WriteFile(std::string(dir) + "/stream.view", Describe(View(fromStream)));

  qxtest::CPropertyBag* bag = nullptr;
  CComPtr<IPropertyBag> spBag = qxtest::CPropertyBag::Create(&bag);
  bag->Set(QXFDT_DATASET_PROPERTY, CComVariant(qx::Utf8ToWide(ReadFile(std::string(dir) + "/bag.hex")).c_str()));
  CqxFFvovaDir* fromBag = NewDtm();
  ASSERT_EQ(S_OK, Bag(fromBag)->Load(spBag, nullptr));
  Enable(fromBag, L"dtm2");
  WriteFile(std::string(dir) + "/bag.view", Describe(View(fromBag)));
}

// ---- the channel section and its XML forms --------------------------------------------

TEST_F(DataSetFormTest, AnEmptyChannelListIsTheCountAloneAndLoadsEmpty) {
  const std::vector<BYTE> empty = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00};
  CqxFFvovaDir* dtm = NewDtm();
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(S_OK, dtm->InitNewDtm(&ok));
  ok = VARIANT_FALSE;
  ASSERT_EQ(S_OK, dtm->LoadChannelContainer(StreamOf(empty), &ok));
  EXPECT_TRUE(ok);
  EXPECT_TRUE(dtm->ChannelEntries().empty());
  CComPtr<IStream> stream;
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  ok = VARIANT_FALSE;
  ASSERT_EQ(S_OK, dtm->SaveChannelContainer(stream, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(empty, StreamBytes(stream));
  // What is given must serve IStream.
  CComPtr<IPropertyBag> notAStream = qxtest::CPropertyBag::Create(nullptr);
  for (IUnknown* given : {static_cast<IUnknown*>(notAStream), static_cast<IUnknown*>(nullptr)}) {
    ok = VARIANT_TRUE;
    EXPECT_EQ(E_FAIL, dtm->SaveChannelContainer(given, &ok));
    EXPECT_FALSE(ok);
    ok = VARIANT_TRUE;
    EXPECT_EQ(E_FAIL, dtm->LoadChannelContainer(given, &ok));
    EXPECT_FALSE(ok);
  }
  EXPECT_TRUE(dtm->ChannelEntries().empty());
  // Null init and info strings and the parameter id 0 load back as such.
  CqxFFvovaDir* known = NewDtm();
  ASSERT_EQ(S_OK, Stream(known)->Load(StreamOf(KnownStateBytes())));
  const std::vector<SChannelListEntry> entries = known->ChannelEntries();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(nullptr, entries[0].bsInitString.m_str);
  EXPECT_EQ(nullptr, entries[0].bsInfoString.m_str);
  EXPECT_EQ(0u, entries[0].dwParID);
}

TEST_F(DataSetFormTest, TheChannelCollectionElementEscapesNamesAndMatchesThemInCode) {
  CqxFFvovaDir* dtm = KnownDtm();
  ASSERT_NE(nullptr, dtm);
  CComBSTR xml;
  dtm->SetChannelsTransient(VARIANT_FALSE);
  ASSERT_EQ(S_OK, dtm->PutChannelsToXml(&xml));
  EXPECT_EQ(nullptr, xml.m_str) << "nothing when the channels are not transient";
  dtm->SetChannelsTransient(VARIANT_TRUE);
  ASSERT_EQ(S_OK, dtm->PutChannelsToXml(&xml));
  EXPECT_THAT(std::wstring(xml), ::testing::StartsWith(L"<ChannelCollection> <Channel name =\"FFH1Channel\" clsid "
                                                       L"=\"A646D401-3C4F-4EED-9753-0D23783AB6C3\"> \r\n\t"));
  EXPECT_THAT(std::wstring(xml), ::testing::EndsWith(L" </Channel> </ChannelCollection> "));

  // The same channel with new transient parameters: kept, its tag taken.
  CComPtr<IUnknown> channel = Channel(dtm);
  const std::wstring same =
      L"<ChannelCollection><Channel name=\"FFH1Channel\" clsid=\"A646D401-3C4F-4EED-9753-0D23783AB6C3\">"
      L"<PARAMETERS><Parameter id=\"1000\" name=\"x\" type=\"VT_BSTR\" value=\"Line &quot;B&quot;\"/></PARAMETERS>"
      L"</Channel><Channel name=\"NoClsid\"/></ChannelCollection>";
  ASSERT_EQ(S_OK, dtm->GetChannelsFromXml(CComBSTR(same.c_str())));
  EXPECT_EQ(channel.p, Channel(dtm).p) << "a matching channel is kept";
  EXPECT_EQ(1u, dtm->ChannelEntries().size()) << "an element without its CLSID is skipped";
  SDataSetView view = View(dtm);
  ASSERT_EQ(1u, view.channels.size());
  EXPECT_EQ(L"FFH1Channel|A646D401-3C4F-4EED-9753-0D23783AB6C3|Line \"B\"", view.channels[0]);

  // The CLSID in lower case does not match: the channel is made anew.
  const std::wstring lower =
      L"<ChannelCollection><Channel name=\"FFH1Channel\" clsid=\"a646d401-3c4f-4eed-9753-0d23783ab6c3\"/>"
      L"</ChannelCollection>";
  ASSERT_EQ(S_OK, dtm->GetChannelsFromXml(CComBSTR(lower.c_str())));
  EXPECT_NE(channel.p, Channel(dtm).p);
  EXPECT_EQ(1u, dtm->ChannelEntries().size());
  EXPECT_NE(S_OK, dtm->GetChannelsFromXml(CComBSTR(L"<ChannelCollection>")));
}

TEST_F(DataSetFormTest, ChannelReferencesNameEachChannelEscaped) {
  CqxFFvovaDir* dtm = KnownDtm();
  ASSERT_NE(nullptr, dtm);
  CComBSTR refs;
  ASSERT_EQ(S_OK, dtm->PrepareXmlChannelRefs(&refs));
  EXPECT_STREQ(L"<fdt:ChannelReferences> <fdt:ChannelReference idref = \"FFH1Channel\" /> </fdt:ChannelReferences>",
               refs.m_str);
  CComBSTR channels, modules;
  ASSERT_EQ(S_OK, dtm->PrepareXmlChannelModuleRefs(&channels, &modules));
  EXPECT_STREQ(refs.m_str, channels.m_str);
  EXPECT_EQ(0u, modules.Length());

  CqxFFvovaDir* bare = NewDtm();
  refs.Empty();
  ASSERT_EQ(S_OK, bare->PrepareXmlChannelRefs(&refs));
  EXPECT_EQ(nullptr, refs.m_str) << "no channels, no references";
}

}  // namespace
}  // namespace qxdtmtest
