// Draws Nimbrel's icons and bitmaps (browser/res/ICON, browser/res/BITMAP),
// and its program icon as PNG files for the desktop (packaging/icons).
// The drawings are this program; run scripts/draw-browser-art after
// changing it. Icons are written as .ico files with a 16 and a 32 pixel
// image, bitmaps as 24-bit .bmp files.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <functional>

namespace {

using Draw = std::function<void(QPainter&, double)>;  // draws into a square of the given size

// The drawings share this palette, and the helpers derive their shades from it with lighter() and
// darker(), so changing one colour here also shifts the gradients and outlines made from it.
const QColor kFFBlue(0, 94, 170);
const QColor kFFLight(90, 160, 220);
const QColor kProfibusPurple(120, 40, 140);
const QColor kPcbGreen(30, 120, 60);
const QColor kGold(214, 170, 60);
const QColor kDark(60, 64, 70);
const QColor kSteel(150, 156, 164);

// ---- .ico and .bmp writers ----

void Put16(QByteArray& b, int v) {
  // The low byte goes first whatever the host's byte order, as .ico files are little-endian:
  // 0x1234 becomes 34 12. Bits above the lowest 16 are dropped.
  b.append(static_cast<char>(v & 0xFF));
  b.append(static_cast<char>((v >> 8) & 0xFF));
}

// Low half first, so the four bytes come out little-endian too: 0x00010002 is written as 02 00 01
// 00.
void Put32(QByteArray& b, quint32 v) {
  Put16(b, static_cast<int>(v & 0xFFFF));
  Put16(b, static_cast<int>(v >> 16));
}

// One icon image: a 32-bit bottom-up DIB and its AND mask.
QByteArray IconImage(const QImage& source) {
  // Render() paints with premultiplied alpha, but an icon stores straight alpha, and qRed() and
  // its kin return the stored components as they are. Without this conversion half-transparent
  // edges would come out too dark. It also makes sure of four bytes a pixel, which the QRgb casts
  // below rely on.
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const int w = image.width(), h = image.height();
  // The mask has one bit per pixel, and each row is padded to a multiple of 4 bytes: widths 16 and
  // 32 both give 4, a width of 33 would give 8.
  const int maskStride = ((w + 31) / 32) * 4;
  QByteArray b;
  // A BITMAPINFOHEADER, which begins with its own size of 40 bytes; the fields must follow in
  // exactly this order and width.
  Put32(b, 40);
  Put32(b, static_cast<quint32>(w));
  // The height counts the colour rows and the mask rows together, so a 32 pixel image says 64.
  Put32(b, static_cast<quint32>(h * 2));
  Put16(b, 1);
  Put16(b, 32);
  Put32(b, 0);
  // Bytes of pixels plus mask: 1024 + 64 = 1088 for the 16 pixel image, 4096 + 128 = 4224 for the
  // 32 pixel one.
  Put32(b, static_cast<quint32>(w * h * 4 + maskStride * h));
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  // A positive height means the bottom row is stored first, and each pixel is stored as blue,
  // green, red, alpha.
  for (int y = h - 1; y >= 0; --y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      b.append(static_cast<char>(qBlue(line[x])));
      b.append(static_cast<char>(qGreen(line[x])));
      b.append(static_cast<char>(qRed(line[x])));
      b.append(static_cast<char>(qAlpha(line[x])));
    }
  }
  // A set mask bit marks a transparent pixel, here one with alpha below 128. The leftmost pixel is
  // the top bit of its byte: x = 10 sets 0x20 in row[1]. Rows run bottom-up like the colours.
  for (int y = h - 1; y >= 0; --y) {
    QByteArray row(maskStride, '\0');
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x)
      if (qAlpha(line[x]) < 128) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    b.append(row);
  }
  return b;
}

