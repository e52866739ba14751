#include "apartment.h"

#include <mutex>

#include "classtable.h"
#include "com/combase.h"
#include "inproc.h"
#include "kernel/threads.h"

namespace qx {
namespace {

void LeaveThreadApartment();

// A thread that ends inside its apartment leaves it then, so that the
// process's count of apartments stays true.
struct ThreadApartment {
  Apartment kind = Apartment::kNone;
  ULONG initCount = 0;
  ~ThreadApartment() {
    if (initCount > 0) LeaveThreadApartment();
  }
};

thread_local ThreadApartment t_apartment;

struct ProcessApartments {
  std::mutex lock;
  ULONG apartments = 0;  // threads inside an apartment
  ULONG mtaThreads = 0;  // of which in the multithreaded one
};

ProcessApartments& Process() {
  static auto* process = new ProcessApartments;  // a thread may leave its apartment during exit
  return *process;
}

void EnterApartment(Apartment kind) {
  ProcessApartments& p = Process();
  std::lock_guard<std::mutex> guard(p.lock);
  ++p.apartments;
  if (kind == Apartment::kMultiThreaded) ++p.mtaThreads;
}

// Returns true when this was the last apartment of the process.
bool LeaveApartment(Apartment kind) {
  ProcessApartments& p = Process();
  std::lock_guard<std::mutex> guard(p.lock);
  --p.apartments;
  if (kind == Apartment::kMultiThreaded) --p.mtaThreads;
  return p.apartments == 0;
}

// Revokes the thread's class objects and leaves its apartment; the process's
// last apartment lets idle servers go.
void LeaveThreadApartment() {
  ThreadApartment& t = t_apartment;
  t.initCount = 0;
  RevokeClassObjectsOfThread(GetCurrentThreadId());
  Apartment kind = t.kind;
  t.kind = Apartment::kNone;
  if (LeaveApartment(kind)) FreeUnusedInprocServers();
}

}  // namespace

Apartment CurrentApartment() { return t_apartment.kind; }

HRESULT CheckComInitialized() {
  if (t_apartment.kind != Apartment::kNone) return S_OK;
  ProcessApartments& p = Process();
  std::lock_guard<std::mutex> guard(p.lock);
  return p.mtaThreads > 0 ? S_OK : CO_E_NOTINITIALIZED;
}

}  // namespace qx

extern "C" {

HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved) return E_INVALIDARG;
  using qx::Apartment;
  Apartment wanted = (dwCoInit & COINIT_APARTMENTTHREADED) ? Apartment::kSingleThreaded : Apartment::kMultiThreaded;
  qx::ThreadApartment& t = qx::t_apartment;
  if (t.kind != Apartment::kNone) {
    if (t.kind != wanted) return RPC_E_CHANGED_MODE;
    ++t.initCount;
    return S_FALSE;
  }
  t.kind = wanted;
  t.initCount = 1;
  qx::EnterApartment(wanted);
  return S_OK;
}

HRESULT WINAPI CoGetApartmentType(APTTYPE* pAptType, APTTYPEQUALIFIER* pAptQualifier) {
  if (!pAptType || !pAptQualifier) return E_INVALIDARG;
  *pAptType = APTTYPE_CURRENT;
  *pAptQualifier = APTTYPEQUALIFIER_NONE;
  switch (qx::t_apartment.kind) {
    case qx::Apartment::kSingleThreaded:
      *pAptType = APTTYPE_STA;
      return S_OK;
    case qx::Apartment::kMultiThreaded:
      *pAptType = APTTYPE_MTA;
      return S_OK;
    case qx::Apartment::kNone:
      break;
  }
  if (FAILED(qx::CheckComInitialized())) return CO_E_NOTINITIALIZED;
  *pAptType = APTTYPE_MTA;
  *pAptQualifier = APTTYPEQUALIFIER_IMPLICIT_MTA;
  return S_OK;
}

HRESULT WINAPI CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

// The thread's last call leaves the apartment.
void WINAPI CoUninitialize(void) {
  qx::ThreadApartment& t = qx::t_apartment;
  if (t.initCount == 0) return;
  if (t.initCount == 1) {
    qx::LeaveThreadApartment();
    return;
  }
  --t.initCount;
}

}  // extern "C"
