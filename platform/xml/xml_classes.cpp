// Creation of the MSXML classes, and their registration as classes served
// by the platform library, so CoCreateInstance finds them in every process.
#include <new>

#include "../kernel/alloc_switch.h"
#include "com/platformclass.h"
#include "dom_node.h"
#include "schema_cache.h"

extern "C" HRESULT WINAPI QxCreateDOMDocument(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  using namespace qx::xml;
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  XmlGuard guard(XmlLock());
  DocState* doc = qx::AllocationRefused() ? nullptr : new (std::nothrow) DocState();
  if (!doc) return E_OUTOFMEMORY;
  HRESULT hr = CDomNode::Wrap(doc->document, riid, ppv);
  // When the object was made, its release has freed the state already.
  if (hr == E_OUTOFMEMORY) delete doc;
  return hr;
}

extern "C" HRESULT WINAPI QxCreateXMLSchemaCache(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  return qx::xml::CreateSchemaCache(pUnkOuter, riid, ppv);
}

namespace {
[[maybe_unused]] const bool kRegistered = qx::RegisterPlatformClass(CLSID_DOMDocument, &QxCreateDOMDocument) &&
                                          qx::RegisterPlatformClass(CLSID_XMLSchemaCache, &QxCreateXMLSchemaCache);
}  // namespace
