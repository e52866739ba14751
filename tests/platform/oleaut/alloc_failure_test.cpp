// The switch that makes the platform's allocators fail: it lets the number of
// allocations it was given through, refuses every later one in each
// allocator it reaches, counts what it refused, and is off again at -1.
#include <gtest/gtest.h>

#include <functional>

#include "com/combase.h"
#include "kernel/alloc_failure.h"
#include "oleaut_test_util.h"
#include "xml/msxml.h"

namespace {

struct Allocator {
  const char* what;
  std::function<bool()> allocate;  // true when it got its memory; frees it again
};

const Allocator kAllocators[] = {
    {"SysAllocString", [] {
       BSTR bs = SysAllocString(L"text");
       SysFreeString(bs);
       return bs != nullptr;
     }},
    {"SysAllocStringLen", [] {
       BSTR bs = SysAllocStringLen(nullptr, 8);
       SysFreeString(bs);
       return bs != nullptr;
     }},
    {"SafeArrayAllocDescriptor", [] {
       SAFEARRAY* psa = nullptr;
       const HRESULT hr = SafeArrayAllocDescriptor(1, &psa);
       SafeArrayDestroyDescriptor(psa);
       return hr == S_OK;
     }},
    {"CoTaskMemAlloc", [] {
       void* p = CoTaskMemAlloc(16);
       CoTaskMemFree(p);
       return p != nullptr;
     }},
    {"a DOMDocument", [] {
       IXMLDOMDocument* pDoc = nullptr;
       const HRESULT hr = QxCreateDOMDocument(nullptr, IID_IXMLDOMDocument, reinterpret_cast<void**>(&pDoc));
       if (pDoc) pDoc->Release();
       return hr == S_OK;
     }},
};

TEST(AllocationFailureSwitch, LetsTheAllowedThroughThenRefusesEveryAllocatorUntilOff) {
  for (const Allocator& a : kAllocators) {
    SCOPED_TRACE(a.what);
    QxFailAllocationsAfter(2);
    EXPECT_TRUE(a.allocate());
    EXPECT_TRUE(a.allocate());
    EXPECT_FALSE(a.allocate());
    EXPECT_FALSE(a.allocate());
    EXPECT_EQ(2, QxRefusedAllocations());
    QxFailAllocationsAfter(-1);
    EXPECT_TRUE(a.allocate());
    EXPECT_EQ(0, QxRefusedAllocations());
  }
}

TEST(AllocationFailureSwitch, ASafeArrayWhoseDataIsRefusedGivesBackItsDescriptor) {
  QxFailAllocationsAfter(1);  // the descriptor, not the data
  EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_I4, 0, 4));
  EXPECT_EQ(1, QxRefusedAllocations());
  QxFailAllocationsAfter(-1);
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 4);
  EXPECT_NE(nullptr, psa);
  SafeArrayDestroy(psa);
}

TEST(AllocationFailureSwitch, ALoadWhoseTreeFindsNoRoomFailsWithOutOfMemoryAndKeepsTheDocument) {
  IXMLDOMDocument* pDoc = nullptr;
  ASSERT_EQ(S_OK, QxCreateDOMDocument(nullptr, IID_IXMLDOMDocument, reinterpret_cast<void**>(&pDoc)));
  VARIANT_BOOL ok = VARIANT_FALSE;
  BSTR first = SysAllocString(L"<kept/>");
  BSTR second = SysAllocString(L"<a><b/></a>");
  EXPECT_EQ(S_OK, pDoc->loadXML(first, &ok));
  QxFailAllocationsAfter(0);
  EXPECT_EQ(S_FALSE, pDoc->loadXML(second, &ok));
  QxFailAllocationsAfter(-1);
  EXPECT_EQ(VARIANT_FALSE, ok);
  IXMLDOMParseError* pError = nullptr;
  LONG code = 0;
  ASSERT_EQ(S_OK, pDoc->get_parseError(&pError));
  pError->get_errorCode(&code);
  pError->Release();
  EXPECT_EQ(E_OUTOFMEMORY, code);
  BSTR xml = nullptr;
  pDoc->get_xml(&xml);
  EXPECT_EQ(std::wstring(L"<kept/>\r\n"), std::wstring(xml, SysStringLen(xml)));
  SysFreeString(xml);
  SysFreeString(first);
  SysFreeString(second);
  pDoc->Release();
}

}  // namespace
