// The channel references a DTM puts into its own FDT documents, so that the
// frame can address the DTM's channels: fdt:ChannelReference elements inside
// fdt:ChannelReferences, and for channels that sit in a module slot the
// InternalTopology fragment. Every name and info text is escaped.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "atl/atlcomcli.h"
#include "qxFDT_ChannelList.h"
#include "qxFDT_XmlFunctions.h"

namespace qxfdt_detail {

// One reference: with the info text as content on an FDT 1.2.1 frame when
// there is one, else the empty element.
inline std::wstring ChannelReferenceText(const SChannelListEntry& entry, bool bFdt121) {
  std::wstring text = L"<fdt:ChannelReference idref = \"" + XmlEscape(entry.bsName) + L"\" ";
  if (bFdt121 && entry.bsInfoString.Length() != 0)
    return text + L">" + XmlEscape(entry.bsInfoString) + L"</fdt:ChannelReference>";
  return text + L"/>";
}

inline std::wstring WrapChannelReferences(const std::wstring& references) {
  return L"<fdt:ChannelReferences> " + references + L" </fdt:ChannelReferences>";
}

inline std::wstring ModuleSlotOpening(LONG lModule, const std::wstring& firstReference) {
  const std::wstring index = std::to_wstring(lModule);
  return L"\t<InternalChannel fdt:readAccess=\"1\" fdt:writeAccess=\"0\">\n\t\t<Module moduleId=\"" + index +
         L"\" moduleTypeId=\"0\" slot=\"" + index +
         L"\" configurationData=\"\">\n\t\t\t<fdt:VersionInformation\n\t\t\t  name=\"\"\n\t\t\t/>\n"
         L"\t\t\t\t<fdt:ChannelReferences>\n" +
         firstReference + L"\n";
}

inline HRESULT AllocText(const std::wstring& text, BSTR* pbs) {
  *pbs = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *pbs ? S_OK : E_OUTOFMEMORY;
}

}  // namespace qxfdt_detail

// The references of all entries wrapped in fdt:ChannelReferences; null with
// no entries.
inline HRESULT qxFDT_PrepareChannelRefs(const std::vector<SChannelListEntry>& entries, bool bFdt121,
                                        BSTR* pbsChannelRefs) {
  QXFDT_CHECK(pbsChannelRefs, E_POINTER);
  *pbsChannelRefs = nullptr;
  if (entries.empty()) return S_OK;
  std::wstring references;
  for (const SChannelListEntry& entry : entries) references += qxfdt_detail::ChannelReferenceText(entry, bFdt121);
  return qxfdt_detail::AllocText(qxfdt_detail::WrapChannelReferences(references), pbsChannelRefs);
}

// The references split by module: fnModuleIndex gives an entry's module
// index (below 0: none) or fails. Channels without a module go to
// *pbsChannels, the others into module slots of *pbsModules.
template <class FnModuleIndex>
HRESULT qxFDT_PrepareChannelModuleRefs(const std::vector<SChannelListEntry>& entries, bool bFdt121,
                                       FnModuleIndex&& fnModuleIndex, BSTR* pbsChannels, BSTR* pbsModules) {
  QXFDT_CHECK(pbsChannels && pbsModules, E_POINTER);
  *pbsChannels = nullptr;
  *pbsModules = nullptr;
  if (entries.empty()) return S_OK;
  std::wstring plain;
  std::map<LONG, std::wstring> slots;
  for (const SChannelListEntry& entry : entries) {
    LONG lModule = -1;
    HRESULT hRes = fnModuleIndex(entry, &lModule);
    QXFDT_CHECK_HR(hRes);
    std::wstring reference = qxfdt_detail::ChannelReferenceText(entry, bFdt121);
    if (lModule < 0) {
      plain += reference;
      continue;
    }
    auto it = slots.find(lModule);
    if (it == slots.end())
      slots.emplace(lModule, qxfdt_detail::ModuleSlotOpening(lModule, reference));
    else
      it->second += reference;
  }
  std::wstring channels = plain.empty() ? std::wstring() : qxfdt_detail::WrapChannelReferences(plain);
  std::wstring modules;
  if (!slots.empty()) {
    std::wstring all;
    for (const auto& slot : slots) all += slot.second + L"\t\t\t\t</fdt:ChannelReferences>\n\t\t</Module>\n\t</InternalChannel>\n";
    modules = L"\t<InternalTopology fdt:readAccess=\"1\" fdt:writeAccess=\"0\">\n" + all + L"\n\t</InternalTopology>\n";
  }
  HRESULT hRes = qxfdt_detail::AllocText(channels, pbsChannels);
  if (SUCCEEDED(hRes)) hRes = qxfdt_detail::AllocText(modules, pbsModules);
  if (FAILED(hRes)) {
    SysFreeString(*pbsChannels);
    *pbsChannels = nullptr;
  }
  return hRes;
}
