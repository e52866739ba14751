// The frames between the channel and the FF H1 interface: 256 bytes each,
// zero-filled, byte 0 the function code; a confirmation carries its
// command's code + 0x80. 16-bit numbers are big-endian except bytes 8-9 of
// the FMS connect. These builders and readers hold the layout; the senders
// (FFH1Interface) and the directory readers use nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "atl/atlbase.h"

#define FFH1_FRAME_SIZE 256
// The most octets of an FMS PDU a frame carries, and of the data kept of a
// response.
#define FFH1_FMS_DATA_MAX 252
// PD tag and device id fields.
#define FFH1_TEXT_SIZE 32

enum EFFH1Code : BYTE {
  ffSET_LINK_PARAMETERS = 0x04,
  ffGET_LIVE_LIST = 0x05,
  ffSM_SET_PD_TAG = 0x11,
  ffSM_SET_ADDRESS = 0x12,
  ffSM_CLEAR_ADDRESS = 0x13,
  ffSM_IDENTIFY = 0x14,
  ffSM_ENABLE_NODE = 0x16,
  ffFMS_CONNECT = 0x29,
  ffFMS_RELEASE = 0x2A,
  ffFMS_REQUEST = 0x2C,
  ffLIVE_LIST_CHANGE = 0x46,
  ffCONFIRMATION = 0x80,
};

// The confirmation code of a command.
inline BYTE FFH1Confirmation(BYTE byCommand) { return static_cast<BYTE>(byCommand | ffCONFIRMATION); }

// The value every connect carries in bytes 8-9.
#define FFH1_CONNECT_PARAMETER 0x2512
// The DL selector of a station's management VFD.
#define FFH1_MIB_SELECTOR 0xF8

// ---- command frames: each clears the frame first ----

// FMS connect: the CR number in bytes 1 and 2 (the interface echoes byte 2).
void BuildFasConnect(BYTE* pFrame, BYTE byCR, BYTE bySelector, BYTE byNode, WORD wParameter);
void BuildFasRelease(BYTE* pFrame, BYTE byCR);
// FMS request around a PDU of 1..252 octets; false (and nothing built) else.
bool BuildFmsRequest(BYTE* pFrame, BYTE byCR, const BYTE* pPdu, size_t nPdu);
void BuildSmIdentify(BYTE* pFrame, BYTE byNode, BYTE byReference);
void BuildSmEnableNode(BYTE* pFrame, BYTE byNode, BYTE byReference);
// Set address (byNewAddress in byte 1) or clear address (byNewAddress 0):
// the texts NUL-padded in 4-35 and 36-67; false when either is longer than
// 32 bytes.
bool BuildSmAddressCommand(BYTE* pFrame, BYTE byCode, BYTE byNewAddress, BYTE byNode, BYTE byReference,
                           const std::string& pdTag, const std::string& deviceId);

// ---- request PDUs: the octet count, 0 when the request cannot be built ----

size_t BuildReadPdu(BYTE* pPdu, WORD wIndex);
size_t BuildReadSubindexPdu(BYTE* pPdu, WORD wIndex, BYTE bySubindex);
size_t BuildGetOdPdu(BYTE* pPdu, WORD wIndex, bool bAllAttributes);
// A write of at most 246 octets by index, 244 with a subindex (the PDU
// stays within 252); pPdu holds FFH1_FMS_DATA_MAX octets.
size_t BuildWritePdu(BYTE* pPdu, WORD wIndex, bool bSubindex, BYTE bySubindex, const BYTE* pData, size_t nData);

// ---- report readers ----

// A 32-byte text field as far as its first NUL, without trailing blanks.
std::string ReadFrameText(const BYTE* pField);
// An 8-bit text of the interface as a BSTR (the process's ANSI code page);
// 8-bit text of a BSTR, false when it cannot be converted.
CComBSTR AnsiToBstr(const std::string& text);
bool BstrToAnsi(BSTR bsText, std::string* pText);

// Big-endian 16-bit number at p.
inline WORD BigEndian16(const BYTE* p) { return static_cast<WORD>((p[0] << 8) | p[1]); }
