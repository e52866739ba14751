#include "FFH1Frames.h"

#include <cstring>

#include "kernel/text.h"

namespace {
void PutBigEndian16(BYTE* p, WORD w) {
  p[0] = static_cast<BYTE>(w >> 8);
  p[1] = static_cast<BYTE>(w);
}
}  // namespace

void BuildFasConnect(BYTE* pFrame, BYTE byCR, BYTE bySelector, BYTE byNode, WORD wParameter) {
  std::memset(pFrame, 0, FFH1_FRAME_SIZE);
  pFrame[0] = ffFMS_CONNECT;
  pFrame[1] = byCR;
  pFrame[2] = byCR;
  pFrame[4] = byNode;
  pFrame[5] = bySelector;
  pFrame[8] = static_cast<BYTE>(wParameter);
  pFrame[9] = static_cast<BYTE>(wParameter >> 8);
}

void BuildFasRelease(BYTE* pFrame, BYTE byCR) {
  std::memset(pFrame, 0, FFH1_FRAME_SIZE);
  pFrame[0] = ffFMS_RELEASE;
  pFrame[2] = byCR;
}

bool BuildFmsRequest(BYTE* pFrame, BYTE byCR, const BYTE* pPdu, size_t nPdu) {
  if (nPdu == 0 || nPdu > FFH1_FMS_DATA_MAX) return false;
  std::memset(pFrame, 0, FFH1_FRAME_SIZE);
  pFrame[0] = ffFMS_REQUEST;
  pFrame[2] = byCR;
  pFrame[3] = static_cast<BYTE>(nPdu);
  std::memcpy(pFrame + 4, pPdu, nPdu);
  return true;
}

void BuildSmIdentify(BYTE* pFrame, BYTE byNode, BYTE byReference) {
  std::memset(pFrame, 0, FFH1_FRAME_SIZE);
  pFrame[0] = ffSM_IDENTIFY;
  pFrame[2] = byNode;
  pFrame[3] = byReference;
}

void BuildSmEnableNode(BYTE* pFrame, BYTE byNode, BYTE byReference) {
  std::memset(pFrame, 0, FFH1_FRAME_SIZE);
  pFrame[0] = ffSM_ENABLE_NODE;
  pFrame[2] = byNode;
  pFrame[3] = byReference;
  pFrame[4] = 0x0A;
  pFrame[5] = 0x10;
}

bool BuildSmAddressCommand(BYTE* pFrame, BYTE byCode, BYTE byNewAddress, BYTE byNode, BYTE byReference,
                           const std::string& pdTag, const std::string& deviceId) {
  if (pdTag.size() > FFH1_TEXT_SIZE || deviceId.size() > FFH1_TEXT_SIZE) return false;
  std::memset(pFrame, 0, FFH1_FRAME_SIZE);
  pFrame[0] = byCode;
  pFrame[1] = byNewAddress;
  pFrame[2] = byNode;
  pFrame[3] = byReference;
  std::memcpy(pFrame + 4, pdTag.data(), pdTag.size());
  std::memcpy(pFrame + 36, deviceId.data(), deviceId.size());
  return true;
}

size_t BuildReadPdu(BYTE* pPdu, WORD wIndex) {
  pPdu[0] = 0xA1;
  pPdu[1] = 0x02;
  PutBigEndian16(pPdu + 2, wIndex);
  return 4;
}

size_t BuildReadSubindexPdu(BYTE* pPdu, WORD wIndex, BYTE bySubindex) {
  pPdu[0] = 0xA2;
  pPdu[1] = 0x02;
  PutBigEndian16(pPdu + 2, wIndex);
  pPdu[4] = 0x31;
  pPdu[5] = bySubindex;
  return 6;
}

size_t BuildGetOdPdu(BYTE* pPdu, WORD wIndex, bool bAllAttributes) {
  pPdu[0] = 0xC2;
  pPdu[1] = 0x01;
  pPdu[2] = bAllAttributes ? 0xFF : 0x00;
  pPdu[3] = 0x12;
  PutBigEndian16(pPdu + 4, wIndex);
  return 6;
}

size_t BuildWritePdu(BYTE* pPdu, WORD wIndex, bool bSubindex, BYTE bySubindex, const BYTE* pData, size_t nData) {
  const size_t nHead = bSubindex ? 6 : 4;
  const size_t nDataHead = nData < 15 ? 1 : 2;
  if (nHead + nDataHead + nData > FFH1_FMS_DATA_MAX) return 0;
  pPdu[0] = bSubindex ? 0xB3 : 0xB2;
  pPdu[1] = 0x02;
  PutBigEndian16(pPdu + 2, wIndex);
  if (bSubindex) {
    pPdu[4] = 0x31;
    pPdu[5] = bySubindex;
  }
  size_t n = nHead;
  if (nData < 15) {
    pPdu[n++] = static_cast<BYTE>(0x40 | nData);
  } else {
    pPdu[n++] = 0x4F;
    pPdu[n++] = static_cast<BYTE>(nData);
  }
  if (nData) std::memcpy(pPdu + n, pData, nData);
  return n + nData;
}

std::string ReadFrameText(const BYTE* pField) {
  size_t n = 0;
  while (n < FFH1_TEXT_SIZE && pField[n] != 0) ++n;
  while (n > 0 && pField[n - 1] == ' ') --n;
  return std::string(reinterpret_cast<const char*>(pField), n);
}

CComBSTR AnsiToBstr(const std::string& text) {
  if (text.empty()) return CComBSTR(L"");
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return CComBSTR(L"");
  CComBSTR bs(static_cast<int>(n));
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bs.m_str, n);
  return bs;
}

bool BstrToAnsi(BSTR bsText, std::string* pText) {
  pText->clear();
  const int nLen = static_cast<int>(SysStringLen(bsText));
  if (nLen == 0) return true;
  int n = WideCharToMultiByte(CP_ACP, 0, bsText, nLen, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  pText->resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_ACP, 0, bsText, nLen, pText->data(), n, nullptr, nullptr);
  return true;
}
