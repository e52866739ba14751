#include "imagelist.h"

#include "gdi.h"

namespace qx::ui {

QPixmap ImageListPixmap(HIMAGELIST list, int index) {
  auto l = ObjectAs<ImageList>(list);
  if (!l || index < 0 || static_cast<size_t>(index) >= l->images.size()) return QPixmap();
  return l->images[static_cast<size_t>(index)];
}

QSize ImageListSize(HIMAGELIST list) {
  auto l = ObjectAs<ImageList>(list);
  return l ? QSize(l->cx, l->cy) : QSize();
}

int AddStrip(ImageList& list, const QImage& strip, const QColor* maskColor) {
  if (strip.isNull() || list.cx <= 0) return -1;
  QImage image = strip.convertToFormat(QImage::Format_ARGB32);
  if (maskColor) {
    const QRgb key = maskColor->rgb() & 0xFFFFFF;
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
    }
  }
  const int first = static_cast<int>(list.images.size());
  const int count = std::max(image.width() / list.cx, 1);
  for (int i = 0; i < count; ++i) {
    QImage part = image.copy(i * list.cx, 0, list.cx, list.cy);
    list.images.push_back(QPixmap::fromImage(part));
  }
  return first;
}

}  // namespace qx::ui

using namespace qx::ui;

extern "C" {

void WINAPI InitCommonControls(void) {}
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) { return picce ? TRUE : FALSE; }

HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int, int) {
  if (cx <= 0 || cy <= 0 || !EnsureApplication()) return nullptr;
  auto list = std::make_shared<ImageList>();
  list->cx = cx;
  list->cy = cy;
  list->flags = flags;
  return static_cast<HIMAGELIST>(AddObject(list));
}

BOOL WINAPI ImageList_Destroy(HIMAGELIST himl) { return ObjectAs<ImageList>(himl) && RemoveObject(himl); }

int WINAPI ImageList_GetImageCount(HIMAGELIST himl) {
  auto l = ObjectAs<ImageList>(himl);
  return l ? static_cast<int>(l->images.size()) : 0;
}

BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy) {
  auto l = ObjectAs<ImageList>(himl);
  if (!l || !cx || !cy) return FALSE;
  *cx = l->cx;
  *cy = l->cy;
  return TRUE;
}

int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP) {
  auto l = ObjectAs<ImageList>(himl);
  return l ? AddStrip(*l, ImageOf(hbmImage), nullptr) : -1;
}

int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask) {
  auto l = ObjectAs<ImageList>(himl);
  const QColor mask = ToQColor(crMask);
  return l ? AddStrip(*l, ImageOf(hbmImage), &mask) : -1;
}

int WINAPI ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon) {
  auto l = ObjectAs<ImageList>(himl);
  auto icon = ObjectAs<Icon>(hicon);
  if (!l || !icon) return -1;
  QPixmap pixmap = icon->icon.pixmap(QSize(l->cx, l->cy));
  if (pixmap.size() != QSize(l->cx, l->cy))
    pixmap = pixmap.scaled(l->cx, l->cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (i == -1) {
    l->images.push_back(pixmap);
    return static_cast<int>(l->images.size()) - 1;
  }
  if (i < 0 || static_cast<size_t>(i) >= l->images.size()) return -1;
  l->images[static_cast<size_t>(i)] = pixmap;
  return i;
}

BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i) {
  auto l = ObjectAs<ImageList>(himl);
  if (!l) return FALSE;
  if (i == -1) {
    l->images.clear();
    return TRUE;
  }
  if (i < 0 || static_cast<size_t>(i) >= l->images.size()) return FALSE;
  l->images.erase(l->images.begin() + i);
  return TRUE;
}

HICON WINAPI ImageList_GetIcon(HIMAGELIST himl, int i, UINT) {
  const QPixmap p = ImageListPixmap(himl, i);
  return p.isNull() ? nullptr : AddIcon(QIcon(p));
}

BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT) {
  const QPixmap p = ImageListPixmap(himl, i);
  auto dc = ObjectAs<Dc>(hdcDst);
  if (p.isNull() || !dc) return FALSE;
  if (QPainter* painter = dc->Painter()) painter->drawPixmap(x, y, p);
  return TRUE;
}

COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST, COLORREF) { return CLR_NONE; }

HIMAGELIST WINAPI ImageList_LoadImageW(HINSTANCE hi, LPCWSTR lpbmp, int cx, int cGrow, COLORREF crMask, UINT uType,
                                       UINT) {
  if (uType != IMAGE_BITMAP || cx <= 0) return nullptr;
  const QImage strip = LoadBitmapResource(hi, lpbmp);
  if (strip.isNull() || strip.width() < cx) return nullptr;
  HIMAGELIST himl = ImageList_Create(cx, strip.height(), ILC_COLOR24 | ILC_MASK, 0, cGrow);
  auto l = ObjectAs<ImageList>(himl);
  if (!l) return nullptr;
  QColor mask;
  if (crMask == CLR_DEFAULT)
    mask = strip.pixelColor(0, 0);
  else if (crMask != CLR_NONE)
    mask = ToQColor(crMask);
  if (AddStrip(*l, strip, mask.isValid() ? &mask : nullptr) < 0) {
    ImageList_Destroy(himl);
    return nullptr;
  }
  return himl;
}

}  // extern "C"
