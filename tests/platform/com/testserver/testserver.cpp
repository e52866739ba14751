// A small in-process COM server built from the ATL-style templates: two
// classes in its object map by OBJECT_ENTRY_AUTO, registrar scripts and a
// type library description among its resources, the four exports.
#include "atl/atlcom.h"
#include "atl/atlserver.h"
#include "kernel/modules.h"
#include "thing.h"
#include "thing_impl.h"

class ATL_NO_VTABLE CThing : public CThingImpl, public CComCoClass<CThing, &CLSID_QxTestThing> {
 public:
  DECLARE_REGISTRY_RESOURCEID(101)
  DECLARE_PROTECT_FINAL_CONSTRUCT()
  BEGIN_CATEGORY_MAP(CThing)
  IMPLEMENTED_CATEGORY(CATID_QxTestThings)
  REQUIRED_CATEGORY(CATID_QxTestNeeds)
  END_CATEGORY_MAP()
};
OBJECT_ENTRY_AUTO(CLSID_QxTestThing, CThing)

class ATL_NO_VTABLE CPart : public CComObjectRootEx<CComMultiThreadModel>,
                            public CComCoClass<CPart, &CLSID_QxTestPart>,
                            public IPart {
 public:
  DECLARE_REGISTRY_RESOURCEID(102)
  DECLARE_NOT_AGGREGATABLE(CPart)
  BEGIN_COM_MAP(CPart)
  COM_INTERFACE_ENTRY(IPart)
  END_COM_MAP()
  STDMETHOD(Number)(LONG* pNumber) override {
    *pNumber = 42;
    return S_OK;
  }
};
OBJECT_ENTRY_AUTO(CLSID_QxTestPart, CPart)

QX_ATL_AUTO_OBJECT_SERVER(&LIBID_QxTestLib, TRUE)

// For the tests: the CLSIDs of the merged object map in order.
extern "C" int QxTestServerObjectMap(CLSID* clsids, int max) {
  int n = 0;
  for (_ATL_OBJMAP_ENTRY* e = _Module.m_pObjMap; e && e->pclsid && n < max; ++e) clsids[n++] = *e->pclsid;
  return n;
}
