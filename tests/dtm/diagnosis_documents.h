// The online diagnosis's documents as the frame reads them, byte for byte.
#pragma once

#include <string>

namespace qxdtmtest {

inline const wchar_t kCompareHead[] =
    L"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:DTMOnlineCompareSchema.xml\" "
    L"\t\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"> \t";
// The online comparison of a DTM that is not online.
inline const wchar_t kNotOnlineCompare[] =
    L"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:DTMOnlineCompareSchema.xml\" "
    L"\t\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"> \t<fdt:CommunicationError communicationError=\"dtmSpecific\" "
    L"tag=\"tag\"/> </FDT> ";

inline std::wstring StatusDocument(const wchar_t* flag) {
  return std::wstring(
             L"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:DTMDeviceStatusSchema.xml\" "
             L"\t\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"> \t<DtmDeviceStatus fdt:statusFlag=\"") +
         flag + L"\"/> </FDT> ";
}

}  // namespace qxdtmtest
