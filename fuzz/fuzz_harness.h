// What several fuzz targets set up alike: a document parsed from the input,
// a property check that stops the run, and an empty registry of the run's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "atl/atlcomcli.h"
#include "kernel/utf.h"
#include "support/temp_folder.h"
#include "xml/msxml.h"

namespace qxfuzz {

// A property that must hold whatever the input was.
inline void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

// The text as a document, neither validated nor reaching outside; null when
// it is not well-formed.
inline CComPtr<IXMLDOMDocument2> ParseDocument(const std::wstring& text) {
  CComPtr<IXMLDOMDocument2> spDoc;
  if (FAILED(QxCreateDOMDocument(nullptr, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&spDoc)))) __builtin_trap();
  spDoc->put_validateOnParse(VARIANT_FALSE);
  spDoc->put_resolveExternals(VARIANT_FALSE);
  VARIANT_BOOL vbParsed = VARIANT_FALSE;
  spDoc->loadXML(CComBSTR(static_cast<int>(text.size()), text.c_str()), &vbParsed);
  return vbParsed == VARIANT_TRUE ? spDoc : nullptr;
}

// The input bytes, read as UTF-8, as a document: null when they are more
// than the document targets take (64 KiB) or not well-formed.
inline CComPtr<IXMLDOMDocument2> InputDocument(const uint8_t* data, size_t size) {
  if (size > 65536) return nullptr;
  return ParseDocument(qx::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size)));
}

// Objects named by a class id are looked up in the registry: the run gets an
// empty one of its own, removed at exit, never the user's. Also starts COM
// for the run.
inline bool UseEmptyRegistry(const char* pszPrefix) {
  static qxtest::TempRegistry s_registry(pszPrefix);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  return true;
}

}  // namespace qxfuzz