// The file is a 6-byte header, a 16-byte directory entry per image, then the image data in the
// same order. The directory holds sizes and offsets, so the images are encoded before any entry is
// written.
bool WriteIcon(const QString& path, const std::vector<QImage>& images) {
  QByteArray file;
  Put16(file, 0);
  Put16(file, 1);
  Put16(file, static_cast<int>(images.size()));
  std::vector<QByteArray> data;
  for (const QImage& i : images) data.push_back(IconImage(i));
  // The first image starts right behind the directory. With two images that is 6 + 32 = 38, and
  // after a 16 pixel image of 40 + 1088 bytes the second starts at 1166.
  quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
  for (size_t n = 0; n < images.size(); ++n) {
    // Each dimension has a single byte. A width of 256 wraps to 0, which the format reads as 256;
    // anything larger cannot be expressed.
    file.append(static_cast<char>(images[n].width() & 0xFF));
    file.append(static_cast<char>(images[n].height() & 0xFF));
    file.append('\0');
    file.append('\0');
    Put16(file, 1);
    Put16(file, 32);
    Put32(file, static_cast<quint32>(data[n].size()));
    Put32(file, offset);
    offset += static_cast<quint32>(data[n].size());
  }
  for (const QByteArray& d : data) file.append(d);
  QFile out(path);
  // A folder that cannot be written to or a short write gives false, which main() turns into its
  // exit status.
  return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}

// Runs a drawing at the wanted pixel size instead of scaling a finished picture, so the helpers
// can apply their minimum line widths and leave out small text.
QImage Render(const Draw& draw, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents, so it must be cleared before anything is painted; what
  // the drawing leaves alone stays transparent.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p, size);
  return image;
}

// ---- drawing helpers (coordinates in parts of the square, 0..1) ----

QRectF R(double s, double x, double y, double w, double h) { return QRectF(x * s, y * s, w * s, h * s); }

// The fill runs from a lighter top to a darker bottom, and the outline is a darker shade of the
// same colour. The outline is 1 pixel at sizes 16 and 32 and grows to 8 at 256. The pen and brush
// stay set afterwards, so a caller that goes on to paint directly must set its own.
void Box(QPainter& p, double s, double x, double y, double w, double h, QColor fill, double radius = 0.06) {
  QLinearGradient g(R(s, x, y, w, h).topLeft(), R(s, x, y, w, h).bottomLeft());
  g.setColorAt(0, fill.lighter(135));
  g.setColorAt(1, fill.darker(115));
  p.setBrush(g);
  p.setPen(QPen(fill.darker(170), std::max(1.0, s / 32.0)));
  p.drawRoundedRect(R(s, x, y, w, h), radius * s, radius * s);
}

