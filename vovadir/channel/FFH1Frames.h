// The frames between the channel and the FF H1 interface, as the channel
// builds and reads them. The layout (codes, fields, lengths) is the shared
// one of qxFFFrame.h; these builders and readers add the channel's ways
// (NUL-padded texts, BSTRs), and the senders (FFH1Interface) and the
// directory readers use nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "atl/atlbase.h"
#include "qxFFFrame.h"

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
// stays within 252); pPdu holds qxff::kMaxPdu octets.
size_t BuildWritePdu(BYTE* pPdu, WORD wIndex, bool bSubindex, BYTE bySubindex, const BYTE* pData, size_t nData);

// ---- report readers ----

// A 32-byte text field as far as its first NUL, without trailing blanks.
std::string ReadFrameText(const BYTE* pField);
// An 8-bit text of the interface as a BSTR (the process's ANSI code page);
// 8-bit text of a BSTR, false when it cannot be converted.
CComBSTR AnsiToBstr(const std::string& text);
bool BstrToAnsi(BSTR bsText, std::string* pText);
