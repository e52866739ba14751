// Arbitrary documents given to the DTM's parameter entries in dsCONFIGURED
// by an operator: the first byte picks SetParameters (even) or Import (odd),
// the rest is the document as UTF-8 (or, for Import, the stream's bytes).
// Each call answers S_OK or S_FALSE; the DTM keeps its nine parameters with
// their declared types, and the frame's data-set lock is never left held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "frame/StandInFrame.h"
#include "fuzz_dtm_world.h"
#include "fuzz_harness.h"
#include "qxFFvovaDir.h"
#include "com/streams.h"

namespace {

using qxfuzz::Check;

using SWorld = qxfuzz::SDtmWorld;

SWorld* MakeWorld() {
  SWorld* world = qxfuzz::MakeDtmWorld("qx-fuzz-dtm-parameters");
  world->dtm->m_eDtmState = dsCONFIGURED;
  world->dtm->m_dwUserLevel = FUR_OPERATOR;
  qxfuzz::KeepParameters(*world);
  return world;
}

void CheckTable(CqxFFvovaDir* dtm) {
  LONG lCount = 0;
  Check(SUCCEEDED(dtm->Count(&lCount)) && lCount == 9);
  for (LONG i = 0; i < lCount; ++i) {
    ParInfo info;
    Check(SUCCEEDED(dtm->Item(i, &info)) && (info.m_vValue.vt == info.m_vtType || info.m_vValue.vt == VT_EMPTY));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SWorld* world = MakeWorld();
  if (size == 0 || size > 65536) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  VARIANT_BOOL vbResult = VARIANT_FALSE;
  HRESULT hRes;
  if ((data[0] & 1) == 0) {
    CComQIPtr<IDtmParameter> spParams(world->base);
    const std::wstring text = qx::Utf8ToWide(bytes);
    hRes = spParams->SetParameters(nullptr, CComBSTR(static_cast<int>(text.size()), text.data()), &vbResult);
  } else {
    CComQIPtr<IDtmImportExport> spIo(world->base);
    CComPtr<IStream> spStream;
    Check(SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &spStream)));
    ULONG cbWritten = 0;
    if (!bytes.empty()) spStream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &cbWritten);
    LARGE_INTEGER zero = {};
    spStream->Seek(zero, STREAM_SEEK_SET, nullptr);
    hRes = spIo->Import(spStream, &vbResult);
  }
  Check((hRes == S_OK && vbResult) || (hRes == S_FALSE && !vbResult));
  // A changed data set keeps the frame's lock until it is saved; once it is
  // persistent no lock may be left behind.
  CComQIPtr<IqxFdtStorageState> spStorage(world->base);
  Check(spStorage && SUCCEEDED(spStorage->SetDtmStorageState(0)));
  Check(world->frame->LockHolder().empty());
  CheckTable(world->dtm);
  qxfuzz::EndInput(*world);
  return 0;
}