// The width is also a part of the square but never goes below one pixel: 0.05 at size 16 would be
// 0.8 and becomes 1. The round caps reach half a width past both end points.
void Line(QPainter& p, double s, double x1, double y1, double x2, double y2, QColor c, double width) {
  p.setPen(QPen(c, std::max(1.0, width * s), Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(x1 * s, y1 * s), QPointF(x2 * s, y2 * s));
}

// The gradient's centre sits a third of the radius up and to the left, which makes the dot look
// lit from there. The far lower right edge is about 1.47 radii from that point, just past the
// gradient's 1.4, so it gets the full dark colour.
void Dot(QPainter& p, double s, double x, double y, double r, QColor c) {
  p.setPen(Qt::NoPen);
  QRadialGradient g(QPointF((x - r / 3) * s, (y - r / 3) * s), r * s * 1.4);
  g.setColorAt(0, c.lighter(170));
  g.setColorAt(1, c.darker(120));
  p.setBrush(g);
  p.drawEllipse(QPointF(x * s, y * s), r * s, r * s);
}

void Label(QPainter& p, double s, const QRectF& r, const QString& text, QColor c, double size, bool bold = true) {
  if (s < 20 && text.size() > 1) return;  // too small to read: the colour tells the kind
  QFont f("DejaVu Sans");
  // The size is cut to whole pixels and held at 5 or more: the "M" of Master, 0.28 of the square,
  // is 8 pixels at size 32 and 5 instead of 4 at size 16.
  f.setPixelSize(std::max(5, static_cast<int>(size * s)));
  f.setBold(bold);
  p.setFont(f);
  p.setPen(c);
  p.drawText(QRectF(r.x() * s, r.y() * s, r.width() * s, r.height() * s), Qt::AlignCenter, text);
}

// A plug-in card: a circuit board with a gold edge connector.
void Card(QPainter& p, double s, QColor board, double connectorWidth, bool chip) {
  // The board ends at 0.18 + 0.56 = 0.74, where the connector begins. The board has to come first,
  // as the bracket, chip and traces are painted on top of it.
  Box(p, s, 0.06, 0.18, 0.88, 0.56, board, 0.04);
  p.setPen(Qt::NoPen);
  p.setBrush(kGold);
  p.drawRect(R(s, 0.2, 0.74, connectorWidth, 0.1));
  p.setBrush(kSteel.lighter(120));
  p.drawRect(R(s, 0.06, 0.12, 0.06, 0.72));  // the slot bracket
  if (chip) Box(p, s, 0.42, 0.32, 0.3, 0.24, QColor(30, 30, 34), 0.02);
  Line(p, s, 0.2, 0.6, 0.4, 0.6, board.lighter(160), 0.02);
  Line(p, s, 0.74, 0.3, 0.86, 0.3, board.lighter(160), 0.02);
}

// A small interface box with a USB cable.
void UsbBox(QPainter& p, double s, QColor body, const QString& label) {
  // The cable goes first so that the plug and the body cover its round ends.
  Line(p, s, 0.08, 0.5, 0.28, 0.5, kDark, 0.06);
  p.setPen(Qt::NoPen);
  p.setBrush(kSteel);
  p.drawRect(R(s, 0.02, 0.42, 0.1, 0.16));
  Box(p, s, 0.28, 0.22, 0.66, 0.56, body, 0.1);
  Label(p, s, QRectF(0.28, 0.22, 0.66, 0.56), label, Qt::white, 0.26);
}

// A gateway module: a narrow card seen from the front with its ports.
void Module(QPainter& p, double s, QColor body, int ports, const QString& label) {
  Box(p, s, 0.24, 0.06, 0.52, 0.88, body, 0.06);
  for (int i = 0; i < ports; ++i) {
    // The ports share the 0.4 below the middle. Two ports start at 0.5 and 0.7 and are 0.18 high,
    // ending at 0.88; four start 0.1 apart, are 0.11 high and end at 0.91, still inside the body's
    // 0.94. With no ports the loop does not run.
    const double y = 0.5 + i * (0.4 / std::max(ports, 1));
    Box(p, s, 0.36, y, 0.28, 0.28 / std::max(ports, 2) + 0.04, QColor(40, 40, 44), 0.02);
  }
  Dot(p, s, 0.5, 0.16, 0.05, QColor(60, 200, 80));
  if (!label.isEmpty()) Label(p, s, QRectF(0.24, 0.22, 0.52, 0.26), label, Qt::white, 0.2);
}

// ---- the node kinds ----

void Root(QPainter& p, double s) {
  // Stations on a bus: the network the browser looks at.
  Line(p, s, 0.1, 0.72, 0.9, 0.72, kFFBlue, 0.07);
  // Each drop ends at 0.5, the common lower edge of the three boxes, at the middle of its box.
  // Moving a box means moving its drop.
  for (double x : {0.22, 0.5, 0.78}) Line(p, s, x, 0.72, x, 0.5, kFFBlue, 0.05);
  Box(p, s, 0.08, 0.2, 0.28, 0.3, kFFLight, 0.06);
  Box(p, s, 0.36, 0.12, 0.28, 0.38, kProfibusPurple.lighter(130), 0.06);
  Box(p, s, 0.64, 0.2, 0.28, 0.3, kFFLight, 0.06);
}

void Gateway(QPainter& p, double s) {
  Box(p, s, 0.04, 0.2, 0.92, 0.6, kDark, 0.06);
  for (int i = 0; i < 8; ++i) {
    // Slots are 0.08 wide at steps of 0.105, which leaves narrow gaps; the eighth ends at 0.915,
    // inside the housing's 0.96. Three are blue, two purple and three grey.
    const double x = 0.1 + i * 0.105;
    Box(p, s, x, 0.28, 0.08, 0.44, i < 3 ? kFFBlue : (i < 5 ? kProfibusPurple : kSteel.darker(120)), 0.02);
  }
  // The lamp fits in the strip between the housing's top at 0.2 and the slots' top at 0.28.
  Dot(p, s, 0.88, 0.25, 0.025, QColor(60, 220, 90));
}

void Channel(QPainter& p, double s) {
  Line(p, s, 0.06, 0.4, 0.94, 0.4, kFFBlue, 0.08);
  for (double x : {0.2, 0.45, 0.7}) {
    // The drop ends at 0.7 and the dot's top is at 0.69, so the dot, painted afterwards, hides the
    // line's end.
    Line(p, s, x, 0.4, x, 0.7, kFFBlue.lighter(130), 0.05);
    Dot(p, s, x, 0.76, 0.07, kFFLight);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 60, 50));
  p.drawRect(R(s, 0.86, 0.3, 0.08, 0.2));  // the terminator
}

