// GDI objects on Qt: bitmaps are QImages, fonts QFonts, icons QIcons, and a
// DC is a QPainter on a widget in its paint event or on a bitmap. Private
// to the window layer.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include "objects.h"
#include "ui/wingdi.h"
#include "window.h"

namespace qx::ui {

class Bitmap : public UiObject {
 public:
  explicit Bitmap(QImage i) : image(std::move(i)) {}
  QImage image;
};

class Font : public UiObject {
 public:
  explicit Font(QFont f) : font(std::move(f)) {}
  QFont font;
};

class Brush : public UiObject {
 public:
  explicit Brush(QColor c, bool hollow = false) : color(c), hollow(hollow) {}
  QColor color;
  bool hollow;
};

class Pen : public UiObject {
 public:
  explicit Pen(QPen p) : pen(std::move(p)) {}
  QPen pen;
};

class Icon : public UiObject {
 public:
  explicit Icon(QIcon i, bool isCursor = false, Qt::CursorShape shape = Qt::ArrowCursor)
      : icon(std::move(i)), cursor(isCursor), shape(shape) {}
  QIcon icon;
  bool cursor;
  Qt::CursorShape shape;
};

class Dc : public UiObject {
 public:
  enum class Kind { Paint, Window, Memory };
  explicit Dc(Kind k) : kind(k) {}
  ~Dc() override;

  // The painter to draw with, begun on the selected bitmap for a memory
  // DC; null when the DC only measures.
  QPainter* Painter();
  // Ends a memory DC's painter, so its bitmap can be read or replaced.
  void EndMemoryPainter();
  QFont CurrentFont() const;

  Kind kind;
  HWND hwnd = nullptr;
  QPainter* paintPainter = nullptr;  // the paint event's painter (Paint)
  std::unique_ptr<QPainter> memoryPainter;
  std::shared_ptr<Bitmap> bitmap;  // selected into a memory DC
  HGDIOBJ bitmapHandle = nullptr;
  HGDIOBJ fontHandle = nullptr;
  HGDIOBJ brushHandle = nullptr;
  HGDIOBJ penHandle = nullptr;
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  QPoint position;  // MoveToEx / LineTo
};

// Makes the DC of a WM_PAINT for the time of the paint event.
class PaintScope {
 public:
  PaintScope(HWND hwnd, QWidget* widget, const QRect& area);
  ~PaintScope();
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;

 private:
  HWND hwnd_;
  QPainter painter_;
  HDC dc_;
  PaintScope* outer_;
};

QColor ToQColor(COLORREF color);
COLORREF ToColorRef(const QColor& color);
QColor SysColor(int index);
QFont FontOf(HFONT font);  // the default GUI font for null
QIcon IconOf(HICON icon);
// The bitmap's image, or a null image.
QImage ImageOf(HBITMAP bitmap);
HBITMAP AddBitmap(QImage image);
HICON AddIcon(QIcon icon);
HFONT AddFont(QFont font);
// The default GUI font (what DEFAULT_GUI_FONT answers).
QFont DefaultGuiFont();
// A template or LOGFONT face name as a family this system has.
QString FamilyFor(const QString& face);
// A module's BITMAP and ICON resources.
QImage LoadBitmapResource(HINSTANCE module, LPCWSTR name);
QIcon LoadIconResource(HINSTANCE module, LPCWSTR name);

}  // namespace qx::ui
