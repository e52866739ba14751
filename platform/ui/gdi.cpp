// Device contexts, GDI objects, text drawing and measuring, system colours
// and metrics, icons, cursors and bitmaps from module resources.
#include "gdi.h"

#include <QApplication>
#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>

#include "kernel/utf.h"
#include "user_files.h"

namespace qx::ui {
namespace {

// These three describe the innermost paint event running on this thread. PaintScope sets them
// together and puts the earlier values back, so a paint event nested inside another doesn't lose
// the outer one. Being per thread, a paint on one thread is never seen by PaintDcFor on another.
thread_local PaintScope* t_paint = nullptr;
thread_local HDC t_paintDc = nullptr;
thread_local HWND t_paintHwnd = nullptr;

// Windows' classic colours, answered before the toolkit runs.
const COLORREF kClassicColors[] = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
};

// Builds the stock objects on the first request and hands out the same handles afterwards. Slots
// with no assignment below, such as 9 and 15, stay null, so asking for them gives null just as an
// index out of range does.
HGDIOBJ StockObject(int index) {
  static HGDIOBJ stock[18] = {};
  static bool made = false;
  if (!made) {
    made = true;
    stock[WHITE_BRUSH] = AddPermanentObject(std::make_shared<Brush>(Qt::white));
    stock[LTGRAY_BRUSH] = AddPermanentObject(std::make_shared<Brush>(QColor(192, 192, 192)));
    stock[GRAY_BRUSH] = AddPermanentObject(std::make_shared<Brush>(QColor(128, 128, 128)));
    stock[DKGRAY_BRUSH] = AddPermanentObject(std::make_shared<Brush>(QColor(64, 64, 64)));
    stock[BLACK_BRUSH] = AddPermanentObject(std::make_shared<Brush>(Qt::black));
    // The second argument marks the brush hollow. BrushOf then answers Qt::NoBrush for it, so
    // shapes drawn with it keep what is already inside them.
    stock[NULL_BRUSH] = AddPermanentObject(std::make_shared<Brush>(Qt::transparent, true));
    stock[WHITE_PEN] = AddPermanentObject(std::make_shared<Pen>(QPen(Qt::white)));
    stock[BLACK_PEN] = AddPermanentObject(std::make_shared<Pen>(QPen(Qt::black)));
    stock[NULL_PEN] = AddPermanentObject(std::make_shared<Pen>(QPen(Qt::NoPen)));
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    stock[OEM_FIXED_FONT] = AddPermanentObject(std::make_shared<Font>(fixed));
    stock[ANSI_FIXED_FONT] = AddPermanentObject(std::make_shared<Font>(fixed));
    stock[ANSI_VAR_FONT] = AddPermanentObject(std::make_shared<Font>(DefaultGuiFont()));
    stock[SYSTEM_FONT] = AddPermanentObject(std::make_shared<Font>(DefaultGuiFont()));
    stock[DEVICE_DEFAULT_FONT] = AddPermanentObject(std::make_shared<Font>(DefaultGuiFont()));
    stock[SYSTEM_FIXED_FONT] = AddPermanentObject(std::make_shared<Font>(fixed));
    stock[DEFAULT_GUI_FONT] = AddPermanentObject(std::make_shared<Font>(DefaultGuiFont()));
  }
  return index >= 0 && index < 18 ? stock[index] : nullptr;
}

// Turns a handle into the brush to paint with. Both an unknown handle and a hollow brush give
// Qt::NoBrush, which fills nothing.
QBrush BrushOf(HBRUSH brush) {
  // (HBRUSH)(COLOR_xxx + 1) stands for a system colour, as in a window class.
  const auto value = reinterpret_cast<uintptr_t>(brush);
  // For example (HBRUSH)(COLOR_WINDOW + 1) is the value 6, which becomes SysColor(5). The range 1
  // to 25 covers indexes 0 to 24, the last being COLOR_INFOBK. This test must come before the
  // lookup, since such values name no object.
  if (value >= 1 && value <= 25) return QBrush(SysColor(static_cast<int>(value - 1)));
  auto b = ObjectAs<Brush>(brush);
  if (!b || b->hollow) return QBrush(Qt::NoBrush);
  return QBrush(b->color);
}

std::shared_ptr<Dc> DcOf(HDC hdc) { return ObjectAs<Dc>(hdc); }

// Translates DrawText's format bits into the flags that QPainter and QFontMetrics share. DrawTextW
// uses one result for measuring and for drawing, so both break and align the text alike.
int QtTextFlags(UINT format) {
  int flags = 0;
  if (format & DT_CENTER)
    flags |= Qt::AlignHCenter;
  else if (format & DT_RIGHT)
    flags |= Qt::AlignRight;
  else
    flags |= Qt::AlignLeft;
  // Vertical centring and bottom alignment count only together with DT_SINGLELINE, as in Windows;
  // text of several lines starts at the top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      flags |= Qt::AlignVCenter;
    else if (format & DT_BOTTOM)
      flags |= Qt::AlignBottom;
    else
      flags |= Qt::AlignTop;
  } else {
    flags |= Qt::AlignTop;
  }
  // DT_SINGLELINE wins over DT_WORDBREAK, so the two together give one unwrapped line.
  if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) flags |= Qt::TextWordWrap;
  if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
  if (format & DT_SINGLELINE) flags |= Qt::TextSingleLine;
  // The sense is reversed: Windows treats & as the mnemonic mark unless DT_NOPREFIX is given,
  // while Qt does so only when asked.
  if (!(format & DT_NOPREFIX)) flags |= Qt::TextShowMnemonic;
  return flags;
}

}  // namespace

// The destructor's body runs before the members are destroyed, so the painter has ended before
// this context lets go of the bitmap it paints into.
Dc::~Dc() { EndMemoryPainter(); }