void Master(QPainter& p, double s) {
  Box(p, s, 0.14, 0.1, 0.72, 0.52, kSteel, 0.05);
  Box(p, s, 0.2, 0.16, 0.6, 0.38, QColor(40, 90, 150), 0.02);
  p.setPen(Qt::NoPen);
  p.setBrush(kDark);
  p.drawRect(R(s, 0.42, 0.62, 0.16, 0.12));
  Box(p, s, 0.26, 0.74, 0.48, 0.12, kDark, 0.03);
  // A single letter passes Label()'s size check, so the 16 pixel icon shows it too.
  Label(p, s, QRectF(0.2, 0.16, 0.6, 0.38), "M", Qt::white, 0.28);
}

void FieldDevice(QPainter& p, double s) {
  // A transmitter: round head on a body, pipe below.
  Line(p, s, 0.1, 0.86, 0.9, 0.86, kSteel.darker(130), 0.1);
  Box(p, s, 0.4, 0.56, 0.2, 0.26, kSteel, 0.03);
  // Box() left its own pen behind; this one outlines both the head and the dial below.
  p.setPen(QPen(kFFBlue.darker(160), std::max(1.0, s / 32)));
  QRadialGradient g(QPointF(0.42 * s, 0.26 * s), 0.34 * s);
  g.setColorAt(0, kFFLight.lighter(140));
  g.setColorAt(1, kFFBlue);
  p.setBrush(g);
  p.drawEllipse(R(s, 0.22, 0.06, 0.56, 0.52));
  // Without a new brush the dial would be filled with the head's gradient and not stand out.
  p.setBrush(QColor(230, 240, 250));
  p.drawEllipse(R(s, 0.34, 0.18, 0.32, 0.28));
  // The needle starts at the dial's centre, (0.5, 0.32).
  Line(p, s, 0.5, 0.32, 0.6, 0.24, QColor(200, 40, 40), 0.04);
}

void DpPaLink(QPainter& p, double s) {
  Box(p, s, 0.04, 0.3, 0.38, 0.4, kProfibusPurple, 0.06);
  Box(p, s, 0.58, 0.3, 0.38, 0.4, kFFBlue, 0.06);
  // Bridges the gap between the boxes, from 0.04 + 0.38 = 0.42 to 0.58. At 16 pixels the labels
  // are left out, and only the colours tell the two sides apart.
  Line(p, s, 0.42, 0.5, 0.58, 0.5, kDark, 0.07);
  Label(p, s, QRectF(0.04, 0.3, 0.38, 0.4), "DP", Qt::white, 0.16);
  Label(p, s, QRectF(0.58, 0.3, 0.38, 0.4), "PA", Qt::white, 0.16);
}

void Block(QPainter& p, double s) {
  // The connections, two on the left and one on the right, end on the block's edges at 0.24 and
  // 0.76. They come before the box so that it covers their inner caps.
  Line(p, s, 0.04, 0.4, 0.24, 0.4, kDark, 0.05);
  Line(p, s, 0.04, 0.62, 0.24, 0.62, kDark, 0.05);
  Line(p, s, 0.76, 0.5, 0.96, 0.5, kDark, 0.05);
  Box(p, s, 0.24, 0.18, 0.52, 0.64, QColor(240, 200, 80), 0.04);
  Label(p, s, QRectF(0.24, 0.18, 0.52, 0.64), "fb", QColor(90, 60, 0), 0.28);
}

