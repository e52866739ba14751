// A module's dialog, menu, accelerator and tool bar texts are read at run
// time: parse any bytes with each of the four readers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rc_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  qx::ui::DialogTemplate dialog;
  qx::ui::ParseDialogTemplate(text, &dialog, &error);
  std::vector<qx::ui::MenuTemplateItem> menu;
  qx::ui::ParseMenuTemplate(text, &menu, &error);
  std::vector<ACCEL> keys;
  qx::ui::ParseAcceleratorTable(text, &keys, &error);
  qx::ui::ToolBarTemplate bar;
  qx::ui::ParseToolBarTemplate(text, &bar, &error);
  return 0;
}
