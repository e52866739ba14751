// The readers of a station's directories: the management VFD's list of
// VFDs and VCRs, and a VFD's resource block. Every check that fails is
// traced and ends the reader with failure; callers go on with the next VFD
// or station. Every association a reader opens is released again.
#include <cstring>

#include "FFH1Interface.h"
#include "FdtTopologyScanRequestData.h"
#include "kernel/threads.h"
#include "qxFDT_Trace.h"
#include "qxFDT_XmlWriters.h"

namespace {

// The return leaves the enclosing function, so the macro fits only bool functions and must not
// stand between a FasConnect and its FasDisconnect, or the association would stay open. The
// do-while makes it a single statement, usable under an if without braces.
#define FFH1_CHECK(expr)                                   \
  do {                                                     \
    if (!(expr)) {                                         \
      LogTraceAssertion(__FILE__, __LINE__, #expr);        \
      return false;                                        \
    }                                                      \
  } while (0)

// Looks at byte 0 unconditionally, so callers test the received length first in the same && chain.
bool Bit7Clear(const BYTE* pData) { return (pData[0] & 0x80) == 0; }

// Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the sign
// bit of an int. Bytes 00 01 02 03 give 0x00010203.
DWORD BigEndian32(const BYTE* p) {
  return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) | (static_cast<DWORD>(p[2]) << 8) | p[3];
}

// The tag of a VFD reference entry (bytes 6-37) without trailing NULs and
// blanks.
CComBSTR EntryTag(const BYTE* pData) {
  // Trimming runs from the end only, so blanks inside a tag stay; a tag of nothing but blanks and
  // NULs becomes empty.
  size_t n = qxff::kTextSize;
  while (n > 0 && (pData[6 + n - 1] == 0 || pData[6 + n - 1] == ' ')) --n;
  return AnsiToBstr(std::string(reinterpret_cast<const char*>(pData + 6), n));
}

// The counts come from the device; the cap bounds how many reads a single directory can cause.
WORD CappedCount(WORD wCount, unsigned nMax) { return wCount > nMax ? static_cast<WORD>(nMax) : wCount; }

}  // namespace

// Writes *pwIndex only on success. Callers that preset FFH1_DEFAULT_DIRECTORY can therefore ignore
// the result and go on with the default.
bool CFFH1Interface::ReadOdHeader(BYTE byCR, WORD* pwIndex) {
  BYTE byLength = 0;
  BYTE data[qxff::kMaxPdu];
  if (!FasReadOD(byCR, 0, &byLength, data, false)) return false;
  if (IsTraceFlagSet(QXFDT_LOG_CALLBACK_RESULTS)) {
    std::string line = "OD-SMIB: ";
    char hex[4];
    for (BYTE i = 0; i < byLength; ++i) {
      snprintf(hex, sizeof hex, "%02X ", data[i]);
      line += hex;
    }
    line += "\r\n";
    LogTraceLine(line.c_str());
  }
  FFH1_CHECK(byLength >= 17);
  *pwIndex = qxff::GetU16(data + 13);
  return true;
}

// The directory object holds the index of the first entry at byte 26 and the entry count at byte
// 28; entries follow at consecutive indexes. An unreadable or short entry ends the search, while a
// tag that is simply absent returns false without a trace.
bool CFFH1Interface::FindVfdReference(BYTE byCR, WORD wDirectory, BSTR bsTag, DWORD* pdwReference) {
  BYTE byLength = 0;
  BYTE data[qxff::kMaxPdu];
  FFH1_CHECK(FasRead(byCR, wDirectory, &byLength, data));
  FFH1_CHECK(byLength >= 30 && Bit7Clear(data));
  const WORD wCount = CappedCount(qxff::GetU16(data + 28), FFH1_MAX_VFD_ENTRIES);
  const WORD wFirst = qxff::GetU16(data + 26);
  FFH1_CHECK(wCount != 0);
  for (WORD i = 0; i < wCount; ++i) {
    FFH1_CHECK(FasRead(byCR, static_cast<WORD>(wFirst + i), &byLength, data));
    FFH1_CHECK(byLength >= 38 && Bit7Clear(data));
    CComBSTR bsEntry = EntryTag(data);
    // Case is ignored and a null string counts as empty, so neither side reaches _wcsicmp as a
    // null pointer. With duplicate tags the first entry wins.
    if (_wcsicmp(bsEntry.m_str ? bsEntry.m_str : L"", bsTag ? bsTag : L"") == 0) {
      *pdwReference = BigEndian32(data + 2);
      return true;
    }
  }
  return false;
}