// Gives the painter to draw with, or null when the context has no surface: a window context from
// GetDC, or a memory context without a usable bitmap. Callers must check for null; the drawing
// functions then draw nothing but mostly still report success, as a valid context was given.
QPainter* Dc::Painter() {
  if (kind == Kind::Paint) return paintPainter;
  if (kind != Kind::Memory || !bitmap || bitmap->image.isNull()) return nullptr;
  // The painter for a bitmap is made at the first drawing call and kept for the following ones,
  // until EndMemoryPainter closes it. A new painter starts with default state, so the selected
  // font has to be set again.
  if (!memoryPainter) {
    memoryPainter = std::make_unique<QPainter>(&bitmap->image);
    memoryPainter->setFont(CurrentFont());
  }
  return memoryPainter.get();
}

// Closes the painter on the selected bitmap, if one is open. Needed before the image is read or
// another bitmap is selected; the next call to Painter opens a fresh one, so calling this is
// harmless for later drawing apart from painter state such as SaveDC's, which is lost.
void Dc::EndMemoryPainter() {
  if (memoryPainter) {
    memoryPainter->end();
    memoryPainter.reset();
  }
}

// Looks for the font in order: the one selected into the context, the window's own font, the font
// of the window's client widget, then the default. Measuring and drawing both ask here, so their
// results agree.
QFont Dc::CurrentFont() const {
  if (fontHandle) return FontOf(static_cast<HFONT>(fontHandle));
  if (WindowPtr w = Find(hwnd); w && w->font) return FontOf(w->font);
  if (WindowPtr w = Find(hwnd); w && w->client) return w->client->font();
  return DefaultGuiFont();
}

// Sets up the context for one paint event. The Dc holds a plain pointer to painter_, so its handle
// is good only while this scope lives. Scopes must end in the reverse order of their start, which
// holding them on the stack ensures.
PaintScope::PaintScope(HWND hwnd, QWidget* widget, const QRect& area) : hwnd_(hwnd), painter_(widget), outer_(t_paint) {
  // Moves the origin to the client area, so that the program's coordinates start at its top left
  // corner. The clip set next is read in these moved coordinates, so the order of the two matters.
  if (WindowPtr w = Find(hwnd)) painter_.translate(ClientOrigin(*w));
  painter_.setClipRect(area);
  auto dc = std::make_shared<Dc>(Dc::Kind::Paint);
  dc->hwnd = hwnd;
  dc->paintPainter = &painter_;
  painter_.setFont(dc->CurrentFont());
  dc_ = static_cast<HDC>(AddObject(dc));
  t_paint = this;
  // After the swaps the thread variables hold the new context and window, while dc_ and hwnd_ hold
  // the outer ones. With outer context A and new context B, t_paintDc becomes B and dc_ becomes A.
  std::swap(t_paintDc, dc_);
  std::swap(t_paintHwnd, hwnd_);
}

// Swapping again puts the outer values back and returns this scope's own handle to dc_. Only then
// can it be removed: before the swap, dc_ names the outer scope's context.
PaintScope::~PaintScope() {
  std::swap(t_paintDc, dc_);
  std::swap(t_paintHwnd, hwnd_);
  t_paint = outer_;
  RemoveObject(dc_);
}

