#include <gtest/gtest.h>

#include <vector>

#include "com/streams.h"
#include "support/capped_stream.h"

namespace {

QX_DEFINE_GUID(kSampleClsid, "00112233-4455-6677-8899-AABBCCDDEEFF");

// The stream's bytes from its start, leaving the position at the end.
std::vector<BYTE> Bytes(IStream* s) {
  STATSTG st;
  s->Stat(&st, STATFLAG_NONAME);
  std::vector<BYTE> out(static_cast<size_t>(st.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  s->Read(out.data(), static_cast<ULONG>(out.size()), nullptr);
  return out;
}

void Rewind(IStream* s) {
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// A stream that is not one of ours.
using qxtest::CappedStream;

struct InitOnly : public IPersistStreamInit {
  HRESULT STDMETHODCALLTYPE InitNew() override { return S_OK; }
};

// An object that saves three bytes after its class id, or fails where told.
// It answers for its interface `Iface` when `answers` is set; with InitOnly
// it has only IPersistStreamInit.
template <class Base, class Iface = Base>
class SavedObject final : public Base {
 public:
  explicit SavedObject(bool answers = true) : answers_(answers) {}

  HRESULT classIdResult = S_OK;
  BOOL clearDirtySeen = FALSE;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (!answers_ || (riid != IID_IUnknown && riid != __uuidof(IPersist) && riid != __uuidof(Iface)))
      return E_NOINTERFACE;
    *ppv = static_cast<Iface*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
    *id = kSampleClsid;
    return classIdResult;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Save(IStream* stm, BOOL clearDirty) override {
    clearDirtySeen = clearDirty;
    return stm->Write("abc", 3, nullptr);
  }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

 private:
  bool answers_;
};

class ClassStream : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream_)); }
  void TearDown() override { stream_->Release(); }
  IStream* stream_ = nullptr;
};

const std::vector<BYTE> kSampleBytes = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                        0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

TEST_F(ClassStream, WritesTheClassIdInWindowsByteOrderAndReadsItBack) {
  ASSERT_EQ(S_OK, WriteClassStm(stream_, kSampleClsid));
  EXPECT_EQ(kSampleBytes, Bytes(stream_));
  Rewind(stream_);
  CLSID read = GUID_NULL;
  ASSERT_EQ(S_OK, ReadClassStm(stream_, &read));
  EXPECT_EQ(kSampleClsid, read);
}

TEST_F(ClassStream, ShortReadIsAReadFaultAndLeavesTheIdAlone) {
  stream_->Write(kSampleBytes.data(), 15, nullptr);
  Rewind(stream_);
  CLSID read = kSampleClsid;
  EXPECT_EQ(STG_E_READFAULT, ReadClassStm(stream_, &read));
  EXPECT_EQ(kSampleClsid, read);
}

TEST_F(ClassStream, RefusesNullArguments) {
  CLSID id;
  EXPECT_EQ(E_INVALIDARG, WriteClassStm(nullptr, kSampleClsid));
  EXPECT_EQ(E_INVALIDARG, ReadClassStm(nullptr, &id));
  EXPECT_EQ(E_INVALIDARG, ReadClassStm(stream_, nullptr));
  EXPECT_EQ(E_INVALIDARG, OleSaveToStream(nullptr, nullptr));
}

TEST(ClassStreamOnForeignStream, ShortWriteIsAFullMedium) {
  CappedStream capped(10);
  EXPECT_EQ(STG_E_MEDIUMFULL, WriteClassStm(&capped, kSampleClsid));
  HGLOBAL h = reinterpret_cast<HGLOBAL>(1);
  EXPECT_EQ(E_INVALIDARG, GetHGlobalFromStream(&capped, &h)) << "not a memory stream of ours";
}

TEST_F(ClassStream, SavingNoObjectWritesTheNullClassId) {
  ASSERT_EQ(S_OK, OleSaveToStream(nullptr, stream_));
  EXPECT_EQ(std::vector<BYTE>(16, 0), Bytes(stream_));
}

TEST_F(ClassStream, SavingAnObjectWritesItsClassIdThenItsData) {
  SavedObject<IPersistStream> answering;
  SavedObject<IPersistStream> silent(false);  // reached through the pointer given
  SavedObject<InitOnly, IPersistStreamInit> initOnly;  // handed in as IPersistStream, as ATL's variant does
  struct Case {
    const char* name;
    IPersistStream* object;
    const BOOL* clearDirtySeen;
  };
  const Case cases[] = {
      {"IPersistStream", &answering, &answering.clearDirtySeen},
      {"no answers", &silent, &silent.clearDirtySeen},
      {"IPersistStreamInit", reinterpret_cast<IPersistStream*>(static_cast<IPersistStreamInit*>(&initOnly)),
       &initOnly.clearDirtySeen},
  };
  auto expected = kSampleBytes;
  expected.insert(expected.end(), {'a', 'b', 'c'});
  for (const auto& c : cases) {
    stream_->SetSize(ULARGE_INTEGER{});
    Rewind(stream_);
    ASSERT_EQ(S_OK, OleSaveToStream(c.object, stream_)) << c.name;
    EXPECT_EQ(expected, Bytes(stream_)) << c.name;
    EXPECT_TRUE(*c.clearDirtySeen) << c.name;
  }
}

TEST_F(ClassStream, SavingStopsAtAFailedClassIdQuery) {
  SavedObject<IPersistStream> object;
  object.classIdResult = E_UNEXPECTED;
  EXPECT_EQ(E_UNEXPECTED, OleSaveToStream(&object, stream_));
  EXPECT_TRUE(Bytes(stream_).empty());
}

}  // namespace
