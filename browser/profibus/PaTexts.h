// The texts and conversions of the PROFIBUS slave and PA block dialogs,
// apart from any window so that tests and the fuzz target reach them: block
// names, DP-V1 error texts, the MSAC2 data parser, unit texts, diagnosis
// texts, the manufacturer list, floats and the numbers typed into a dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mfc/afxstr.h"

namespace pat {

CString FunctionBlockName(uint8_t parentClass, uint8_t cls);
CString TransducerBlockName(uint8_t parentClass);
// The name of a block from its block object's kind, parent class and class.
CString BlockName(uint8_t kind, uint8_t parentClass, uint8_t cls);

// The text of a negative DP-V1 answer's error decode and first error code.
CString Msac2StatusText(uint8_t decode, uint8_t code);

// The MSAC2 dialog's data: bytes of one or two hexadecimal digits separated
// by single commas, nothing else, at most 240 bytes (what a Write holds).
constexpr std::size_t kMaxMsac2Data = 240;
std::optional<std::vector<uint8_t>> ParseHexBytes(const CString& text);
CString FormatHexBytes(const uint8_t* data, std::size_t length);
// A slot or index: a decimal number 0-255, nothing else.
std::optional<uint8_t> ParseByteNumber(const CString& text);

// The engineering-unit table (PaUnits.cpp): codes 1000-1566, ascending.
struct UnitSymbol {
  uint16_t code;
  const wchar_t* symbol;
};
constexpr uint16_t kFirstUnitCode = 1000;
constexpr uint16_t kLastUnitCode = 1566;
std::span<const UnitSymbol> UnitTable();
// The symbol of a unit code; "???" for a code outside the table or one it leaves unassigned.
CString UnitText(uint16_t code);
// The diagnosis texts of the physical block's four DIAGNOSIS bytes.
CString DiagnosisText(const uint8_t* bytes);
// The manufacturer's name from section "Manufacturers Code" of `iniPath`,
// else "0x%04X (unknown)".
CString ManufacturerName(uint16_t id, const CString& iniPath);
// DevManID.ini beside the program.
CString DefaultManufacturerFile();

// Big-endian IEEE 754 single precision.
float GetFloat(const uint8_t* at);
void PutFloat(uint8_t* at, float value);
// The format of a float with `places` decimal places: "%.<n>f" for 0-9, else the default "%.3f".
CString FloatFormat(int places);
CString FormatFloat(float value, const CString& format);

// Numbers typed into a dialog: the whole text must parse and the value fit.
std::optional<float> ParseFloat(const CString& text);
std::optional<long> ParseInteger(const CString& text, long low, long high);
std::optional<long> ParseHexInteger(const CString& text, long low, long high);

// A text for a row of `length` bytes: cut to it, blank-padded, as bytes (Latin-1).
std::vector<uint8_t> TextBytes(const CString& text, std::size_t length);
// The bytes of a visible string as a text, trailing blanks and NULs dropped.
CString BytesText(const uint8_t* data, std::size_t length);

}  // namespace pat
