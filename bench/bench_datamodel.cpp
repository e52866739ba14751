// The road of an FMS Read through the data model: the device DTM's request
// document is parsed and read into its record, packed for the worker thread
// and unpacked there, and the answer is written as the response document.
// Beside it, the bare parse of the same two documents by pugixml, the
// parser under our XML layer, as the floor of what the road can cost.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <pugixml.hpp>
#include <string>

#include "kernel/utf.h"
#include "qxFDT_FFH1_RequestInfo.h"
#include "qxFDT_FFH1_ResponseInfo.h"
#include "support/source_path.h"

namespace {

const wchar_t kReadRequest[] =
    QXFFH1_DOCUMENT_HEAD
    L"<fms:FmsReadRequest\n\tfftypes:communicationReference=\"0F3C2B9E-5A41-4C7D-9B0E-2D6A8F1E7C35\">\n"
    L"<fms:AccessSpecificationVar>\n\t<fftypes:Index   fdt:index=\"1200\" />\n</fms:AccessSpecificationVar>\n"
    L"<fftypes:SubIndex subIndex=\"2\" />\n</fms:FmsReadRequest>\n</FDT>\n";

CComPtr<IXMLDOMSchemaCollection> OurSchemas() {
  CComPtr<IXMLDOMSchemaCollection> spCache;
  QxCreateXMLSchemaCache(nullptr, IID_IXMLDOMSchemaCollection, reinterpret_cast<void**>(&spCache));
  namespace fs = std::filesystem;
  const fs::path folder = qxtest::SourcePath(__FILE__).parent_path() / ".." / "tests" / "schemas";
  for (const char* pszName :
       {"FdtFFH1CommunicationSchema.xml", "FDTDataTypesSchema.xml", "FdtFFDataTypesSchema.xml", "FdtFFFMSSchema.xml"}) {
    CComBSTR bsUri(L"x-schema:");
    bsUri += CComBSTR(pszName);
    spCache->add(bsUri, CComVariant((folder / pszName).wstring().c_str()));
  }
  return spCache;
}

// One request from its document to the response document.
bool ServeRead(IXMLDOMSchemaCollection* pSchemas, const CComBSTR& bsRequest, BSTR* pbsResponse) {
  CComPtr<IXMLDOMDocument2> spDoc;
  QxCreateDOMDocument(nullptr, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&spDoc));
  if (pSchemas) {
    spDoc->putref_schemas(CComVariant(pSchemas));
  } else {
    spDoc->put_validateOnParse(VARIANT_FALSE);
    spDoc->put_resolveExternals(VARIANT_FALSE);
  }
  VARIANT_BOOL vbParsed = VARIANT_FALSE;
  spDoc->loadXML(bsRequest, &vbParsed);
  if (vbParsed != VARIANT_TRUE) return false;
  FFH1TransactRequestInfo request;
  CComBSTR bsCommRef;
  if (FAILED(request.ReadRequestDoc(CComBSTR(L"invoke"), spDoc, &bsCommRef))) return false;

  CComVariant vQueued;
  if (!request.ToVariant(&vQueued)) return false;
  FFH1TransactRequestInfo worker;
  if (!worker.FromVariant(vQueued)) return false;

  FFH1TransactResponseInfo response;
  response.m_bsCommReference = worker.m_bsCommReference;
  response.m_dwTransactType = ttFMS_READ_RESPONSE;
  if (FAILED(response.InitRspStructForType())) return false;
  static_cast<SqxFDT_FF_FmsReadResponse*>(response.m_pRespStruct)->m_bsByteArray = L"42C80000";
  return SUCCEEDED(response.CreateResponseDoc(pbsResponse));
}

void BM_FmsReadThroughTheDataModel(benchmark::State& state) {
  CComPtr<IXMLDOMSchemaCollection> spSchemas;
  if (state.range(0)) spSchemas = OurSchemas();
  const CComBSTR bsRequest(kReadRequest);
  for (auto _ : state) {
    CComBSTR bsResponse;
    if (!ServeRead(spSchemas, bsRequest, &bsResponse)) {
      state.SkipWithError("the read was not served");
      break;
    }
    benchmark::DoNotOptimize(bsResponse.m_str);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) ? "validated" : "not validated");
}
BENCHMARK(BM_FmsReadThroughTheDataModel)->Arg(0)->Arg(1);

void BM_PugixmlParseOfBothDocuments(benchmark::State& state) {
  CComBSTR bsResponse;
  if (!ServeRead(nullptr, CComBSTR(kReadRequest), &bsResponse)) {
    state.SkipWithError("the read was not served");
    return;
  }
  const std::string request = qx::WideToUtf8(kReadRequest);
  const std::string response = qx::WideToUtf8(std::wstring(bsResponse.m_str, bsResponse.Length()));
  for (auto _ : state) {
    pugi::xml_document requestDoc, responseDoc;
    benchmark::DoNotOptimize(requestDoc.load_buffer(request.data(), request.size()));
    benchmark::DoNotOptimize(responseDoc.load_buffer(response.data(), response.size()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PugixmlParseOfBothDocuments);

}  // namespace

BENCHMARK_MAIN();