// Answers only for the innermost paint event, and only if it belongs to this window. During a
// nested paint of a second window, the first window gets null here.
HDC PaintDcFor(HWND hwnd) { return t_paintHwnd == hwnd ? t_paintDc : nullptr; }

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
// COLORREF has no alpha, so a colour's transparency is dropped.
COLORREF ToColorRef(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

// Takes the colour from the toolkit's palette on the window thread, and from the classic table on
// other threads. An index out of range gives black, and this check also guards the table accesses
// below.
QColor SysColor(int index) {
  if (index < 0 || index > COLOR_INFOBK) return QColor(Qt::black);
  if (!OnWindowThread()) return ToQColor(kClassicColors[index]);
  const QPalette p = QApplication::palette();
  switch (index) {
    case COLOR_WINDOW: return p.color(QPalette::Base);
    case COLOR_WINDOWTEXT: return p.color(QPalette::Text);
    case COLOR_MENU:
    case COLOR_BTNFACE: return p.color(QPalette::Button);
    case COLOR_MENUTEXT:
    case COLOR_BTNTEXT: return p.color(QPalette::ButtonText);
    case COLOR_HIGHLIGHT: return p.color(QPalette::Highlight);
    case COLOR_HIGHLIGHTTEXT: return p.color(QPalette::HighlightedText);
    // Grey text is the ordinary text colour of the palette's disabled group, not a role of its
    // own.
    case COLOR_GRAYTEXT: return p.color(QPalette::Disabled, QPalette::Text);
    case COLOR_BTNSHADOW: return p.color(QPalette::Mid);
    case COLOR_BTNHIGHLIGHT: return p.color(QPalette::Light);
    case COLOR_3DDKSHADOW: return p.color(QPalette::Shadow);
    case COLOR_3DLIGHT: return p.color(QPalette::Midlight);
    case COLOR_INFOTEXT: return p.color(QPalette::ToolTipText);
    case COLOR_INFOBK: return p.color(QPalette::ToolTipBase);
    case COLOR_APPWORKSPACE: return p.color(QPalette::Dark);
    default: return ToQColor(kClassicColors[index]);
  }
}

// QApplication is asked only on the window thread; elsewhere a default-constructed QFont stands
// in.
QFont DefaultGuiFont() { return OnWindowThread() ? QApplication::font() : QFont(); }

// Maps the usual Windows dialog faces to the toolkit's default family, ignoring case: both
// "Tahoma" and "tahoma" give the default. Other names pass through unchanged, and Qt picks a
// substitute if the font isn't installed.
QString FamilyFor(const QString& face) {
  static const char* const kWindowsDialogFaces[] = {"MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif",
                                                     "Microsoft Sans Serif", "Tahoma", "Segoe UI", "System", ""};
  for (const char* f : kWindowsDialogFaces)
    if (face.compare(QLatin1String(f), Qt::CaseInsensitive) == 0) return DefaultGuiFont().family();
  return face;
}

QFont FontOf(HFONT font) {
  if (auto f = ObjectAs<Font>(font)) return f->font;
  return DefaultGuiFont();
}

QIcon IconOf(HICON icon) {
  if (auto i = ObjectAs<Icon>(icon)) return i->icon;
  return QIcon();
}

QImage ImageOf(HBITMAP bitmap) {
  if (auto b = ObjectAs<Bitmap>(bitmap)) return b->image;
  return QImage();
}

HBITMAP AddBitmap(QImage image) { return static_cast<HBITMAP>(AddObject(std::make_shared<Bitmap>(std::move(image)))); }
HICON AddIcon(QIcon icon) { return static_cast<HICON>(AddObject(std::make_shared<Icon>(std::move(icon)))); }
HFONT AddFont(QFont font) { return static_cast<HFONT>(AddObject(std::make_shared<Font>(std::move(font)))); }

namespace {

// Copies a resource's bytes out of the module. On failure the result is false and `bytes` is left
// as it was.
bool ResourceBytes(HINSTANCE module, LPCWSTR name, LPCWSTR type, QByteArray* bytes) {
  HRSRC info = FindResourceW(module, name, type);
  if (!info) return false;
  // LockResource gives a pointer into the module's own data. The QByteArray below copies it, so
  // the caller's bytes don't depend on the module staying loaded.
  const auto* data = static_cast<const char*>(LockResource(LoadResource(module, info)));
  if (!data) return false;
  *bytes = QByteArray(data, static_cast<qsizetype>(SizeofResource(module, info)));
  return true;
}

}  // namespace

// A resource that is absent or can't be decoded gives a null image, which LoadBitmapW turns into
// an error. RGB32 is the format that the bitmaps created in this file share.
QImage LoadBitmapResource(HINSTANCE module, LPCWSTR name) {
  QByteArray bytes;
  if (!ResourceBytes(module, name, RT_BITMAP, &bytes)) return QImage();
  QImage image;
  image.loadFromData(bytes, "BMP");
  return image.convertToFormat(QImage::Format_RGB32);
}

namespace {

// The icon's images in `bytes`, of the given format (empty: as the bytes tell).
QIcon IconFromBytes(QByteArray bytes, const QByteArray& format) {
  // QBuffer refers to the byte array rather than copying it. `bytes` is this function's own
  // parameter and so outlives the buffer and the reader.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  QIcon icon;
  // Qt reports a count of 0 when the format can't tell how many images there are, so at least one
  // read is tried.
  const int count = std::max(reader.imageCount(), 1);
  for (int i = 0; i < count; ++i) {
    // The reader already stands at the first image; only the later ones need a jump. A failed jump
    // ends the loop and keeps the images read so far.
    if (i > 0 && !reader.jumpToNextImage()) break;
    QImage image = reader.read();
    // Each image that decodes becomes one size of the icon. If none does, the icon stays null, and
    // callers test for that.
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace

QIcon LoadIconResource(HINSTANCE module, LPCWSTR name) {
  QByteArray bytes;
  if (!ResourceBytes(module, name, RT_ICON, &bytes)) return QIcon();
  return IconFromBytes(std::move(bytes), "ICO");
}

}  // namespace qx::ui

using namespace qx::ui;

namespace {

// The numbers are the IDC_ cursor identifiers, passed as a pointer made from an integer. The
// pointer is never followed. The plain arrow, 32512, and unknown numbers reach the default.
Qt::CursorShape ShapeOf(LPCWSTR id) {
  switch (reinterpret_cast<ULONG_PTR>(id)) {
    case 32513: return Qt::IBeamCursor;
    case 32514: return Qt::WaitCursor;
    case 32515: return Qt::CrossCursor;
    case 32516: return Qt::UpArrowCursor;
    case 32642: return Qt::SizeFDiagCursor;
    case 32643: return Qt::SizeBDiagCursor;
    case 32644: return Qt::SizeHorCursor;
    case 32645: return Qt::SizeVerCursor;
    case 32646: return Qt::SizeAllCursor;
    case 32648: return Qt::ForbiddenCursor;
    case 32649: return Qt::PointingHandCursor;
    case 32650: return Qt::BusyCursor;
    case 32651: return Qt::WhatsThisCursor;
    default: return Qt::ArrowCursor;
  }
}

// The handle last given to SetCursor, whichever thread gave it. g_overriding tells whether this
// code has put an override cursor on the application, so that each one set is taken off exactly
// once.
HCURSOR g_cursor = nullptr;
bool g_overriding = false;

}  // namespace

extern "C" {

// The new context has no bitmap, so Painter gives null and drawing has no effect until
// SelectObject puts a bitmap into it.
HDC WINAPI CreateCompatibleDC(HDC) {
  return static_cast<HDC>(AddObject(std::make_shared<Dc>(Dc::Kind::Memory)));
}

// Only contexts from CreateCompatibleDC are accepted here. Window contexts go through ReleaseDC,
// and a paint context belongs to its PaintScope.
BOOL WINAPI DeleteDC(HDC hdc) {
  auto dc = DcOf(hdc);
  if (!dc || dc->kind != Dc::Kind::Memory) return FALSE;
  return RemoveObject(hdc) ? TRUE : FALSE;
}

// A window context can measure text in the window's font, but Painter gives null for it, so
// drawing into it has no effect. Each call makes a new object, which ReleaseDC must remove.
HDC WINAPI GetDC(HWND hWnd) {
  auto dc = std::make_shared<Dc>(Dc::Kind::Window);
  dc->hwnd = hWnd;
  return static_cast<HDC>(AddObject(dc));
}

int WINAPI ReleaseDC(HWND, HDC hDC) {
  auto dc = DcOf(hDC);
  if (!dc || dc->kind != Dc::Kind::Window) return 0;
  return RemoveObject(hDC) ? 1 : 0;
}

// Inside a paint event for this window, this hands out the context that PaintScope made, which
// really draws. EndPaint tells the two cases apart by the handle.
HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  HDC hdc = PaintDcFor(hWnd);
  if (!hdc) hdc = GetDC(hWnd);  // outside a paint event: measures, draws nothing
  if (lpPaint) {
    *lpPaint = PAINTSTRUCT{};
    lpPaint->hdc = hdc;
    GetClientRect(hWnd, &lpPaint->rcPaint);
    // A nonzero answer to WM_ERASEBKGND means the window has erased its background, so fErase is
    // then FALSE. The message is sent after the handle is chosen, so that the window can paint its
    // background through it.
    lpPaint->fErase = SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
  }
  return hdc;
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  // A handle that isn't the current paint context came from GetDC in BeginPaint and is released
  // here. PaintScope's own is left alone, since its destructor removes it.
  if (lpPaint && lpPaint->hdc != PaintDcFor(hWnd)) ReleaseDC(hWnd, lpPaint->hdc);
  return TRUE;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC, int cx, int cy) {
  if (cx <= 0 || cy <= 0) return nullptr;
  QImage image(cx, cy, QImage::Format_RGB32);
  // A new QImage holds undefined pixels until it is filled.
  image.fill(Qt::black);
  return AddBitmap(std::move(image));
}

HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT, UINT nBitCount, const void* lpBits) {
  if (nWidth <= 0 || nHeight <= 0) return nullptr;
  QImage image(nWidth, nHeight, QImage::Format_RGB32);
  image.fill(Qt::black);
  // Only 32-bit data is copied; for other depths the bitmap stays black. Rows are taken to follow
  // each other without gaps, top row first: at width 10, row 2 starts at byte 80.
  if (lpBits && nBitCount == 32) {
    for (int y = 0; y < nHeight; ++y)
      std::memcpy(image.scanLine(y), static_cast<const BYTE*>(lpBits) + static_cast<size_t>(y) * nWidth * 4,
                  static_cast<size_t>(nWidth) * 4);
  }
  return AddBitmap(std::move(image));
}

// Finds out the object's type and puts it in the matching slot, returning what was there so that
// the caller can select it back. Null means failure, except for the first bitmap put into a memory
// context, where there was no earlier one.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  auto dc = DcOf(hdc);
  auto object = LookupObject(h);
  if (!dc || !object) return nullptr;
  HGDIOBJ old = nullptr;
  if (auto bitmap = std::dynamic_pointer_cast<Bitmap>(object)) {
    if (dc->kind != Dc::Kind::Memory) return nullptr;
    // The open painter still draws into the old bitmap's image, so it must end before the bitmap
    // is exchanged.
    dc->EndMemoryPainter();
    old = dc->bitmapHandle;
    // The context shares ownership of the bitmap, so the image stays alive while selected even if
    // its handle is removed.
    dc->bitmap = bitmap;
    dc->bitmapHandle = h;
  } else if (std::dynamic_pointer_cast<Font>(object)) {
    // A context that never had a font selected reports the stock font, as callers expect a handle
    // they can select back. Brushes and pens below do the same with the white brush and black pen.
    old = dc->fontHandle ? dc->fontHandle : StockObject(SYSTEM_FONT);
    dc->fontHandle = h;
    // An open painter keeps its own font, so the new one must be passed on. Brushes and pens need
    // no such step, because the drawing functions look them up by handle at each use.
    if (QPainter* p = dc->Painter()) p->setFont(dc->CurrentFont());
  } else if (std::dynamic_pointer_cast<Brush>(object)) {
    old = dc->brushHandle ? dc->brushHandle : StockObject(WHITE_BRUSH);
    dc->brushHandle = h;
  } else if (std::dynamic_pointer_cast<Pen>(object)) {
    old = dc->penHandle ? dc->penHandle : StockObject(BLACK_PEN);
    dc->penHandle = h;
  }
  return old;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) { return RemoveObject(ho) ? TRUE : FALSE; }

HGDIOBJ WINAPI GetStockObject(int i) { return StockObject(i); }

// With no buffer this returns the size needed. A buffer that is too small gets nothing, and
// neither does an object that is not a bitmap or a font; both return 0.
int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv) {
  auto object = LookupObject(h);
  if (auto bitmap = std::dynamic_pointer_cast<Bitmap>(object)) {
    if (!pv) return sizeof(BITMAP);
    if (c < static_cast<int>(sizeof(BITMAP))) return 0;
    // The row length is four bytes per pixel, matching the 32-bit depth: a bitmap 10 wide gives
    // 40. The pixel pointer is null, so callers can't reach the image through it.
    BITMAP bm{0, bitmap->image.width(), bitmap->image.height(), bitmap->image.width() * 4, 1, 32, nullptr};
    std::memcpy(pv, &bm, sizeof bm);
    return sizeof bm;
  }
  if (auto font = std::dynamic_pointer_cast<Font>(object)) {
    if (!pv) return sizeof(LOGFONTW);
    if (c < static_cast<int>(sizeof(LOGFONTW))) return 0;
    LOGFONTW lf{};
    const QFontMetrics fm(font->font);
    lf.lfHeight = -fm.ascent();
    lf.lfWeight = font->font.bold() ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = font->font.italic();
    lf.lfUnderline = font->font.underline();
    // Cut to LF_FACESIZE - 1 characters. The structure starts zeroed and copy writes no
    // terminator, so the last place must stay free for the zero.
    const std::wstring face = FromQString(font->font.family()).substr(0, LF_FACESIZE - 1);
    face.copy(lf.lfFaceName, face.size());
    std::memcpy(pv, &lf, sizeof lf);
    return sizeof lf;
  }
  return 0;
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
  auto object = LookupObject(h);
  if (std::dynamic_pointer_cast<Bitmap>(object)) return OBJ_BITMAP;
  if (std::dynamic_pointer_cast<Font>(object)) return OBJ_FONT;
  if (std::dynamic_pointer_cast<Brush>(object)) return OBJ_BRUSH;
  if (std::dynamic_pointer_cast<Pen>(object)) return OBJ_PEN;
  if (auto dc = std::dynamic_pointer_cast<Dc>(object)) return dc->kind == Dc::Kind::Memory ? OBJ_MEMDC : OBJ_DC;
  return 0;
}

