// What the device list and the two set-address pages share: the DTM's
// channel they read and change, their texts in the DTM's language, and
// reading a number from an edit.
#pragma once

#include <string>

#include "IFFH1Channel.h"
#include "atl/atlbase.h"
#include "atl/atlcomcli.h"
#include "qxFDT_Interfaces.h"

// The channel of the DTM: item 1 of its FDT channel collection, asked for
// IFFH1Channel. E_POINTER without one.
HRESULT qxFF_FindChannel(IUnknown* pDtm, IFFH1Channel** ppChannel);

// A page's text in the DTM's language: the translation's user message by
// string id, then by key; the module's string table; the English text.
std::wstring qxFF_LocalizedString(IqxFdtTranslation* pTranslation, UINT nId, const char* pszKey,
                                  const wchar_t* pszEnglish);

// An edit's text as a number from 0 to 255. An empty field reads 0; a text
// that is not a decimal number, or one out of range, does not read (false).
bool qxFF_ReadByteField(HWND hDlg, int nEdit, BYTE* pbyValue);

// An edit's text (an empty text when the item is missing).
std::wstring qxFF_ItemText(HWND hDlg, int nItem);