QImage Toolbar() {
  // Eight 16 x 15 buttons on the classic button face, which the tool bar makes transparent.
  QImage image(16 * 8, 15, QImage::Format_RGB32);
  image.fill(QColor(192, 192, 192));
  QPainter p(&image);
  // Smoothed edges would mix with the face colour into greys that are not exactly 192, 192, 192,
  // and these would remain as a fringe once that colour is made transparent.
  p.setRenderHint(QPainter::Antialiasing, false);
  // Maps coordinates 0..15 onto button i without scaling, so button 3 begins at x = 48. This does
  // not clip: anything drawn past the 16 x 15 cell lands in its neighbour. The pen and brush carry
  // over from one button to the next.
  auto at = [&](int i) { p.setViewport(16 * i, 0, 16, 15); p.setWindow(0, 0, 16, 15); };
  const QPen dark(QColor(40, 40, 40));
  // 0: up to the parent node.
  at(0);
  p.setPen(dark);
  p.setBrush(QColor(240, 200, 80));
  p.drawRect(1, 6, 10, 7);
  p.setBrush(QColor(0, 120, 60));
  p.drawPolygon(QPolygon({QPoint(12, 1), QPoint(15, 5), QPoint(13, 5), QPoint(13, 10), QPoint(11, 10), QPoint(11, 5), QPoint(9, 5)}));
  // 1: add a gateway.
  at(1);
  p.setBrush(kDark);
  p.drawRect(0, 5, 11, 7);
  p.setPen(QColor(60, 220, 90));
  p.drawPoint(2, 8);
  p.drawPoint(4, 8);
  p.setPen(QPen(QColor(0, 130, 0), 2));
  p.drawLine(12, 1, 12, 7);
  p.drawLine(9, 4, 15, 4);
  // 2: search USB devices.
  at(2);
  p.setPen(dark);
  p.setBrush(kFFLight);
  p.drawRect(1, 3, 8, 6);
  // Smoothing is on only for the magnifier's circle and handle and goes off again afterwards,
  // since the setting would otherwise last into the next buttons.
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(40, 40, 40), 1.5));
  p.drawEllipse(QPointF(10, 8), 3.2, 3.2);
  p.drawLine(QPointF(12.3, 10.5), QPointF(15, 13.5));
  p.setRenderHint(QPainter::Antialiasing, false);
  // 3: large icons.
  at(3);
  // Replaces the 1.5 wide pen of the magnifier. Buttons 4, 5 and 6 set no pen and go on using this
  // one.
  p.setPen(dark);
  p.setBrush(kFFBlue);
  p.drawRect(1, 1, 5, 5);
  p.drawRect(9, 1, 5, 5);
  p.drawRect(1, 8, 5, 5);
  p.drawRect(9, 8, 5, 5);
  // 4: small icons.
  at(4);
  for (int y : {1, 6, 11})
    for (int x : {1, 8}) {
      p.setBrush(kFFBlue);
      p.drawRect(x, y, 2, 2);
      p.drawLine(x + 4, y + 1, x + 6, y + 1);
    }
  // 5: list.
  at(5);
  for (int y : {1, 5, 9}) {
    p.setBrush(kFFBlue);
    p.drawRect(1, y, 2, 2);
    p.drawLine(5, y + 1, 13, y + 1);
  }
  // 6: details.
  at(6);
  p.setBrush(QColor(230, 230, 230));
  p.drawRect(0, 1, 15, 2);
  // The gaps at x = 6 and x = 11 separate three columns under the header bar.
  for (int y : {5, 8, 11}) {
    p.drawLine(1, y, 5, y);
    p.drawLine(7, y, 10, y);
    p.drawLine(12, y, 14, y);
  }
  // 7: about.
  at(7);
  // The last button, so smoothing can stay on for the disc and the question mark.
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setBrush(kFFBlue);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(7.5, 7.5), 6.5, 6.5);
  QFont f("DejaVu Sans");
  f.setPixelSize(11);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 16, 15), Qt::AlignCenter, "?");
  return image;
}

// ---- pictures ----

QImage Picture(int w, int h, const std::function<void(QPainter&, QRectF)>& draw, const QString& caption) {
  // No alpha channel is needed, as the gradient below covers every pixel, including the undefined
  // contents of the new image.
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, QColor(250, 251, 253));
  g.setColorAt(1, QColor(222, 228, 236));
  p.fillRect(image.rect(), g);
  // The drawing gets what the margins and the caption leave: in a 200 x 130 picture a 180 x 96
  // area ending at y = 104, with the caption's box starting at 106.
  draw(p, QRectF(10, 8, w - 20, h - 34));
  QFont f("DejaVu Sans");
  f.setPixelSize(12);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(40, 50, 70));
  p.drawText(QRectF(0, h - 24, w, 20), Qt::AlignCenter, caption);
  p.setPen(QColor(170, 178, 190));
  p.setBrush(Qt::NoBrush);
  // The outline runs along the rectangle's edges, so the right and bottom ones are pulled in by
  // one. At the full 200 x 130 they would lie at x = 200 and y = 130, past the last column and
  // row.
  p.drawRect(image.rect().adjusted(0, 0, -1, -1));
  return image;
}