// Uses the same defaults as SelectObject for font, brush and pen. A bitmap has no default, so null
// comes back when none is selected.
HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  auto dc = DcOf(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_BITMAP: return dc->bitmapHandle;
    case OBJ_FONT: return dc->fontHandle ? dc->fontHandle : StockObject(SYSTEM_FONT);
    case OBJ_BRUSH: return dc->brushHandle ? dc->brushHandle : StockObject(WHITE_BRUSH);
    case OBJ_PEN: return dc->penHandle ? dc->penHandle : StockObject(BLACK_PEN);
    default: return nullptr;
  }
}

// Copies a part of the source's bitmap, scaled to the target rectangle. A destination without a
// painter still gives TRUE, with nothing drawn.
BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                       int wSrc, int hSrc, DWORD rop) {
  auto dst = DcOf(hdcDest);
  if (!dst) return FALSE;
  QPainter* p = dst->Painter();
  const QRect target(xDest, yDest, wDest, hDest);
  // These two only fill, so they are handled before the source is looked up; callers may pass a
  // null source context with them.
  if (rop == BLACKNESS || rop == WHITENESS) {
    if (p) p->fillRect(target, rop == BLACKNESS ? Qt::black : Qt::white);
    return TRUE;
  }
  auto src = DcOf(hdcSrc);
  if (!src || !src->bitmap) return FALSE;
  // Ends any drawing still open on the source before its image is read. The source must have a
  // bitmap selected, so a window context can't serve as one.
  src->EndMemoryPainter();
  if (p) p->drawImage(target, src->bitmap->image, QRect(xSrc, ySrc, wSrc, hSrc));
  return TRUE;
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  return StretchBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (QPainter* p = dc->Painter()) {
    QBrush brush = rop == BLACKNESS ? QBrush(Qt::black) : rop == WHITENESS ? QBrush(Qt::white)
                                                        : BrushOf(static_cast<HBRUSH>(dc->brushHandle));
    p->fillRect(QRect(x, y, w, h), brush);
  }
  return TRUE;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  return static_cast<HBRUSH>(AddObject(std::make_shared<Brush>(ToQColor(color))));
}

