// The DTM that several fuzz targets drive: created in an empty registry of
// the run's own, its schemas loaded, held by a stand-in frame under the
// system tag "dtm1". Each target then sets the state and user level it needs.
#pragma once

#include <cstdlib>
#include <memory>
#include <mutex>

#include "frame/StandInFrame.h"
#include "fuzz_harness.h"
#include "kernel/utf.h"
#include "qxFFvovaDir.h"
#include "support/build_paths.h"

namespace qxfuzz {

struct SDtmWorld {
  std::unique_ptr<qxframe::CStandInFrame> frame;
  CComPtr<IqxFdtBaseDTM> base;
  CqxFFvovaDir* dtm = nullptr;
  // The parameter table each input starts from, once KeepParameters took it.
  CParamCollection parameters;
  bool bKeptParameters = false;
};

// What the DTM's parameter table holds now is what every input starts from:
// an input's writes are undone when it ends, so a failing input fails alone.
inline void KeepParameters(SDtmWorld& world) {
  LONG lCount = 0;
  if (FAILED(world.dtm->Count(&lCount))) std::abort();
  for (LONG i = 0; i < lCount; ++i) {
    ParInfo info;
    if (FAILED(world.dtm->Item(i, &info)) || FAILED(world.parameters.AddParameter(info))) std::abort();
  }
  world.bKeptParameters = true;
}

// The error texts a DTM collects until it first runs: the worlds set their
// DTM's state without that step, so it keeps collecting.
struct CCollectedErrors : CqxFFvovaDir {
  static void Drop(CqxFFvovaDir* pDtm) {
    std::lock_guard<std::mutex> g(pDtm->*&CCollectedErrors::m_lockErrors);
    (pDtm->*&CCollectedErrors::m_vecInitErrors).clear();
  }
};

// What an input left in the DTM and the frame that only grows (the error
// texts it collected, the frame's log of its calls) goes when the input
// ends: an input that keeps memory makes libFuzzer run it again and search
// the whole heap for a leak, which took most of the time of each input.
inline void EndInput(SDtmWorld& world) {
  if (world.bKeptParameters && FAILED(world.dtm->LoadParamCollection(&world.parameters))) std::abort();
  CCollectedErrors::Drop(world.dtm);
  world.frame->Log().Clear();
}

// Made once for the run and kept: a target's inputs all go to this DTM.
inline SDtmWorld* MakeDtmWorld(const char* pszRegistryPrefix) {
  UseEmptyRegistry(pszRegistryPrefix);
  auto* world = new SDtmWorld;
  world->frame = std::make_unique<qxframe::CStandInFrame>();
  if (FAILED(CqxFFvovaDir::_CreatorClass::CreateInstance(nullptr, __uuidof(IqxFdtBaseDTM),
                                                          reinterpret_cast<void**>(&world->base))))
    std::abort();
  world->dtm = static_cast<CqxFFvovaDir*>(world->base.p);
  if (FAILED(world->dtm->InitializeSchemaCache(
          CComBSTR(qx::Utf8ToWide(qxtest::SourceDir() + "/tests/schemas").c_str()))))
    std::abort();
  std::lock_guard<std::mutex> g(world->dtm->m_lockFrame);
  world->dtm->m_bsSystemTag = L"dtm1";
  world->dtm->m_spContainer = world->frame->Container();
  return world;
}

}  // namespace qxfuzz
