// Image lists: numbered images of one size. Private to the window layer.
#pragma once

#include <QPixmap>
#include <vector>

#include "objects.h"
#include "ui/commctrl.h"

namespace qx::ui {

class ImageList : public UiObject {
 public:
  int cx = 16;
  int cy = 16;
  UINT flags = 0;
  std::vector<QPixmap> images;
};

// Image `index` of the list, a null pixmap when there is none.
QPixmap ImageListPixmap(HIMAGELIST list, int index);
QSize ImageListSize(HIMAGELIST list);
// Cuts a strip bitmap into images of the list's width; with a mask colour,
// pixels of that colour become transparent.
int AddStrip(ImageList& list, const QImage& strip, const QColor* maskColor);

}  // namespace qx::ui