// Brushes are made once per index and shared by all callers, hence permanent objects. The colour
// is the one SysColor gives at the first request.
HBRUSH WINAPI GetSysColorBrush(int nIndex) {
  static HBRUSH brushes[COLOR_INFOBK + 1] = {};
  if (nIndex < 0 || nIndex > COLOR_INFOBK) return nullptr;
  if (!brushes[nIndex])
    brushes[nIndex] = static_cast<HBRUSH>(AddPermanentObject(std::make_shared<Brush>(SysColor(nIndex))));
  return brushes[nIndex];
}

DWORD WINAPI GetSysColor(int nIndex) { return ToColorRef(SysColor(nIndex)); }

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
  // The width is raised to at least 1, because Qt takes a width of 0 as a cosmetic pen, which
  // ignores scaling. Styles other than the three below stay solid.
  QPen pen(ToQColor(color), std::max(cWidth, 1));
  if (iStyle == PS_DASH) pen.setStyle(Qt::DashLine);
  if (iStyle == PS_DOT) pen.setStyle(Qt::DotLine);
  if (iStyle == PS_NULL) pen.setStyle(Qt::NoPen);
  return static_cast<HPEN>(AddObject(std::make_shared<Pen>(pen)));
}

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) return nullptr;
  QFont font(FamilyFor(ToQString(lf->lfFaceName, static_cast<int>(wcsnlen(lf->lfFaceName, LF_FACESIZE)))));
  // A negative height is the character height in pixels, a positive one the cell height.
  if (lf->lfHeight < 0) font.setPixelSize(-lf->lfHeight);
  // The cell height includes space above the letters, so about three quarters of it is taken as
  // the character size: 16 gives 12. A height of 1 would give 0, which Qt refuses as a pixel size,
  // hence the lower limit. A height of 0 leaves the toolkit's default size.
  if (lf->lfHeight > 0) font.setPixelSize(std::max<LONG>(lf->lfHeight * 3 / 4, 1));
  // Weights are reduced to two steps: 700 and above is bold, while 600 stays normal.
  if (lf->lfWeight >= FW_BOLD) font.setBold(true);
  font.setItalic(lf->lfItalic != 0);
  font.setUnderline(lf->lfUnderline != 0);
  font.setStrikeOut(lf->lfStrikeOut != 0);
  return AddFont(font);
}

HFONT WINAPI CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                         DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision,
                         DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName) {
  LOGFONTW lf{cHeight,
              cWidth,
              cEscapement,
              cOrientation,
              cWeight,
              static_cast<BYTE>(bItalic),
              static_cast<BYTE>(bUnderline),
              static_cast<BYTE>(bStrikeOut),
              static_cast<BYTE>(iCharSet),
              static_cast<BYTE>(iOutPrecision),
              static_cast<BYTE>(iClipPrecision),
              static_cast<BYTE>(iQuality),
              static_cast<BYTE>(iPitchAndFamily),
              {}};
  // The name field starts zeroed, and at most LF_FACESIZE - 1 characters are copied, so it keeps
  // its terminator even with a name that is too long.
  if (pszFaceName) wcsncpy(lf.lfFaceName, pszFaceName, LF_FACESIZE - 1);
  return CreateFontIndirectW(&lf);
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  auto dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  // After the swap, `color` holds the previous text colour, which is what Windows returns.
  // SetBkColor and SetBkMode work the same way.
  std::swap(dc->textColor, color);
  return color;
}

COLORREF WINAPI GetTextColor(HDC hdc) {
  auto dc = DcOf(hdc);
  return dc ? dc->textColor : CLR_INVALID;
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  auto dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  std::swap(dc->bkColor, color);
  return color;
}

