// Rows of the DTM's own documents: the parameter document's frame with the
// channel references and the exported variables, and the external
// documents, bitmaps and icons as a DTM renders them.
#include "qxFDT_ChannelRefs.h"
#include "qxFDT_ExportedVariables.h"
#include "qxFDT_ExtDocument.h"
#include "written_documents.h"

namespace doctest {
namespace {

const wchar_t kFrame[] =
    L"<?xml version=\"1.0\"?> <FDT xmlns\t\t\t\t=\"x-schema:DTMParameterSchema.xml\" \txmlns:fdt\t\t\t="
    L"\"x-schema:FDTDataTypesSchema.xml\" \tfdt:storageState\t=\"transient\" \tfdt:dataSetState\t=\"validModified\"> "
    L"\t<fdt:DtmDeviceType><fdt:VersionInformation name=\"qxFF Adapter\" vendor=\"v\" version=\"1.0\" "
    L"date=\"2014-09-16\"/></fdt:DtmDeviceType> \t<DtmDevice fdt:tag=\"T &amp; 1\"> \t";

ParInfo Exported(DWORD id, const wchar_t* name, const VARIANT& value, DWORD kind, const wchar_t* path) {
  ParInfo info;
  info.m_dwParID = id;
  info.m_bsName = SysAllocString(name);
  info.m_bsAttr1000 = SysAllocString(path);
  info.m_bsText8000 = SysAllocString(L"a \"descriptor\"");
  info.m_dwAttr2000 = kind;
  info.m_vtType = value.vt;
  VariantCopy(&info.m_vValue, &value);
  return info;
}

std::wstring ParameterDocument(bool bFdt121) {
  SChannelListEntry channel;
  channel.bsName = L"FFH1 \"Channel\" & 1";
  channel.bsInfoString = L"info <1>";
  CComBSTR refs;
  if (FAILED(qxFDT_PrepareChannelRefs({channel}, bFdt121, &refs))) return L"";
  std::wstring text = kFrame + Text(refs) + L"\t \t</DtmDevice> </FDT> ";
  CComPtr<IXMLDOMDocument2> doc;
  if (FAILED(qxfdt_detail::ParseScratch(CComBSTR(text.c_str()), &doc))) return L"";
  CComPtr<IXMLDOMNode> exported, variables;
  xml_AddElement(doc, CComBSTR(L"FDT/DtmDevice"), CComBSTR(L"ExportedVariables"), CComBSTR(QXFDT_NS_DTMPARAMETER),
                 &exported);
  xml_AddElement(doc, exported, CComBSTR(L"fdt:DtmVariables"), CComBSTR(QXFDT_NS_FDT), &variables);
  if (!variables) return L"";
  SetXMLAttribute(doc, variables, CComBSTR(L"name"), CComVariant(L"ExportedVariables"));
  const ParInfo infos[] = {
      Exported(1, L"Gain", CComVariant(BYTE{12}), QXFDT_EXPORT_DISPLAY, L"Block.Sub/Level"),
      Exported(2, L"Mode <&>", CComVariant(3u, VT_UI4), QXFDT_EXPORT_VARIANT, L"Block"),
      Exported(3, L"Text", CComVariant(L"a <b> & \"c\""), QXFDT_EXPORT_DISPLAY, L""),
  };
  for (const ParInfo& info : infos)
    if (FAILED(AddExportedVariable(doc, variables, info))) return L"";
  CComBSTR xml;
  doc->get_xml(&xml);
  return Text(xml);
}

SqxFDT_ExtDocument ExtDocument(DWORD kind) {
  SqxFDT_ExtDocument doc;
  doc.bsLabel = L"Manual \"A\" & <B>";
  doc.bsHelp = L"help";
  doc.dwClassification = 1;
  doc.lLanguageId = 1031;
  doc.dwKind = kind;
  doc.bsPath = L"doc/manual & more.pdf";
  doc.dwGraphicState = 2;
  doc.bsParameters = L"-x \"y\"";
  return doc;
}

}  // namespace

std::vector<WrittenDocument> DtmParameterDocuments() {
  std::vector<WrittenDocument> rows;
  rows.push_back({"DTM parameter document with exported variables", [] { return ParameterDocument(false); }});
  rows.push_back({"DTM parameter document, FDT 1.2.1 channel info", [] { return ParameterDocument(true); }});
  for (DWORD kind : {edkDOCUMENT_FILE, edkDOCUMENT_URL, edkEXECUTABLE})
    rows.push_back({"DTM external document kind " + std::to_string(kind),
                    [kind] { return qxfdt_detail::RenderDtmDocument(ExtDocument(kind)); }});
  rows.push_back({"DTM device bitmap",
                  [] { return qxfdt_detail::RenderDevicePicture(ExtDocument(edkDEVICE_BITMAP), L"fdt:DeviceBitmap"); }});
  rows.push_back({"DTM device icon",
                  [] { return qxfdt_detail::RenderDevicePicture(ExtDocument(edkDEVICE_ICON), L"fdt:DeviceIcon"); }});
  return rows;
}

}  // namespace doctest