// Finds the VCR that leads to the VFD with this reference, or writes a new one into the device.
// The address it returns carries the selector in the low byte and, for a new entry, the node in
// the high byte.
bool CFFH1Interface::FindOrWriteVcr(BYTE byCR, BYTE byNode, DWORD dwReference, WORD* pwAddress) {
  BYTE byLength = 0;
  BYTE data[qxff::kMaxPdu];
  WORD wDirectory = FFH1_DEFAULT_DIRECTORY;
  ReadOdHeader(byCR, &wDirectory);
  FFH1_CHECK(FasRead(byCR, static_cast<WORD>(wDirectory + 1), &byLength, data));
  FFH1_CHECK(byLength >= 22 && Bit7Clear(data));
  const WORD wVcrCapacity = qxff::GetU16(data + 20);
  const WORD wVcrDirectory = qxff::GetU16(data + 18);
  // The list counts as ready only when byte 1 is 0. It gets one second chance after
  // dwVcrRetryDelay, then the function gives up before anything is written.
  bool bListReady = FasRead(byCR, wVcrDirectory, &byLength, data) && byLength >= 2 && data[1] == 0;
  if (!bListReady) {
    Sleep(m_Timings.dwVcrRetryDelay);
    bListReady = FasRead(byCR, wVcrDirectory, &byLength, data) && byLength >= 2 && data[1] == 0;
  }
  FFH1_CHECK(bListReady);
  FFH1_CHECK(FasRead(byCR, static_cast<WORD>(wVcrDirectory + 1), &byLength, data));
  FFH1_CHECK(byLength >= 18 && Bit7Clear(data));
  const WORD wVFD_Entries = qxff::GetU16(data + 10);
  const WORD wNewEntry = qxff::GetU16(data + 12);
  // The first entry needs a buffer of its own, because the search below overwrites data with every
  // read.
  BYTE templ[qxff::kMaxPdu];
  BYTE byTemplLength = 0;
  FFH1_CHECK(FasRead(byCR, static_cast<WORD>(wVcrDirectory + 2), &byTemplLength, templ));
  FFH1_CHECK(byTemplLength >= 46 && Bit7Clear(templ));
  const WORD wVCR_Entries = wVcrCapacity;
  // Demands room for two entries beyond those counted: a capacity of 10 passes with 8 entries and
  // fails with 9.
  FFH1_CHECK(wVCR_Entries >= (wVFD_Entries + 2));
  const WORD wEntries = CappedCount(wVFD_Entries, FFH1_MAX_VCR_ENTRIES);
  for (WORD i = 0; i < wEntries; ++i) {
    FFH1_CHECK(FasRead(byCR, static_cast<WORD>(wVcrDirectory + 2 + i), &byLength, data));
    FFH1_CHECK(byLength >= 46 && Bit7Clear(data));
    // An existing VCR is reused when bytes 7-10 are zero and bytes 32-35 hold the wanted
    // reference.
    if (BigEndian32(data + 7) == 0 && BigEndian32(data + 32) == dwReference) {
      *pwAddress = qxff::GetU16(data + 5);
      return true;
    }
  }
  // None: a server VCR of our own, built from the device's first entry.
  BYTE entry[qxff::kMaxPdu];
  // The two leading bytes of the read are not written back, so offset k in entry is offset k + 2
  // in a read: the reference at 32 sits at 30 here. The length check of 46 leaves at least 44
  // bytes, which covers the last one set below, 43.
  const size_t nEntry = byTemplLength - 2u;
  std::memcpy(entry, templ + 2, nEntry);
  entry[1] = entry[2] = entry[3] = 0;
  // High byte first, the order in which BigEndian32 reads the reference back in the search.
  entry[30] = static_cast<BYTE>(dwReference >> 24);
  entry[31] = static_cast<BYTE>(dwReference >> 16);
  entry[32] = static_cast<BYTE>(dwReference >> 8);
  entry[33] = static_cast<BYTE>(dwReference);
  std::memset(entry + 36, 0, 4);
  const BYTE kFeatures[4] = {0x80, 0x30, 0x00, 0x00};
  std::memcpy(entry + 40, kFeatures, 4);
  // A refused write means trying the next selector, up to 48 in all; the first one accepted
  // becomes part of the address. Node 20 with selector 0x20 gives 20 * 256 + 32 = 5152, or 0x1420.
  for (unsigned nSelector = 0x20; nSelector <= 0x4F; ++nSelector) {
    entry[4] = static_cast<BYTE>(nSelector);
    if (FasWrite(byCR, wNewEntry, nEntry, entry)) {
      *pwAddress = static_cast<WORD>(byNode * 256 + nSelector);
      return true;
    }
  }
  LogTraceAssertion(__FILE__, __LINE__, "!\"no VCR selector accepted\"");
  return false;
}