COLORREF WINAPI GetBkColor(HDC hdc) {
  auto dc = DcOf(hdc);
  return dc ? dc->bkColor : CLR_INVALID;
}

int WINAPI SetBkMode(HDC hdc, int mode) {
  auto dc = DcOf(hdc);
  if (!dc) return 0;
  std::swap(dc->bkMode, mode);
  return mode;
}

int WINAPI GetBkMode(HDC hdc) {
  auto dc = DcOf(hdc);
  return dc ? dc->bkMode : 0;
}

BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  auto dc = DcOf(hdc);
  if (!dc || !lpString) return FALSE;
  const QString text = ToQString(lpString, c);
  if (QPainter* p = dc->Painter()) {
    const QFontMetrics fm(dc->CurrentFont());
    if (dc->bkMode == OPAQUE)
      p->fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), ToQColor(dc->bkColor));
    p->setPen(ToQColor(dc->textColor));
    // Windows' y is the top of the text, Qt's is the baseline, so the ascent is added: y 10 with
    // an ascent of 12 draws at 22.
    p->drawText(x, y + fm.ascent(), text);
  }
  return TRUE;
}

// Works on any context, also one from GetDC that can't draw. The height is that of the font, so it
// doesn't depend on the text.
BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
  auto dc = DcOf(hdc);
  if (!dc || !psizl || (!lpString && c > 0)) return FALSE;
  const QFontMetrics fm(dc->CurrentFont());
  psizl->cx = fm.horizontalAdvance(ToQString(lpString, c));
  psizl->cy = fm.height();
  return TRUE;
}

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
  auto dc = DcOf(hdc);
  if (!dc || !lptm) return FALSE;
  const QFont font = dc->CurrentFont();
  const QFontMetrics fm(font);
  *lptm = TEXTMETRICW{};
  lptm->tmHeight = fm.height();
  lptm->tmAscent = fm.ascent();
  lptm->tmDescent = fm.descent();
  lptm->tmExternalLeading = fm.leading();
  lptm->tmAveCharWidth = fm.averageCharWidth();
  lptm->tmMaxCharWidth = fm.maxWidth();
  lptm->tmWeight = font.bold() ? FW_BOLD : FW_NORMAL;
  lptm->tmItalic = font.italic();
  lptm->tmFirstChar = L' ';
  lptm->tmLastChar = 0xFFFF;
  lptm->tmDefaultChar = L'?';
  lptm->tmBreakChar = L' ';
  return TRUE;
}

// Measures with DT_CALCRECT, otherwise draws. Both ways return the text's height.
int WINAPI DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  auto dc = DcOf(hdc);
  if (!dc || !lprc || !lpchText) return 0;
  const QString text = ToQString(lpchText, cchText);
  const QFontMetrics fm(dc->CurrentFont());
  const int flags = QtTextFlags(format);
  QRect box(lprc->left, lprc->top, lprc->right - lprc->left, lprc->bottom - lprc->top);
  if (format & DT_CALCRECT) {
    // Wrapping needs a width to wrap at. Without one, or without DT_WORDBREAK, the text is
    // measured in a practically unlimited width, so only its own line breaks count.
    const bool wrapped = (format & DT_WORDBREAK) && box.width() > 0;
    const int width = wrapped ? box.width() : 0x7FFFFF;
    auto measure = [&](int w) { return fm.boundingRect(QRect(box.left(), box.top(), w, 0x7FFFFF), flags, text); };
    const QRect needed = measure(width);
    int right = std::max(needed.width(), 0);
    if (wrapped && right < width) {
      // The text is drawn in the width given back (a static sized to it): it
      // must break there as it did here. The widest line's width, rounded,
      // may be a hair too narrow for the toolkit's line breaking; then a
      // pixel or two more, else the whole width asked for.
      int w = right;
      while (w < width && w <= right + 2 && measure(w).height() != needed.height()) ++w;
      // With 100 asked for and a widest line of 60, widths 60, 61 and 62 are tried. The first with
      // the same height as before is taken; if none fits, w ends at 63 and the whole 100 is given
      // back.
      right = w <= right + 2 ? w : width;
    }
    // Only right and bottom change; the caller's left and top stay where they were.
    lprc->right = lprc->left + right;
    lprc->bottom = lprc->top + needed.height();
    return needed.height();
  }
  if (QPainter* p = dc->Painter()) {
    if (dc->bkMode == OPAQUE) p->fillRect(box, ToQColor(dc->bkColor));
    p->setPen(ToQColor(dc->textColor));
    p->setFont(dc->CurrentFont());
    QRect drawn;
    p->drawText(box, flags, text, &drawn);
    return drawn.height();
  }
  // Without a painter the text is only measured, so the caller still gets a height to lay out by.
  return fm.boundingRect(box, flags, text).height();
}

int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  auto dc = DcOf(hDC);
  if (!dc || !lprc) return 0;
  if (QPainter* p = dc->Painter())
    p->fillRect(QRect(lprc->left, lprc->top, lprc->right - lprc->left, lprc->bottom - lprc->top), BrushOf(hbr));
  return 1;
}

int WINAPI FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  auto dc = DcOf(hDC);
  if (!dc || !lprc) return 0;
  if (QPainter* p = dc->Painter()) {
    p->setPen(QPen(BrushOf(hbr), 1));
    p->setBrush(Qt::NoBrush);
    // Qt's outline with a 1-pixel pen covers one pixel more than the rectangle's size, while
    // Windows leaves out the right and bottom edge. For left 0 and right 10 the width passed is 9,
    // which colours columns 0 to 9.
    p->drawRect(QRect(lprc->left, lprc->top, lprc->right - lprc->left - 1, lprc->bottom - lprc->top - 1));
  }
  return 1;
}

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (lppt) *lppt = POINT{dc->position.x(), dc->position.y()};
  dc->position = QPoint(x, y);
  return TRUE;
}