// Draws an icon drawing into a rectangle of a picture.
void Scaled(QPainter& p, QRectF r, const Draw& draw) {
  // Takes the largest centred square, as the drawings are square: in the 180 x 96 area of a
  // picture it is 96 wide and starts at x = 52.
  const double side = std::min(r.width(), r.height());
  // Undoes the shift and the drawing's pen, brush and font, so that the caption and frame
  // Picture() paints next are not displaced.
  p.save();
  p.translate(r.center().x() - side / 2, r.center().y() - side / 2);
  draw(p, side);
  p.restore();
}

QImage Splash() {
  const int w = 420, h = 250;
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, QColor(12, 52, 104));
  g.setColorAt(1, QColor(4, 20, 48));
  p.fillRect(image.rect(), g);
  // A segment: the trunk, drops and stations.
  p.setPen(QPen(QColor(90, 170, 235), 5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(30, 190, 390, 190);
  for (int i = 0; i < 5; ++i) {
    // The stations stand at x = 60, 135, 210, 285 and 360; the third, in the middle of the 420
    // wide picture, is the purple one. Each disc reaches down to 163 and so covers the top of its
    // drop, which ends at 160.
    const double x = 60 + i * 75;
    p.setPen(QPen(QColor(90, 170, 235), 3));
    p.drawLine(QPointF(x, 190), QPointF(x, 160));
    p.setPen(Qt::NoPen);
    QRadialGradient d(QPointF(x - 4, 150), 18);
    d.setColorAt(0, QColor(200, 230, 255));
    d.setColorAt(1, i == 2 ? QColor(170, 80, 190) : QColor(40, 120, 200));
    p.setBrush(d);
    p.drawEllipse(QPointF(x, 150), 13, 13);
  }
  // The loop leaves the painter without a pen, so the terminator has no outline. It covers the
  // trunk's end at x = 390.
  p.setBrush(QColor(220, 70, 60));
  p.drawRect(386, 180, 10, 20);
  QFont title("DejaVu Sans");
  title.setPixelSize(52);
  title.setBold(true);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 26, w, 64), Qt::AlignCenter, "Nimbrel");
  QFont sub("DejaVu Sans");
  sub.setPixelSize(18);
  p.setFont(sub);
  p.setPen(QColor(170, 205, 240));
  p.drawText(QRect(0, 88, w, 26), Qt::AlignCenter, "Fieldbus Browser");
  QFont small("DejaVu Sans");
  small.setPixelSize(11);
  p.setFont(small);
  p.setPen(QColor(130, 160, 200));
  p.drawText(QRect(0, 214, w, 20), Qt::AlignCenter, "FOUNDATION Fieldbus H1 \u00b7 PROFIBUS \u00b7 Trelbox gateways");
  return image;
}

