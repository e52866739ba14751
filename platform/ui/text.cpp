#include <algorithm>
#include <QString>

#include "window.h"

namespace qx::ui {

QString ToQString(const std::wstring& text) { return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size())); }

QString ToQString(LPCWSTR text, int length) {
  if (!text) return QString();
  if (length < 0) length = static_cast<int>(wcslen(text));
  return QString::fromWCharArray(text, length);
}

std::wstring FromQString(const QString& text) { return text.toStdWString(); }

LRESULT CopyTextOut(const std::wstring& text, WPARAM max, LPARAM buffer) {
  auto* out = reinterpret_cast<LPWSTR>(buffer);
  if (!out || max == 0) return 0;
  const size_t n = std::min(text.size(), static_cast<size_t>(max - 1));
  text.copy(out, n);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

QString WithoutMnemonics(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') {
        out += u'&';
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace qx::ui