// Draws from the current position with the selected pen, or a black one if none is selected. The
// position moves on even when there is no painter, so a chain of calls stays consistent.
BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (QPainter* p = dc->Painter()) {
    auto pen = ObjectAs<Pen>(dc->penHandle);
    p->setPen(pen ? pen->pen : QPen(Qt::black));
    p->drawLine(dc->position, QPoint(x, y));
  }
  dc->position = QPoint(x, y);
  return TRUE;
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (QPainter* p = dc->Painter()) {
    auto pen = ObjectAs<Pen>(dc->penHandle);
    p->setPen(pen ? pen->pen : QPen(Qt::black));
    // An unselected brush means white, the same default that GetCurrentObject reports. A selected
    // hollow brush leaves the inside unpainted.
    p->setBrush(dc->brushHandle ? BrushOf(static_cast<HBRUSH>(dc->brushHandle)) : QBrush(Qt::white));
    // One less in each direction, for the same reason as in FrameRect: right and bottom are
    // exclusive. Ellipse follows suit.
    p->drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
  }
  return TRUE;
}

BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (QPainter* p = dc->Painter()) {
    auto pen = ObjectAs<Pen>(dc->penHandle);
    p->setPen(pen ? pen->pen : QPen(Qt::black));
    p->setBrush(dc->brushHandle ? BrushOf(static_cast<HBRUSH>(dc->brushHandle)) : QBrush(Qt::white));
    p->drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
  }
  return TRUE;
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
  auto dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  if (QPainter* p = dc->Painter()) {
    p->setPen(ToQColor(color));
    p->drawPoint(x, y);
  }
  return color;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  auto dc = DcOf(hdc);
  // Only a memory context ever has a bitmap, so window and paint contexts give CLR_INVALID, as do
  // points outside the image.
  if (!dc || !dc->bitmap || !dc->bitmap->image.valid(x, y)) return CLR_INVALID;
  dc->EndMemoryPainter();
  return ToColorRef(dc->bitmap->image.pixelColor(x, y));
}

int WINAPI GetDeviceCaps(HDC, int index) {
  // The screen is asked only on the window thread. Other threads, or an application without a
  // screen, get fixed values: 96 dots per inch and 1024 by 768.
  QScreen* screen = OnWindowThread() ? QGuiApplication::primaryScreen() : nullptr;
  switch (index) {
    case LOGPIXELSX: return screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;
    case LOGPIXELSY: return screen ? static_cast<int>(screen->logicalDotsPerInchY()) : 96;
    case HORZRES: return screen ? screen->geometry().width() : 1024;
    case VERTRES: return screen ? screen->geometry().height() : 768;
    case BITSPIXEL: return 32;
    default: return 0;
  }
}

int WINAPI SaveDC(HDC hdc) {
  auto dc = DcOf(hdc);
  if (!dc) return 0;
  if (QPainter* p = dc->Painter()) p->save();
  return 1;
}

BOOL WINAPI RestoreDC(HDC hdc, int) {
  auto dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (QPainter* p = dc->Painter()) p->restore();
  return TRUE;
}

int WINAPI GetSystemMetrics(int nIndex) {
  const bool ui = OnWindowThread();
  QScreen* screen = ui ? QGuiApplication::primaryScreen() : nullptr;
  switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return screen ? screen->geometry().width() : 1024;
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN: return screen ? screen->geometry().height() : 768;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return ui ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 17;
    case SM_CYCAPTION: return ui ? QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight) : 23;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CYMENU: {
      static int height = 0;
      // A temporary menu bar is measured once, on the window thread, and the result kept for all
      // threads. Until that has happened, callers get 20.
      if (!height && ui) height = QMenuBar().sizeHint().height();
      return height ? height : 20;
    }
    default: return 0;
  }
}

// Keeps one permanent object per identifier, so loading the same cursor twice gives the same
// handle and programs can compare handles. An unknown identifier gets a handle of its own with the
// arrow shape.
HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
  if (hInstance || !IS_INTRESOURCE(lpCursorName)) return nullptr;  // only the system's cursors
  static std::map<ULONG_PTR, HCURSOR> cursors;
  const auto key = reinterpret_cast<ULONG_PTR>(lpCursorName);
  auto& h = cursors[key];
  if (!h) h = static_cast<HCURSOR>(AddPermanentObject(std::make_shared<Icon>(QIcon(), true, ShapeOf(lpCursorName))));
  return h;
}

// Records the handle and shows only the wait cursor, by overriding the cursor of the whole
// application. Other shapes end the override, so the widgets' own cursors appear again.
HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
  HCURSOR old = g_cursor;
  g_cursor = hCursor;
  // Off the window thread the handle is only recorded; the override stays as it is.
  if (!OnWindowThread()) return old;
  auto cursor = ObjectAs<Icon>(hCursor);
  const bool busy = cursor && cursor->cursor && cursor->shape == Qt::WaitCursor;
  // Qt keeps override cursors on a stack. The flag ensures that setting the wait cursor twice
  // pushes one entry, so a single restore is enough.
  if (busy && !g_overriding) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    g_overriding = true;
  } else if (!busy && g_overriding) {
    QApplication::restoreOverrideCursor();
    g_overriding = false;
  }
  return old;
}

HCURSOR WINAPI GetCursor(void) { return g_cursor; }
int WINAPI ShowCursor(BOOL bShow) { return bShow ? 0 : -1; }
// A handle that RemoveObject doesn't remove still counts as success if it names a cursor or icon.
BOOL WINAPI DestroyCursor(HCURSOR hCursor) { return RemoveObject(hCursor) || ObjectAs<Icon>(hCursor) ? TRUE : FALSE; }