// The DTM's device list: its State column's images, 32 x 16 each, on a
// key colour (the top-left pixel) that the list makes transparent. 0 is
// empty; 1 a live device; 2 a live device with its device DTM; 3 a device
// DTM without a live device.
QImage DeviceStates() {
  const QColor key(255, 0, 255);
  // Painted on transparency first and put on the key colour only at the end; smoothing straight
  // onto the key would leave pinkish edge pixels that the list does not treat as transparent.
  QImage drawn(32 * 4, 16, QImage::Format_ARGB32);
  drawn.fill(Qt::transparent);
  QPainter p(&drawn);
  p.setRenderHint(QPainter::Antialiasing, true);
  // FieldDevice() draws from the origin, so it is shifted to x and the shift is undone at once;
  // the green live mark then uses x itself.
  auto device = [&](int x, bool live) {
    p.save();
    p.translate(x, 0);
    FieldDevice(p, 16);
    p.restore();
    if (live) {
      p.setPen(QPen(QColor(0, 90, 0), 1));
      p.setBrush(QColor(40, 200, 70));
      p.drawEllipse(QRectF(x + 11.5, 10.5, 4, 4));
    }
  };
  auto dtm = [&](int x, bool alone) {
    // A sheet with a folded corner and three lines: the device DTM.
    p.setPen(QPen(kDark, 1));
    p.setBrush(alone ? QColor(250, 236, 180) : QColor(255, 255, 255));
    // The half-pixel coordinates put the one pixel lines on pixel centres, which keeps them sharp
    // under smoothing.
    p.drawPolygon(QPolygonF({QPointF(x + 2.5, 1.5), QPointF(x + 10.5, 1.5), QPointF(x + 13.5, 4.5),
                             QPointF(x + 13.5, 14.5), QPointF(x + 2.5, 14.5)}));
    p.setPen(QPen(kFFBlue, 1));
    for (int y : {6, 9, 12}) p.drawLine(QPointF(x + 4.5, y + 0.5), QPointF(x + 11.5, y + 0.5));
  };
  // State n starts at x = 32 * n. A lone 16 pixel symbol is centred by adding 8, while state 2 has
  // the device at 64 and the sheet at 80. State 0 stays unpainted and so becomes all key colour,
  // including the top-left pixel.
  device(32 + 8, true);
  device(64, true);
  dtm(64 + 16, false);
  dtm(96 + 8, true);
  // The DTM's device is missing: a grey cross at its foot.
  p.setPen(QPen(QColor(200, 40, 40), 1.6));
  p.drawLine(QPointF(96 + 19, 9), QPointF(96 + 24, 14));
  p.drawLine(QPointF(96 + 24, 9), QPointF(96 + 19, 14));
  p.end();
  QImage image(drawn.size(), QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = drawn.pixelColor(x, y);
      QColor out = key;
      // Each pixel is either opaque or key: alpha 128 and up keeps its colour at full strength,
      // 127 and below turns into the key.
      if (c.alpha() >= 128) out = QColor(c.red(), c.green(), c.blue());
      image.setPixelColor(x, y, out);
    }
  return image;
}

// The id becomes the file name, such as ICON/128.ico, and main() runs the drawing once for each
// size.
struct IconSpec {
  int id;
  Draw draw;
};

}  // namespace

