// Loading an FF H1 transaction request as the channel does (loadXML, then
// the selections that recognise and read it), beside pugixml's and libxml2's
// bare parse of the same text. The channel's whole read also counts its heap
// allocations ("allocs" per read; the goal is at most 50): this program
// counts every malloc, calloc, realloc and aligned allocation while a
// benchmark asks it to.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <pugixml.hpp>
#include <string>

#include "baseline_ratio.h"
#include "kernel/utf.h"
#include "oleaut/oleauto.h"
#include "support/source_path.h"
#include "xml/msxml.h"

namespace {

std::atomic<bool> g_bCounting{false};
std::atomic<long> g_lAllocations{0};

void CountAllocation() {
  if (g_bCounting.load(std::memory_order_relaxed)) g_lAllocations.fetch_add(1, std::memory_order_relaxed);
}

// Counts the allocations of the timed loop of a benchmark.
class AllocationCounter {
 public:
  AllocationCounter() {
    g_lAllocations = 0;
    g_bCounting = true;
  }
  void Report(benchmark::State& state) {
    g_bCounting = false;
    if (state.iterations() > 0)
      state.counters["allocs"] = static_cast<double>(g_lAllocations.load()) / static_cast<double>(state.iterations());
  }
};

}  // namespace

// The C library's allocator, reached under its own names.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
  CountAllocation();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  CountAllocation();
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  CountAllocation();
  return __libc_realloc(p, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  CountAllocation();
  return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) {
  CountAllocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** p, size_t alignment, size_t size) {
  CountAllocation();
  *p = __libc_memalign(alignment, size);
  return *p ? 0 : ENOMEM;
}
}

namespace {

const wchar_t kRequest[] =
    L"<?xml version=\"1.0\"?>\n"
    L"<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\"\n"
    L"    xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\n"
    L"    xmlns:fftypes=\"x-schema:FdtFFDataTypesSchema.xml\"\n"
    L"    xmlns:fms=\"x-schema:FdtFFFmsSchema.xml\">\n"
    L"<fms:FmsWriteRequest\n\tfftypes:communicationReference=\"5D1C3A0E-77B2-4E51-9A0C-2F7E4B1D9C33\">\n"
    L"<fms:AccessSpecificationVar>\n\t<fftypes:Index  fdt:readAccess=\"1\" fdt:writeAccess=\"1\" fdt:index=\"1040\" />\n"
    L"</fms:AccessSpecificationVar>\n"
    L"<fftypes:SubIndex subIndex=\"2\" />\n"
    L"<fdt:CommunicationData byteArray=\"0A0B0C0D0E0F101112131415161718191A1B1C1D\" />\n"
    L"</fms:FmsWriteRequest>\n"
    L"</FDT>\n";

// The probes of the request parser, then the reads of the write record.
const wchar_t* const kProbes[] = {L"FDT/fms:FmsInitiateRequest", L"FDT/fms:FmsReadRequest", L"FDT/fms:FmsWriteRequest"};
const wchar_t* const kReads[] = {L"FDT/fms:FmsWriteRequest/@fftypes:communicationReference",
                                 L"FDT/fms:FmsWriteRequest/fms:AccessSpecificationVar/fftypes:Index/@fdt:index",
                                 L"FDT/fms:FmsWriteRequest/fftypes:SubIndex/@subIndex",
                                 L"FDT/fms:FmsWriteRequest/fdt:CommunicationData/@byteArray"};

struct Bstrs {
  BSTR text = SysAllocString(kRequest);
  BSTR probes[3] = {SysAllocString(kProbes[0]), SysAllocString(kProbes[1]), SysAllocString(kProbes[2])};
  BSTR reads[4] = {SysAllocString(kReads[0]), SysAllocString(kReads[1]), SysAllocString(kReads[2]),
                   SysAllocString(kReads[3])};
  ~Bstrs() {
    SysFreeString(text);
    for (BSTR b : probes) SysFreeString(b);
    for (BSTR b : reads) SysFreeString(b);
  }
};

void BM_LoadXmlAndSelect(benchmark::State& state) {
  Bstrs strings;
  for (auto _ : state) {
    IXMLDOMDocument2* doc = nullptr;
    QxCreateDOMDocument(nullptr, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&doc));
    doc->put_resolveExternals(VARIANT_FALSE);
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->loadXML(strings.text, &ok);
    if (!ok) state.SkipWithError("the request did not load");
    for (BSTR path : strings.probes) {
      IXMLDOMNode* node = nullptr;
      if (doc->selectSingleNode(path, &node) == S_OK) node->Release();
    }
    for (BSTR path : strings.reads) {
      IXMLDOMNode* node = nullptr;
      if (doc->selectSingleNode(path, &node) != S_OK) {
        state.SkipWithError("a value is missing");
        break;
      }
      VARIANT value;
      VariantInit(&value);
      node->get_nodeValue(&value);
      benchmark::DoNotOptimize(value.bstrVal);
      VariantClear(&value);
      node->Release();
    }
    doc->Release();
  }
}
BENCHMARK(BM_LoadXmlAndSelect);