// Identifiers 32512 to 32516 without a module are the system's icons, taken from the toolkit's
// style; for example 32515 gives the warning sign. Anything else is looked up as a resource in the
// module.
HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
  if (!hInstance && IS_INTRESOURCE(lpIconName) && reinterpret_cast<ULONG_PTR>(lpIconName) >= 32512 &&
      reinterpret_cast<ULONG_PTR>(lpIconName) <= 32516) {
    // Icons are made of pixmaps, which Qt can only create once a GUI application exists. The
    // resource path below needs it for the same reason.
    if (!EnsureApplication()) return nullptr;
    QStyle::StandardPixmap kind = QStyle::SP_DesktopIcon;
    switch (reinterpret_cast<ULONG_PTR>(lpIconName)) {
      case 32513: kind = QStyle::SP_MessageBoxCritical; break;
      case 32514: kind = QStyle::SP_MessageBoxQuestion; break;
      case 32515: kind = QStyle::SP_MessageBoxWarning; break;
      case 32516: kind = QStyle::SP_MessageBoxInformation; break;
      default: break;
    }
    return AddIcon(QApplication::style()->standardIcon(kind));
  }
  if (!EnsureApplication()) return nullptr;
  QIcon icon = LoadIconResource(hInstance, lpIconName);
  if (icon.isNull()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return AddIcon(std::move(icon));
}

HICON WINAPI CopyIcon(HICON hIcon) {
  auto icon = ObjectAs<Icon>(hIcon);
  // The copy gets its own handle, so destroying either one leaves the other usable.
  return icon ? AddIcon(icon->icon) : nullptr;
}

BOOL WINAPI DestroyIcon(HICON hIcon) { return RemoveObject(hIcon) ? TRUE : FALSE; }

BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT, HBRUSH, UINT) {
  auto dc = DcOf(hdc);
  auto icon = ObjectAs<Icon>(hIcon);
  if (!dc || !icon) return FALSE;
  if (QPainter* p = dc->Painter()) {
    // A size of 0 means the standard icon size of 32, taken for width and height separately.
    // DrawIcon relies on this by passing zeros.
    const int cx = cxWidth ? cxWidth : 32, cy = cyWidth ? cyWidth : 32;
    p->drawPixmap(xLeft, yTop, icon->icon.pixmap(cx, cy));
  }
  return TRUE;
}

BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon) { return DrawIconEx(hDC, X, Y, hIcon, 0, 0, 0, nullptr, 0); }

HBITMAP WINAPI LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName) {
  QImage image = LoadBitmapResource(hInstance, lpBitmapName);
  if (image.isNull()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return AddBitmap(std::move(image));
}

// Reads from a file with LR_LOADFROMFILE, otherwise from the module's resources through the Load
// functions above. The result must be freed according to its type, as a bitmap or an icon.
HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
  if (fuLoad & LR_LOADFROMFILE) {
    QByteArray bytes;
    if (!name || !ReadUserFile(qx::WideToUtf8(name), &bytes)) return nullptr;
    if (type == IMAGE_BITMAP) {
      QImage image = QImage::fromData(bytes);
      return image.isNull() ? nullptr : AddBitmap(image.convertToFormat(QImage::Format_RGB32));
    }
    if (type == IMAGE_ICON && EnsureApplication()) {
      // The empty format lets the reader recognise the file type from its contents, so icon files
      // needn't be in ICO format.
      QIcon icon = IconFromBytes(std::move(bytes), QByteArray());
      return icon.isNull() ? nullptr : AddIcon(icon);
    }
    return nullptr;
  }
  switch (type) {
    case IMAGE_BITMAP: return LoadBitmapW(hInst, name);
    case IMAGE_ICON: {
      HICON icon = LoadIconW(hInst, name);
      (void)cx;
      (void)cy;
      return icon;
    }
    case IMAGE_CURSOR: return LoadCursorW(hInst, name);
    default: return nullptr;
  }
}

// ---- rectangles ----

BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
  if (!lprc) return FALSE;
  *lprc = RECT{xLeft, yTop, xRight, yBottom};
  return TRUE;
}

BOOL WINAPI SetRectEmpty(LPRECT lprc) { return SetRect(lprc, 0, 0, 0, 0); }

BOOL WINAPI CopyRect(LPRECT lprcDst, const RECT* lprcSrc) {
  if (!lprcDst || !lprcSrc) return FALSE;
  *lprcDst = *lprcSrc;
  return TRUE;
}

// Negative amounts shrink the rectangle. Each side moves by the full amount, so dx 2 makes it 4
// wider.
BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy) {
  if (!lprc) return FALSE;
  lprc->left -= dx;
  lprc->right += dx;
  lprc->top -= dy;
  lprc->bottom += dy;
  return TRUE;
}

BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy) {
  if (!lprc) return FALSE;
  lprc->left += dx;
  lprc->right += dx;
  lprc->top += dy;
  lprc->bottom += dy;
  return TRUE;
}

// Equal edges count as empty, and so do reversed ones. A null pointer does too, which lets the
// functions below use the result without a further check.
BOOL WINAPI IsRectEmpty(const RECT* lprc) {
  return !lprc || lprc->right <= lprc->left || lprc->bottom <= lprc->top;
}

// Left and top belong to the rectangle, right and bottom don't: with left 0 and right 10, x 9 is
// inside and 10 is not.
BOOL WINAPI PtInRect(const RECT* lprc, POINT pt) {
  return lprc && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top && pt.y < lprc->bottom;
}

BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* a, const RECT* b) {
  if (!lprcDst || !a || !b) return FALSE;
  // Worked out in a local first, so the destination may be one of the two sources. Rectangles that
  // only touch, such as 0 to 10 and 10 to 20, have no width in common and count as not meeting.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    SetRectEmpty(lprcDst);
    return FALSE;
  }
  *lprcDst = r;
  return TRUE;
}

BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT* a, const RECT* b) {
  if (!lprcDst || !a || !b) return FALSE;
  // An empty rectangle adds nothing, so the other one is the result; otherwise an empty one at 0,0
  // would stretch the union to the origin. If both are empty the answer is FALSE.
  if (IsRectEmpty(a)) return CopyRect(lprcDst, b) && !IsRectEmpty(b);
  if (IsRectEmpty(b)) return CopyRect(lprcDst, a);
  *lprcDst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                  std::max(a->bottom, b->bottom)};
  return TRUE;
}

BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

}  // extern "C"
