// The colours of a page's parameter items and status markers by the
// parameter's status: the table every page fills when it is shown.
#pragma once

#include <string>

#include "ui/winuser.h"

// Colour placeholders, resolved per entry by TranslateColor.
#define QXFDT_CLR_DEFAULT_TEXT 0x10000000u
#define QXFDT_CLR_GREY_TEXT 0x209C9C9Cu
#define QXFDT_CLR_WINDOW 0x30FFFFFFu
#define QXFDT_CLR_BUTTON_FACE 0x40A0A0A0u
#define QXFDT_CLR_RED 0x0000FFu
#define QXFDT_CLR_BLUE 0xFF0000u
#define QXFDT_CLR_PENDING 0x7FFFu

// A value still to come from the device.
#define QXFDT_PS_PENDING 0x400u

// Entry flags of the colouring.
#define QXFDT_PF_KEEP_BUTTON_FACE 0x1u
#define QXFDT_PF_BUTTON_TEXT 0x2u
#define QXFDT_PF_EDIT_IN_CHILD 0x4u
#define QXFDT_PF_PROGRESS 0x8u

// The colour table of a page: the status values in colour-row order, and
// per row the marker text, text, background and marker colours.
struct SqxFdtStatusColours {
  static constexpr int kRows = 8;
  int order[kRows] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::wstring markerText[kRows];
  COLORREF text[kRows] = {};
  COLORREF back[kRows] = {};
  COLORREF marker[kRows] = {};
  std::wstring pendingText = L"?";
  COLORREF pendingColour = QXFDT_CLR_PENDING;

  void Set() {
    static const wchar_t* const kMarkers[kRows] = {L"", L"!", L"*", L"!", L"", L"!", L"*", L"!"};
    static const COLORREF kText[kRows] = {QXFDT_CLR_DEFAULT_TEXT, QXFDT_CLR_DEFAULT_TEXT, QXFDT_CLR_DEFAULT_TEXT,
                                          QXFDT_CLR_DEFAULT_TEXT, QXFDT_CLR_DEFAULT_TEXT, QXFDT_CLR_RED,
                                          QXFDT_CLR_BLUE,         QXFDT_CLR_RED};
    static const COLORREF kMarker[kRows] = {QXFDT_CLR_GREY_TEXT,    QXFDT_CLR_RED, QXFDT_CLR_BLUE, QXFDT_CLR_RED,
                                            QXFDT_CLR_DEFAULT_TEXT, QXFDT_CLR_RED, QXFDT_CLR_BLUE, QXFDT_CLR_RED};
    for (int i = 0; i < kRows; ++i) {
      markerText[i] = kMarkers[i];
      text[i] = kText[i];
      back[i] = i < 4 ? QXFDT_CLR_BUTTON_FACE : QXFDT_CLR_WINDOW;
      marker[i] = kMarker[i];
    }
    pendingText = L"?";
    pendingColour = QXFDT_CLR_PENDING;
  }
  // The row of a status, -1 when its low bits are in no row.
  int RowOf(DWORD dwStatus) const {
    for (int i = 0; i < kRows; ++i)
      if (static_cast<DWORD>(order[i]) == (dwStatus & 7)) return i;
    return -1;
  }
};
