/*
 * Fills command frames and request PDUs in buffers the caller owns, and converts text between
 * frame fields, the ANSI code page and BSTRs. An FMS request takes two steps: a PDU builder writes
 * the octets and returns their count, then BuildFmsRequest wraps them in a frame. Nothing here
 * keeps state between calls or takes a lock.
 */
#include "FFH1Frames.h"

#include <cstring>

#include "kernel/text.h"

using qxff::PutU16;

void BuildFasConnect(BYTE* pFrame, BYTE byCR, BYTE bySelector, BYTE byNode, WORD wParameter) {
  std::memset(pFrame, 0, qxff::kFrameSize);
  pFrame[qxff::kCodeAt] = qxff::kFmsConnect;
  pFrame[qxff::kConnectCrAt] = byCR;
  pFrame[qxff::kCrAt] = byCR;
  pFrame[qxff::kConnectNodeAt] = byNode;
  pFrame[qxff::kConnectSelectorAt] = bySelector;
  // The one little-endian number of the frame.
  pFrame[qxff::kConnectParameterAt] = static_cast<BYTE>(wParameter);
  // 0x1234 goes out as 0x34, 0x12.
  pFrame[qxff::kConnectParameterAt + 1] = static_cast<BYTE>(wParameter >> 8);
}

void BuildFasRelease(BYTE* pFrame, BYTE byCR) {
  std::memset(pFrame, 0, qxff::kFrameSize);
  pFrame[qxff::kCodeAt] = qxff::kFmsRelease;
  pFrame[qxff::kCrAt] = byCR;
}

bool BuildFmsRequest(BYTE* pFrame, BYTE byCR, const BYTE* pPdu, size_t nPdu) {
  // Tested before the frame is cleared, so a refused call leaves the buffer as it was. The upper
  // limit also keeps the length within its single byte.
  if (nPdu == 0 || nPdu > qxff::kMaxPdu) return false;
  std::memset(pFrame, 0, qxff::kFrameSize);
  pFrame[qxff::kCodeAt] = qxff::kFmsRequest;
  pFrame[qxff::kCrAt] = byCR;
  pFrame[qxff::kPduLengthAt] = static_cast<BYTE>(nPdu);
  std::memcpy(pFrame + qxff::kPduAt, pPdu, nPdu);
  return true;
}

void BuildSmIdentify(BYTE* pFrame, BYTE byNode, BYTE byReference) {
  std::memset(pFrame, 0, qxff::kFrameSize);
  pFrame[qxff::kCodeAt] = qxff::kSmIdentify;
  pFrame[qxff::kSmNodeAt] = byNode;
  pFrame[qxff::kSmReferenceAt] = byReference;
}

void BuildSmEnableNode(BYTE* pFrame, BYTE byNode, BYTE byReference) {
  std::memset(pFrame, 0, qxff::kFrameSize);
  pFrame[qxff::kCodeAt] = qxff::kSmEnableNode;
  pFrame[qxff::kSmNodeAt] = byNode;
  pFrame[qxff::kSmReferenceAt] = byReference;
  std::memcpy(pFrame + qxff::kEnableNodeAt, qxff::kEnableNodeBytes, sizeof qxff::kEnableNodeBytes);
}

bool BuildSmAddressCommand(BYTE* pFrame, BYTE byCode, BYTE byNewAddress, BYTE byNode, BYTE byReference,
                           const std::string& pdTag, const std::string& deviceId) {
  if (pdTag.size() > qxff::kTextSize || deviceId.size() > qxff::kTextSize) return false;
  // The clearing supplies the NUL padding, since the copies below write only the text's own bytes.
  // A text of exactly kTextSize bytes therefore has no NUL after it.
  std::memset(pFrame, 0, qxff::kFrameSize);
  pFrame[qxff::kCodeAt] = byCode;
  pFrame[qxff::kSmNewAddressAt] = byNewAddress;
  pFrame[qxff::kSmNodeAt] = byNode;
  pFrame[qxff::kSmReferenceAt] = byReference;
  std::memcpy(pFrame + qxff::kSmPdTagAt, pdTag.data(), pdTag.size());
  std::memcpy(pFrame + qxff::kSmDeviceIdAt, deviceId.data(), deviceId.size());
  return true;
}

