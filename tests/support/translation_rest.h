// For fakes that play a translation only as far as Translate: the language
// list and the language document, inside the class, each answering E_NOTIMPL.
#pragma once

#include "qxFDT_Interfaces.h"

#define QXTEST_TRANSLATION_REST()                                                             \
  STDMETHOD(GetSupportedLanguageCount)(LONG*) override { return E_NOTIMPL; }                 \
  STDMETHOD(GetSupportedLanguageByIndex)(LONG, LONG*) override { return E_NOTIMPL; }         \
  STDMETHOD(SelectLanguage)(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }              \
  STDMETHOD(SetLanguageDocument)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }         \
  STDMETHOD(ValidatePath)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