// Works on the caller's open association and leaves it open: the tag yields a reference, and the
// reference yields the VCR address.
bool CFFH1Interface::ReadMibDirectory(BYTE byCR, BYTE byNode, BSTR bsTag, WORD* pwAddress) {
  WORD wDirectory = FFH1_DEFAULT_DIRECTORY;
  ReadOdHeader(byCR, &wDirectory);
  DWORD dwReference = 0;
  if (!FindVfdReference(byCR, wDirectory, bsTag, &dwReference)) return false;
  return FindOrWriteVcr(byCR, byNode, dwReference, pwAddress);
}

// Fills vecVfds with the VFDs whose address could be resolved. Success means the station directory
// was readable, even if no VFD was added.
bool CFFH1Interface::ReadStationInfo(BYTE byNode, SSlaveProp* pProp) {
  FFH1_CHECK(pProp);
  const BYTE byCR = NewCrNumber();
  FFH1_CHECK(byCR != 255);
  if (!FasConnect(byCR, qxff::kMibSelector, byNode, qxff::kConnectParameter)) return false;
  bool bOk = false;
  WORD wDirectory = FFH1_DEFAULT_DIRECTORY;
  ReadOdHeader(byCR, &wDirectory);
  BYTE byLength = 0;
  BYTE data[qxff::kMaxPdu];
  // From the connect on, failures are handled with plain branches instead of FFH1_CHECK, so that
  // control reaches FasDisconnect.
  if (FasRead(byCR, wDirectory, &byLength, data) && byLength >= 30 && Bit7Clear(data)) {
    bOk = true;
    const WORD wCount = CappedCount(qxff::GetU16(data + 28), FFH1_MAX_VFD_ENTRIES);
    const WORD wFirst = qxff::GetU16(data + 26);
    for (WORD i = 0; i < wCount; ++i) {
      if (!FasRead(byCR, static_cast<WORD>(wFirst + i), &byLength, data)) break;  // the device stopped answering
      // A malformed entry costs only that VFD, whereas a failed read ends the loop.
      if (byLength < 38 || !Bit7Clear(data)) continue;
      SVfdEntry vfd;
      vfd.bsTag = EntryTag(data);
      if (ReadMibDirectory(byCR, byNode, vfd.bsTag, &vfd.wAddress)) pProp->vecVfds.push_back(std::move(vfd));
    }
  } else {
    LogTraceAssertion(__FILE__, __LINE__, "!\"station directory not readable\"");
  }
  FasDisconnect(byCR);
  return bOk;
}