size_t BuildReadPdu(BYTE* pPdu, WORD wIndex) {
  pPdu[0] = qxff::kPduRead;
  pPdu[1] = qxff::kPduIndexTag;
  PutU16(pPdu + 2, wIndex);
  return 4;
}

size_t BuildReadSubindexPdu(BYTE* pPdu, WORD wIndex, BYTE bySubindex) {
  pPdu[0] = qxff::kPduReadSubindex;
  pPdu[1] = qxff::kPduIndexTag;
  PutU16(pPdu + 2, wIndex);
  pPdu[4] = qxff::kPduSubindexTag;
  pPdu[5] = bySubindex;
  return 6;
}

size_t BuildGetOdPdu(BYTE* pPdu, WORD wIndex, bool bAllAttributes) {
  pPdu[0] = qxff::kPduGetOd;
  pPdu[1] = qxff::kPduGetOdTag;
  pPdu[2] = bAllAttributes ? qxff::kPduAllAttributes : 0x00;
  pPdu[3] = qxff::kPduGetOdIndexTag;
  PutU16(pPdu + 4, wIndex);
  return 6;
}

size_t BuildWritePdu(BYTE* pPdu, WORD wIndex, bool bSubindex, BYTE bySubindex, const BYTE* pData, size_t nData) {
  const size_t nHead = bSubindex ? 6 : 4;
  // Short data has its length inside the tag octet, longer data needs a second octet. By index,
  // 246 octets make 4 + 2 + 246 = 252 and fit, 247 are refused.
  const size_t nDataHead = nData <= qxff::kPduShortDataMax ? 1 : 2;
  if (nHead + nDataHead + nData > qxff::kMaxPdu) return 0;
  pPdu[0] = bSubindex ? qxff::kPduWriteSubindex : qxff::kPduWrite;
  pPdu[1] = qxff::kPduIndexTag;
  PutU16(pPdu + 2, wIndex);
  if (bSubindex) {
    pPdu[4] = qxff::kPduSubindexTag;
    pPdu[5] = bySubindex;
  }
  size_t n = nHead;
  if (nData <= qxff::kPduShortDataMax) {
    // The length shares this octet with the tag. A write of no data is valid and ends here.
    pPdu[n++] = static_cast<BYTE>(qxff::kPduWriteData | nData);
  } else {
    pPdu[n++] = qxff::kPduWriteDataLong;
    pPdu[n++] = static_cast<BYTE>(nData);
  }
  // pData may be null when there is no data, and memcpy must not be given a null pointer even for
  // zero bytes.
  if (nData) std::memcpy(pPdu + n, pData, nData);
  return n + nData;
}

// The search for the NUL is bounded because a full field has none. "AB", two blanks and a NUL give
// "AB"; a field of blanks gives an empty text.
std::string ReadFrameText(const BYTE* pField) {
  size_t n = 0;
  while (n < qxff::kTextSize && pField[n] != 0) ++n;
  while (n > 0 && pField[n - 1] == ' ') --n;
  return std::string(reinterpret_cast<const char*>(pField), n);
}

CComBSTR AnsiToBstr(const std::string& text) {
  // MultiByteToWideChar fails on a zero length, so empty text is answered here, with an empty
  // string rather than a null BSTR.
  if (text.empty()) return CComBSTR(L"");
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return CComBSTR(L"");
  CComBSTR bs(static_cast<int>(n));
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bs.m_str, n);
  return bs;
}

bool BstrToAnsi(BSTR bsText, std::string* pText) {
  pText->clear();
  // A null BSTR has length 0 and so converts to an empty text with success.
  const int nLen = static_cast<int>(SysStringLen(bsText));
  if (nLen == 0) return true;
  // The first call only measures. The count is in bytes and can exceed nLen in a multi-byte code
  // page, so callers check field sizes after the conversion.
  int n = WideCharToMultiByte(CP_ACP, 0, bsText, nLen, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  pText->resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_ACP, 0, bsText, nLen, pText->data(), n, nullptr, nullptr);
  return true;
}
