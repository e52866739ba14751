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
