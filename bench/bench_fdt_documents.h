// What the benchmarks of device-DTM transactions share: the head of an FF H1
// communication document, a new invoke id, the communication reference an
// answer names, and the process's CPU time.
#pragma once

#include <time.h>

#include <regex>
#include <string>

#include "atl/atlcomcli.h"
#include "kernel/utf.h"
#include "qxFDT_Utilities.h"

namespace qxbench {

inline const wchar_t kFFH1DocumentHead[] =
    L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FdtFFH1CommunicationSchema.xml\"\n"
    L"    xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\n"
    L"    xmlns:fftypes=\"x-schema:FdtFFDataTypesSchema.xml\"\n"
    L"    xmlns:fms=\"x-schema:FdtFFFmsSchema.xml\">\n";

inline double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

inline std::wstring NewInvokeId() {
  CComBSTR bsId;
  CreateInvokeId(&bsId);
  return std::wstring(bsId.m_str, bsId.Length());
}

// The communication reference a connect or initiate answer names; empty
// when it names none.
inline std::wstring CommReferenceOf(const std::string& doc) {
  std::smatch m;
  if (!std::regex_search(doc, m, std::regex("communicationReference=\"([^\"]*)\""))) return L"";
  return qx::Utf8ToWide(m[1].str());
}

}  // namespace qxbench