int main(int argc, char** argv) {
  // Text drawing needs the application object, so it comes before any painting. It also takes Qt's
  // own options out of argc and argv, which is why the arguments are counted afterwards.
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: draw_art <browser/res folder> [<vovadir/module/res folder> [<desktop icon folder>]]\n");
    return 2;
  }
  const QString res = QString::fromLocal8Bit(argv[1]);
  // Creates missing parent folders too and accepts one that exists. A failure shows up when the
  // files in it cannot be written.
  QDir().mkpath(res + "/ICON");
  QDir().mkpath(res + "/BITMAP");
  const std::vector<IconSpec> icons = {
      {128, Root},
      {131, Root},
      {130, [](QPainter& p, double s) { Card(p, s, kPcbGreen, 0.64, true); }},
      {132, [](QPainter& p, double s) {
         Box(p, s, 0.12, 0.16, 0.76, 0.6, kSteel, 0.05);
         Box(p, s, 0.12, 0.7, 0.76, 0.12, kDark, 0.02);
         Label(p, s, QRectF(0.12, 0.2, 0.76, 0.46), "PC", kProfibusPurple, 0.26);
       }},
      {134, [](QPainter& p, double s) { UsbBox(p, s, kProfibusPurple, "DP"); }},
      {135, [](QPainter& p, double s) { Card(p, s, QColor(20, 100, 70), 0.36, true); }},
      {158, Gateway},
      {179, [](QPainter& p, double s) { UsbBox(p, s, kFFBlue, "FF"); }},
      {168, [](QPainter& p, double s) { Module(p, s, kProfibusPurple, 1, "DP"); }},
      {170, [](QPainter& p, double s) { Module(p, s, kProfibusPurple, 2, "DP"); }},
      {171, [](QPainter& p, double s) { Module(p, s, kSteel.darker(130), 2, "IO"); }},
      {172, [](QPainter& p, double s) { Module(p, s, kSteel.darker(150), 2, "I/O"); }},
      {173, [](QPainter& p, double s) { Module(p, s, kProfibusPurple.darker(130), 1, "MON"); }},
      {174, [](QPainter& p, double s) { Module(p, s, kFFBlue.darker(130), 1, "MON"); }},
      {177, [](QPainter& p, double s) { Module(p, s, kFFBlue, 1, "H1"); }},
      {175, [](QPainter& p, double s) { Module(p, s, kFFBlue, 2, "H1"); }},
      {178, [](QPainter& p, double s) { Module(p, s, kFFBlue.lighter(120), 2, "H1"); }},
      {176, [](QPainter& p, double s) { Module(p, s, kFFBlue, 4, "H1"); }},
      {169, [](QPainter& p, double s) { Module(p, s, kSteel, 0, "?"); }},
      {133, Channel},
      {138, Master},
      {139, FieldDevice},
      {166, DpPaLink},
      {159, Block},
  };
  // Below, each write stands to the left of "&& ok", so it runs even after an earlier one has
  // failed: one bad file does not keep the others from being written.
  bool ok = true;
  for (const IconSpec& icon : icons)
    ok = WriteIcon(QString("%1/ICON/%2.ico").arg(res).arg(icon.id), {Render(icon.draw, 16), Render(icon.draw, 32)}) && ok;
  ok = Toolbar().save(res + "/BITMAP/128.bmp", "BMP") && ok;
  ok = Splash().save(res + "/BITMAP/156.bmp", "BMP") && ok;
  struct PictureSpec {
    int id;
    Draw draw;
    const char* caption;
  } pictures[] = {
      {141, [](QPainter& p, double s) { Card(p, s, kPcbGreen, 0.64, true); }, "qxPRO Multiboard"},
      {143, [](QPainter& p, double s) {
         Box(p, s, 0.12, 0.16, 0.76, 0.6, kSteel, 0.05);
         Box(p, s, 0.12, 0.7, 0.76, 0.12, kDark, 0.02);
         Label(p, s, QRectF(0.12, 0.2, 0.76, 0.46), "PCMCIA", kProfibusPurple, 0.13);
       }, "qxPRO PCMCIA"},
      {151, [](QPainter& p, double s) { UsbBox(p, s, kProfibusPurple, "DP"); }, "qxPRO USB"},
      {163, [](QPainter& p, double s) { UsbBox(p, s, kFFBlue, "USB"); }, "USB Adapter"},
      {155, [](QPainter& p, double s) { Card(p, s, QColor(20, 100, 70), 0.36, true); }, "qxPRO PCI"},
      {164, [](QPainter& p, double s) { Card(p, s, QColor(30, 80, 120), 0.36, true); }, "qxPRO PCI"},
      {165, Gateway, "zoDiz Aved"},
      {148, Channel, "PROFIBUS DP channel"},
  };
  for (const PictureSpec& pic : pictures) {
    // The lambda refers to the loop's variables, which is fine as Picture() calls it before
    // returning.
    const QImage image = Picture(200, 130, [&](QPainter& p, QRectF r) { Scaled(p, r, pic.draw); }, pic.caption);
    ok = image.save(QString("%1/BITMAP/%2.bmp").arg(res).arg(pic.id), "BMP") && ok;
  }
  // The folders are positional: the desktop icons can only be asked for together with the module
  // folder before them.
  if (argc > 2) {
    const QString dtmRes = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(dtmRes + "/BITMAP");
    ok = DeviceStates().save(dtmRes + "/BITMAP/137.bmp", "BMP") && ok;
  }
  if (argc > 3) {
    // The program's icon (the root's, 128) in the sizes a desktop's icon theme takes.
    const QString desktop = QString::fromLocal8Bit(argv[3]);
    QDir().mkpath(desktop);
    // The drawing is run anew for each size, so the 256 pixel icon gets outlines 8 pixels wide
    // instead of enlarged small ones.
    for (int size : {16, 32, 48, 64, 128, 256})
      ok = Render(Root, size).save(QString("%1/nimbrel-%2.png").arg(desktop).arg(size), "PNG") && ok;
  }
  std::printf(ok ? "drawn into %s\n" : "could not write into %s\n", argv[1]);
  return ok ? 0 : 1;
}
