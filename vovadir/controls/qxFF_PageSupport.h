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

// A page's IqxFdtTranslation is the DTM's, reached through its parameter
// handler (a COM map entry function of page class T).
template <class T>
HRESULT WINAPI qxFF_QueryTranslation(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR) {
  auto* self = static_cast<T*>(pv);
  if (!self->m_spParamHandler) return E_NOINTERFACE;
  return self->m_spParamHandler->QueryInterface(riid, ppv);
}

// The COM map of a page of the device list's family: its default
// interface, the toolkit's control interfaces and in-place activation.
#define QXFF_PAGE_COM_MAP(theClass)                                                \
  BEGIN_COM_MAP(theClass)                                                          \
  COM_INTERFACE_ENTRY(IAxDefaultInterface)                                         \
  COM_INTERFACE_ENTRY2(IDispatch, IAxDefaultInterface)                             \
  COM_INTERFACE_ENTRY(IqxFdtTranslationEvent)                                      \
  COM_INTERFACE_ENTRY_FUNC(__uuidof(IqxFdtTranslation), 0, &qxFF_QueryTranslation<theClass>) \
  COM_INTERFACE_ENTRY(IqxFdtActiveX4)                                              \
  COM_INTERFACE_ENTRY(IqxFDTParamGroupDisplayEvent)                                \
  COM_INTERFACE_ENTRY(IqxFdtActiveXInfo)                                           \
  COM_INTERFACE_ENTRY(IDtmActiveXControl)                                          \
  COM_INTERFACE_ENTRY(IOleObject)                                                  \
  COM_INTERFACE_ENTRY(IOleInPlaceObject)                                           \
  COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObject)                              \
  END_COM_MAP()