// The four schemas of the request in a schema cache, as the channel
// attaches them (our schema files, when the source tree has them).
class Schemas {
 public:
  explicit Schemas(benchmark::State& state) {
    const std::filesystem::path dir = qxtest::SourcePath(__FILE__).parent_path() / ".." / "tests" / "schemas";
    QxCreateXMLSchemaCache(nullptr, IID_IXMLDOMSchemaCollection, reinterpret_cast<void**>(&cache_));
    const std::pair<const wchar_t*, const char*> schemas[] = {
        {L"x-schema:FdtFFH1CommunicationSchema.xml", "FdtFFH1CommunicationSchema.xml"},
        {L"x-schema:FDTDataTypesSchema.xml", "FDTDataTypesSchema.xml"},
        {L"x-schema:FdtFFDataTypesSchema.xml", "FdtFFDataTypesSchema.xml"},
        {L"x-schema:FdtFFFmsSchema.xml", "FdtFFFMSSchema.xml"}};
    for (const auto& [uri, file] : schemas) {
      BSTR ns = SysAllocString(uri);
      VARIANT path;
      VariantInit(&path);
      path.vt = VT_BSTR;
      path.bstrVal = SysAllocString((dir / file).wstring().c_str());
      HRESULT hr = cache_->add(ns, path);
      VariantClear(&path);
      SysFreeString(ns);
      if (hr != S_OK) state.SkipWithError("the schema files are not at hand");
    }
  }
  ~Schemas() { cache_->Release(); }
  // A new document with the schemas attached and the text loaded into it.
  IXMLDOMDocument2* Load(BSTR text, benchmark::State& state) const {
    IXMLDOMDocument2* doc = nullptr;
    QxCreateDOMDocument(nullptr, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&doc));
    VARIANT attached;
    VariantInit(&attached);
    attached.vt = VT_UNKNOWN;
    attached.punkVal = cache_;
    doc->putref_schemas(attached);
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->loadXML(text, &ok);
    if (!ok) state.SkipWithError("the request did not validate");
    return doc;
  }

 private:
  IXMLDOMSchemaCollection* cache_ = nullptr;
};

// The request parsed and validated, nothing selected.
void BM_LoadXmlValidated(benchmark::State& state) {
  Schemas schemas(state);
  Bstrs strings;
  for (auto _ : state) schemas.Load(strings.text, state)->Release();
}
BENCHMARK(BM_LoadXmlValidated);

// The same with the schemas attached and the reads, as the channel loads it.
void BM_LoadXmlValidatedAndSelect(benchmark::State& state) {
  Schemas schemas(state);
  Bstrs strings;
  AllocationCounter allocations;
  for (auto _ : state) {
    IXMLDOMDocument2* doc = schemas.Load(strings.text, state);
    for (BSTR path : strings.probes) {
      IXMLDOMNode* node = nullptr;
      if (doc->selectSingleNode(path, &node) == S_OK) node->Release();
    }
    for (BSTR path : strings.reads) {
      IXMLDOMNode* node = nullptr;
      if (doc->selectSingleNode(path, &node) != S_OK) {
        state.SkipWithError("a value is missing");
        break;
      }
      VARIANT value;
      VariantInit(&value);
      node->get_nodeTypedValue(&value);
      VariantClear(&value);
      node->Release();
    }
    doc->Release();
  }
  allocations.Report(state);
}
BENCHMARK(BM_LoadXmlValidatedAndSelect);

void BM_LoadXmlOnly(benchmark::State& state) {
  Bstrs strings;
  for (auto _ : state) {
    IXMLDOMDocument2* doc = nullptr;
    QxCreateDOMDocument(nullptr, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&doc));
    doc->put_resolveExternals(VARIANT_FALSE);
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->loadXML(strings.text, &ok);
    benchmark::DoNotOptimize(ok);
    doc->Release();
  }
}
BENCHMARK(BM_LoadXmlOnly);

void BM_PugixmlBareParse(benchmark::State& state) {
  const std::string text = qx::WideToUtf8(kRequest);
  for (auto _ : state) {
    pugi::xml_document doc;
    pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size());
    benchmark::DoNotOptimize(result.status);
  }
}
BENCHMARK(BM_PugixmlBareParse);

void BM_Libxml2BareParse(benchmark::State& state) {
  const std::string text = qx::WideToUtf8(kRequest);
  xmlInitParser();
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "request.xml", nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
}
BENCHMARK(BM_Libxml2BareParse);

}  // namespace

// Goal: the request parsed and validated as the channel reads it at most
// twice libxml2's bare parse (printed last); before it the parse and
// validation alone, and the parse alone.
QX_BENCHMARK_MAIN_WITH_RATIOS({"BM_LoadXmlOnly", "BM_Libxml2BareParse"},
                              {"BM_LoadXmlValidated", "BM_Libxml2BareParse"},
                              {"BM_LoadXmlValidatedAndSelect", "BM_Libxml2BareParse"});