// The index is found by following words inside the directory object. If word 5 is 8, word 8 is 14
// and word 14 is 1000, the result is 1000.
bool CFFH1Interface::ReadResourceBlockIndex(BYTE byCR, WORD* pwIndex) {
  BYTE byLength = 0;
  BYTE data[qxff::kMaxPdu];
  FFH1_CHECK(FasReadOD(byCR, 0, &byLength, data, false));
  FFH1_CHECK(byLength >= 15 && data[0] == 0xC2 && data[1] == 0x81 && data[2] == 0x0F && data[3] > 10);
  const WORD wDirectory = qxff::GetU16(data + 13);
  FFH1_CHECK(FasRead(byCR, wDirectory, &byLength, data));
  FFH1_CHECK(byLength >= 36 && data[0] == 0x2F && data[1] >= 32);
  // Words from the value's first byte: R = w[w[w[5]]].
  auto word = [&](size_t k) { return qxff::GetU16(data + 2 * k); };
  const size_t c = word(5);
  // The device supplies the word number, so both its bytes must lie within what was received: with
  // 36 bytes, word 17 (bytes 34-35) is the last one allowed.
  FFH1_CHECK(2 * c + 1 < byLength);
  const size_t d = word(c);
  FFH1_CHECK(2 * d + 1 < byLength);
  *pwIndex = word(d);
  return true;
}

// Reads a value preceded by one byte that carries its length; pValue must have room for byLength
// bytes.
bool CFFH1Interface::ReadLengthCoded(BYTE byCR, WORD wIndex, BYTE byLength, BYTE* pValue) {
  BYTE byRead = 0;
  BYTE data[qxff::kMaxPdu];
  FFH1_CHECK(FasRead(byCR, wIndex, &byRead, data));
  // The mask ignores bits 4-6 and keeps bit 7 and the low four. For a length of 2, a first byte of
  // 0x02 or 0x52 passes, while 0x82 and 0x04 fail.
  FFH1_CHECK(byRead >= byLength + 1 && (data[0] & 0x8F) == byLength);
  std::memcpy(pValue, data + 1, byLength);
  return true;
}

// Replaces *pbsLine only on success and frees the old string, so the caller must pass a valid or
// null BSTR and owns the new one.
bool CFFH1Interface::ReadVfdIdentification(BYTE byCR, BSTR bsTag, BSTR* pbsLine) {
  WORD wResource = 0;
  if (!ReadResourceBlockIndex(byCR, &wResource)) return false;
  BYTE deviceType[2], deviceRevision[1], ddRevision[1];
  if (!ReadLengthCoded(byCR, static_cast<WORD>(wResource + 11), 2, deviceType)) return false;
  if (!ReadLengthCoded(byCR, static_cast<WORD>(wResource + 12), 1, deviceRevision)) return false;
  if (!ReadLengthCoded(byCR, static_cast<WORD>(wResource + 13), 1, ddRevision)) return false;
  CComBSTR bsLine;
  HRESULT hRes = FormatFdtBSTR(&bsLine,
                               L"\t<fftypes:VfdIdentification deviceRevision=\"%u\" ddRevision=\"%u\" devType=\"%u\" "
                               L"vfdTag=\"%s\" />",
                               static_cast<unsigned>(deviceRevision[0]), static_cast<unsigned>(ddRevision[0]),
                               static_cast<unsigned>(qxff::GetU16(deviceType)), XmlEscape(bsTag).c_str());
  if (FAILED(hRes)) return false;
  SysFreeString(*pbsLine);
  *pbsLine = bsLine.Detach();
  return true;
}

