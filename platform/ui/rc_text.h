// The text forms of dialog, menu, accelerator and tool bar resources (the
// statements of a Windows resource script, without its preprocessor), read
// into plain descriptions. Parsers of a module's resource bytes: they check
// everything and never trust a count or a length. Private to the window
// layer; no Qt here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/winuser.h"

namespace qx::ui {

struct DialogItemTemplate {
  std::wstring className;
  std::wstring text;  // "#n" for a resource number (ICON, a bitmap CONTROL)
  DWORD style = 0;
  DWORD exStyle = 0;
  int id = 0;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
};

struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  std::wstring caption;
  std::wstring className;
  std::wstring fontFace;
  int fontSize = 0;  // points; 0: no FONT statement
  int fontWeight = 0;
  bool fontItalic = false;
  std::vector<DialogItemTemplate> items;
};

struct MenuTemplateItem {
  std::wstring text;
  UINT id = 0;
  UINT flags = 0;  // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED, MF_MENUBREAK, MF_MENUBARBREAK
  std::vector<MenuTemplateItem> children;
};

struct ToolBarTemplate {
  int cx = 16;
  int cy = 15;
  std::vector<UINT> ids;  // 0: a separator
};

// Each answers false with "line N: reason" in `error` for text it cannot read.
bool ParseDialogTemplate(std::string_view utf8, DialogTemplate* out, std::string* error);
bool ParseMenuTemplate(std::string_view utf8, std::vector<MenuTemplateItem>* out, std::string* error);
bool ParseAcceleratorTable(std::string_view utf8, std::vector<ACCEL>* out, std::string* error);
bool ParseToolBarTemplate(std::string_view utf8, ToolBarTemplate* out, std::string* error);

// The value of a style, control id or virtual-key name ("WS_CHILD",
// "IDOK", "VK_F5"); false when the name is unknown.
bool LookUpSymbol(std::string_view name, long long* value);

}  // namespace qx::ui
