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
};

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