// Reads all four values before touching pEntry, so a failed VFD leaves no half-filled entry behind
// for the next attempt.
bool CFFH1Interface::ReadResourceBlockInfo(BYTE byCR, const SSlaveProp& prop, FFH1ScanIdentification* pEntry) {
  WORD wResource = 0;
  if (!ReadResourceBlockIndex(byCR, &wResource)) return false;
  BYTE manufacturer[4], deviceType[2], deviceRevision[1], ddRevision[1];
  if (!ReadLengthCoded(byCR, static_cast<WORD>(wResource + 10), 4, manufacturer)) return false;
  if (!ReadLengthCoded(byCR, static_cast<WORD>(wResource + 11), 2, deviceType)) return false;
  if (!ReadLengthCoded(byCR, static_cast<WORD>(wResource + 12), 1, deviceRevision)) return false;
  if (!ReadLengthCoded(byCR, static_cast<WORD>(wResource + 13), 1, ddRevision)) return false;
  wchar_t szAddress[8];
  swprintf(szAddress, 8, L"%u", static_cast<unsigned>(prop.byNodeAddress));
  pEntry->m_bsDeviceAddress = szAddress;
  pEntry->m_wDeviceType = qxff::GetU16(deviceType);
  pEntry->m_dwManufacturerID = BigEndian32(manufacturer);
  // Both revisions share one word, device revision in the high byte: 3 and 2 give 770.
  pEntry->m_wHardwareRevision = static_cast<WORD>(deviceRevision[0] * 256 + ddRevision[0]);
  pEntry->m_wSoftwareRevision = pEntry->m_wHardwareRevision;
  pEntry->m_bsPDTag = prop.bsPdTag ? prop.bsPdTag : CComBSTR(L"");
  pEntry->m_bsDeviceID = CComBSTR(std::wstring(32, L' ').c_str());
  return true;
}

// The first VFD whose resource block can be read supplies the entry; the rest are not opened. A
// failed connect just moves on to the next VFD.
bool CFFH1Interface::ReadDeviceVfds(const SSlaveProp* pProp, FFH1ScanIdentification* pEntry) {
  if (!pProp) return false;
  for (const SVfdEntry& vfd : pProp->vecVfds) {
    const BYTE byCR = NewCrNumber();
    if (byCR == 255) continue;
    // Splits the address again: 0x1420 connects to selector 0x20 on node 0x14.
    if (!FasConnect(byCR, static_cast<BYTE>(vfd.wAddress), static_cast<BYTE>(vfd.wAddress >> 8),
                    qxff::kConnectParameter))
      continue;
    const bool bRead = ReadResourceBlockInfo(byCR, *pProp, pEntry);
    // Released before the result is looked at, so both outcomes close the association.
    FasDisconnect(byCR);
    if (bRead) return true;
  }
  return false;
}

std::wstring CFFH1Interface::ScanDevices(const std::vector<SSlaveProp>& live, BSTR bsDeviceTemplate,
                                         const std::function<void(size_t)>& progress) {
  std::wstring devices;
  for (size_t i = 0; i < live.size(); ++i) {
    // Runs before station i is read and not at all for an empty list, so a callback dividing by
    // the number of stations never meets zero. Four stations report 0 to 3, shown as 0, 25, 50 and
    // 75 percent.
    if (progress) progress(i);
    const SSlaveProp& station = live[i];
    std::wstring lines;
    for (const SVfdEntry& vfd : station.vecVfds) {
      if (vfd.bsTag && wcscmp(vfd.bsTag, L"MIB") == 0) continue;
      const BYTE byCR = NewCrNumber();
      if (byCR == 255) continue;
      if (!FasConnect(byCR, static_cast<BYTE>(vfd.wAddress), static_cast<BYTE>(vfd.wAddress >> 8),
                      qxff::kConnectParameter))
        continue;
      // Fresh for each VFD, so it starts out null as ReadVfdIdentification requires.
      CComBSTR bsLine;
      if (ReadVfdIdentification(byCR, vfd.bsTag, &bsLine)) lines.append(bsLine.m_str, bsLine.Length());
      FasDisconnect(byCR);
    }
    CComBSTR bsDevice;
    // A station without a single readable VFD is still formatted, with empty lines; one whose
    // formatting fails is left out and the scan goes on.
    HRESULT hRes = FormatTopologyScanDevice(bsDeviceTemplate, L"h1Device", station.bsPdTag, station.bsDeviceID,
                                            CComBSTR(lines.c_str()), 0, station.byNodeAddress, 0, &bsDevice);
    if (hRes == S_OK) devices.append(bsDevice.m_str, bsDevice.Length());
  }
  return devices;
}
