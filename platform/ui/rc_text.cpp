#include "rc_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwctype>

#include "kernel/utf.h"
#include "ui/commctrl.h"

namespace qx::ui {
namespace {

// ---- symbols ----

struct Symbol {
  const char* name;
  long long value;
};

#define QX_SYM(x) {#x, static_cast<long long>(static_cast<DWORD>(x))}
#define QX_ID(x) {#x, static_cast<long long>(x)}
const Symbol kSymbols[] = {
    QX_SYM(WS_OVERLAPPED), QX_SYM(WS_POPUP), QX_SYM(WS_CHILD), QX_SYM(WS_MINIMIZE), QX_SYM(WS_VISIBLE),
    QX_SYM(WS_DISABLED), QX_SYM(WS_CLIPSIBLINGS), QX_SYM(WS_CLIPCHILDREN), QX_SYM(WS_MAXIMIZE),
    QX_SYM(WS_CAPTION), QX_SYM(WS_BORDER), QX_SYM(WS_DLGFRAME), QX_SYM(WS_VSCROLL), QX_SYM(WS_HSCROLL),
    QX_SYM(WS_SYSMENU), QX_SYM(WS_THICKFRAME), QX_SYM(WS_GROUP), QX_SYM(WS_TABSTOP), QX_SYM(WS_MINIMIZEBOX),
    QX_SYM(WS_MAXIMIZEBOX), QX_SYM(WS_SIZEBOX), QX_SYM(WS_OVERLAPPEDWINDOW), QX_SYM(WS_POPUPWINDOW),
    QX_SYM(WS_EX_DLGMODALFRAME), QX_SYM(WS_EX_NOPARENTNOTIFY), QX_SYM(WS_EX_TOPMOST), QX_SYM(WS_EX_TRANSPARENT),
    QX_SYM(WS_EX_TOOLWINDOW), QX_SYM(WS_EX_WINDOWEDGE), QX_SYM(WS_EX_CLIENTEDGE), QX_SYM(WS_EX_CONTEXTHELP),
    QX_SYM(WS_EX_RIGHT), QX_SYM(WS_EX_LEFT), QX_SYM(WS_EX_CONTROLPARENT), QX_SYM(WS_EX_STATICEDGE),
    QX_SYM(WS_EX_APPWINDOW), QX_SYM(DS_ABSALIGN), QX_SYM(DS_SYSMODAL), QX_SYM(DS_3DLOOK), QX_SYM(DS_FIXEDSYS),
    QX_SYM(DS_NOFAILCREATE), QX_SYM(DS_LOCALEDIT), QX_SYM(DS_SETFONT), QX_SYM(DS_MODALFRAME), QX_SYM(DS_NOIDLEMSG),
    QX_SYM(DS_SETFOREGROUND), QX_SYM(DS_CONTROL), QX_SYM(DS_CENTER), QX_SYM(DS_CENTERMOUSE), QX_SYM(DS_CONTEXTHELP),
    QX_SYM(DS_SHELLFONT), QX_SYM(BS_PUSHBUTTON), QX_SYM(BS_DEFPUSHBUTTON), QX_SYM(BS_CHECKBOX),
    QX_SYM(BS_AUTOCHECKBOX), QX_SYM(BS_RADIOBUTTON), QX_SYM(BS_3STATE), QX_SYM(BS_AUTO3STATE), QX_SYM(BS_GROUPBOX),
    QX_SYM(BS_AUTORADIOBUTTON), QX_SYM(BS_OWNERDRAW), QX_SYM(BS_LEFTTEXT), QX_SYM(BS_TEXT), QX_SYM(BS_ICON),
    QX_SYM(BS_BITMAP), QX_SYM(BS_LEFT), QX_SYM(BS_RIGHT), QX_SYM(BS_CENTER), QX_SYM(BS_TOP), QX_SYM(BS_BOTTOM),
    QX_SYM(BS_VCENTER), QX_SYM(BS_PUSHLIKE), QX_SYM(BS_MULTILINE), QX_SYM(BS_NOTIFY), QX_SYM(BS_FLAT),
    QX_SYM(SS_LEFT), QX_SYM(SS_CENTER), QX_SYM(SS_RIGHT), QX_SYM(SS_ICON), QX_SYM(SS_BLACKRECT),
    QX_SYM(SS_GRAYRECT), QX_SYM(SS_WHITERECT), QX_SYM(SS_BLACKFRAME), QX_SYM(SS_GRAYFRAME), QX_SYM(SS_WHITEFRAME),
    QX_SYM(SS_SIMPLE), QX_SYM(SS_LEFTNOWORDWRAP), QX_SYM(SS_OWNERDRAW), QX_SYM(SS_BITMAP), QX_SYM(SS_ETCHEDHORZ),
    QX_SYM(SS_ETCHEDVERT), QX_SYM(SS_ETCHEDFRAME), QX_SYM(SS_NOPREFIX), QX_SYM(SS_NOTIFY), QX_SYM(SS_CENTERIMAGE),
    QX_SYM(SS_RIGHTJUST), QX_SYM(SS_SUNKEN), QX_SYM(SS_ENDELLIPSIS), QX_SYM(ES_LEFT), QX_SYM(ES_CENTER),
    QX_SYM(ES_RIGHT), QX_SYM(ES_MULTILINE), QX_SYM(ES_UPPERCASE), QX_SYM(ES_LOWERCASE), QX_SYM(ES_PASSWORD),
    QX_SYM(ES_AUTOVSCROLL), QX_SYM(ES_AUTOHSCROLL), QX_SYM(ES_NOHIDESEL), QX_SYM(ES_OEMCONVERT), QX_SYM(ES_READONLY),
    QX_SYM(ES_WANTRETURN), QX_SYM(ES_NUMBER), QX_SYM(CBS_SIMPLE), QX_SYM(CBS_DROPDOWN), QX_SYM(CBS_DROPDOWNLIST),
    QX_SYM(CBS_OWNERDRAWFIXED), QX_SYM(CBS_AUTOHSCROLL), QX_SYM(CBS_SORT), QX_SYM(CBS_HASSTRINGS),
    QX_SYM(CBS_NOINTEGRALHEIGHT), QX_SYM(LBS_NOTIFY), QX_SYM(LBS_SORT), QX_SYM(LBS_NOREDRAW),
    QX_SYM(LBS_MULTIPLESEL), QX_SYM(LBS_HASSTRINGS), QX_SYM(LBS_USETABSTOPS), QX_SYM(LBS_NOINTEGRALHEIGHT),
    QX_SYM(LBS_EXTENDEDSEL), QX_SYM(LBS_DISABLENOSCROLL), QX_SYM(LBS_NOSEL), QX_SYM(LBS_STANDARD),
    QX_SYM(LVS_ICON), QX_SYM(LVS_REPORT), QX_SYM(LVS_SMALLICON), QX_SYM(LVS_LIST), QX_SYM(LVS_SINGLESEL),
    QX_SYM(LVS_SHOWSELALWAYS), QX_SYM(LVS_SORTASCENDING), QX_SYM(LVS_SORTDESCENDING), QX_SYM(LVS_SHAREIMAGELISTS),
    QX_SYM(LVS_NOLABELWRAP), QX_SYM(LVS_AUTOARRANGE), QX_SYM(LVS_EDITLABELS), QX_SYM(LVS_NOSCROLL),
    QX_SYM(LVS_ALIGNLEFT), QX_SYM(LVS_NOCOLUMNHEADER), QX_SYM(LVS_NOSORTHEADER), QX_SYM(TVS_HASBUTTONS),
    QX_SYM(TVS_HASLINES), QX_SYM(TVS_LINESATROOT), QX_SYM(TVS_EDITLABELS), QX_SYM(TVS_DISABLEDRAGDROP),
    QX_SYM(TVS_SHOWSELALWAYS), QX_SYM(TVS_NOTOOLTIPS), QX_SYM(TVS_CHECKBOXES), QX_SYM(TVS_TRACKSELECT),
    QX_SYM(TVS_SINGLEEXPAND), QX_SYM(TVS_FULLROWSELECT), QX_SYM(PBS_SMOOTH), QX_SYM(PBS_VERTICAL),
    QX_SYM(TBSTYLE_TOOLTIPS), QX_SYM(TBSTYLE_WRAPABLE), QX_SYM(TBSTYLE_FLAT), QX_SYM(TBSTYLE_LIST),
    QX_SYM(TBSTYLE_TRANSPARENT), QX_SYM(CCS_TOP), QX_SYM(CCS_NOMOVEY), QX_SYM(CCS_BOTTOM), QX_SYM(CCS_NORESIZE),
    QX_SYM(CCS_NOPARENTALIGN), QX_SYM(CCS_ADJUSTABLE), QX_SYM(CCS_NODIVIDER), QX_SYM(SBARS_SIZEGRIP),
    QX_ID(IDOK), QX_ID(IDCANCEL), QX_ID(IDABORT), QX_ID(IDRETRY), QX_ID(IDIGNORE), QX_ID(IDYES), QX_ID(IDNO),
    QX_ID(IDCLOSE), QX_ID(IDHELP), QX_ID(IDC_STATIC),
    QX_ID(VK_BACK), QX_ID(VK_TAB), QX_ID(VK_CLEAR), QX_ID(VK_RETURN), QX_ID(VK_SHIFT), QX_ID(VK_CONTROL),
    QX_ID(VK_MENU), QX_ID(VK_PAUSE), QX_ID(VK_CAPITAL), QX_ID(VK_ESCAPE), QX_ID(VK_SPACE), QX_ID(VK_PRIOR),
    QX_ID(VK_NEXT), QX_ID(VK_END), QX_ID(VK_HOME), QX_ID(VK_LEFT), QX_ID(VK_UP), QX_ID(VK_RIGHT), QX_ID(VK_DOWN),
    QX_ID(VK_INSERT), QX_ID(VK_DELETE), QX_ID(VK_HELP), QX_ID(VK_APPS), QX_ID(VK_MULTIPLY), QX_ID(VK_ADD),
    QX_ID(VK_SUBTRACT), QX_ID(VK_DECIMAL), QX_ID(VK_DIVIDE), QX_ID(VK_F1), QX_ID(VK_F2), QX_ID(VK_F3), QX_ID(VK_F4),
    QX_ID(VK_F5), QX_ID(VK_F6), QX_ID(VK_F7), QX_ID(VK_F8), QX_ID(VK_F9), QX_ID(VK_F10), QX_ID(VK_F11),
    QX_ID(VK_F12), QX_ID(VK_NUMLOCK), QX_ID(VK_SCROLL),
};
#undef QX_SYM
#undef QX_ID

// ---- lexer ----

enum class Tok { End, Ident, Number, String, Punct };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier, punctuation, or the string's UTF-8
  long long number = 0;
  int line = 1;
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
  }

  // The next token; false (with the error set) for text that is none.
  bool Next(Token* t, std::string* error) {
    SkipBlanks();
    t->line = line_;
    t->text.clear();
    t->number = 0;
    if (pos_ >= text_.size()) {
      t->kind = Tok::End;
      return true;
    }
    const char c = text_[pos_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const size_t start = pos_;
      while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
        ++pos_;
      t->kind = Tok::Ident;
      t->text = std::string(text_.substr(start, pos_ - start));
      return true;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) return Number(t, error);
    if (c == '"') return String(t, error);
    if (std::strchr(",|{}()-^", c)) {
      t->kind = Tok::Punct;
      t->text = std::string(1, c);
      ++pos_;
      return true;
    }
    return Fail(error, std::string("unexpected character '") + c + "'");
  }

  bool Fail(std::string* error, const std::string& reason) const {
    if (error) *error = "line " + std::to_string(line_) + ": " + reason;
    return false;
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (text_.substr(pos_, 2) == "//") {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (text_.substr(pos_, 2) == "/*") {
        pos_ += 2;
        while (pos_ < text_.size() && text_.substr(pos_, 2) != "*/") {
          if (text_[pos_] == '\n') ++line_;
          ++pos_;
        }
        pos_ = std::min(pos_ + 2, text_.size());
      } else {
        return;
      }
    }
  }

  bool Number(Token* t, std::string* error) {
    unsigned long long value = 0;
    bool hex = text_.substr(pos_, 2) == "0x" || text_.substr(pos_, 2) == "0X";
    if (hex) pos_ += 2;
    size_t digits = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        break;
      value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
      if (value > 0xFFFFFFFFull) return Fail(error, "number out of range");
      ++pos_;
      ++digits;
    }
    if (digits == 0) return Fail(error, "a number without digits");
    while (pos_ < text_.size() && (text_[pos_] == 'L' || text_[pos_] == 'l' || text_[pos_] == 'U' || text_[pos_] == 'u'))
      ++pos_;
    if (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      return Fail(error, "a number runs into a name");
    t->kind = Tok::Number;
    t->number = static_cast<long long>(value);
    return true;
  }

  bool String(Token* t, std::string* error) {
    ++pos_;
    std::string out;
    for (;;) {
      if (pos_ >= text_.size() || text_[pos_] == '\n') return Fail(error, "a text without its closing quote");
      const char c = text_[pos_++];
      if (c == '"') {
        if (pos_ < text_.size() && text_[pos_] == '"') {  // "" is a quote
          out += '"';
          ++pos_;
          continue;
        }
        break;
      }
      if (c == '\\' && pos_ < text_.size()) {
        const char e = text_[pos_++];
        switch (e) {
          case 't': out += '\t'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case '\\': out += '\\'; break;
          case '"': out += '"'; break;
          default:
            out += '\\';
            out += e;
            break;
        }
        continue;
      }
      out += c;
    }
    t->kind = Tok::String;
    t->text = std::move(out);
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
};

// A recursive-descent reader over the lexer with one token of look-ahead.
class Reader {
 public:
  explicit Reader(std::string_view text, std::string* error) : lexer_(text), error_(error) { Advance(); }

  bool ok() const { return ok_; }
  const Token& peek() const { return token_; }
  bool AtEnd() const { return token_.kind == Tok::End; }

  bool Fail(const std::string& reason) {
    if (ok_ && error_) *error_ = "line " + std::to_string(token_.line) + ": " + reason;
    ok_ = false;
    return false;
  }

  bool IsKeyword(const char* word) const { return token_.kind == Tok::Ident && EqualsNoCase(token_.text, word); }
  bool IsPunct(char c) const { return token_.kind == Tok::Punct && token_.text[0] == c; }

  bool Keyword(const char* word) {
    if (!IsKeyword(word)) return Fail(std::string("expected ") + word);
    return Advance();
  }
  bool TakeKeyword(const char* word) { return IsKeyword(word) ? Advance() : false; }
  bool Punct(char c) {
    if (!IsPunct(c)) return Fail(std::string("expected '") + c + "'");
    return Advance();
  }
  bool TakePunct(char c) { return IsPunct(c) ? Advance() : false; }

  bool Begin() {
    if (IsPunct('{')) return Advance();
    return Keyword("BEGIN");
  }
  bool IsEnd() const { return IsPunct('}') || IsKeyword("END"); }
  bool End() {
    if (IsPunct('}')) return Advance();
    return Keyword("END");
  }

  bool Text(std::wstring* out) {
    if (token_.kind != Tok::String) return Fail("expected a text in quotes");
    *out = Utf8ToWide(token_.text);
    return Advance();
  }

  // Numbers and known names with '|' between them, or in parentheses.
  bool Value(long long* out) {
    long long value = 0;
    bool first = true;
    do {
      long long term;
      if (!Term(&term)) return false;
      value = first ? term : (value | term);
      first = false;
    } while (TakePunct('|'));
    *out = value;
    return true;
  }

  // One number or name, or a value in parentheses.
  bool Operand(long long* out) { return Term(out); }

  bool Int(int* out) {
    long long v;
    if (!Value(&v)) return false;
    if (v < -0x80000000LL || v > 0xFFFFFFFFLL) return Fail("number out of range");
    *out = static_cast<int>(v);
    return true;
  }

  bool Advance() {
    if (!ok_) return false;
    if (!lexer_.Next(&token_, error_)) {
      ok_ = false;
      return false;
    }
    return true;
  }

  static bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
  }

 private:
  bool Term(long long* out) {
    if (TakePunct('(')) {
      if (!Value(out)) return false;
      return Punct(')');
    }
    const bool minus = TakePunct('-');
    if (token_.kind == Tok::Number) {
      *out = minus ? -token_.number : token_.number;
      return Advance();
    }
    if (token_.kind == Tok::Ident && !minus) {
      if (!LookUpSymbol(token_.text, out)) return Fail("unknown name " + token_.text);
      return Advance();
    }
    return Fail("expected a number or a name");
  }

  Lexer lexer_;
  std::string* error_;
  Token token_;
  bool ok_ = true;
};

// ---- dialogs ----

struct ControlKind {
  const char* keyword;
  const wchar_t* className;
  DWORD style;
  bool hasText;
};

const ControlKind kControlKinds[] = {
    {"LTEXT", L"Static", SS_LEFT | WS_GROUP, true},
    {"CTEXT", L"Static", SS_CENTER | WS_GROUP, true},
    {"RTEXT", L"Static", SS_RIGHT | WS_GROUP, true},
    {"PUSHBUTTON", L"Button", BS_PUSHBUTTON | WS_TABSTOP, true},
    {"DEFPUSHBUTTON", L"Button", BS_DEFPUSHBUTTON | WS_TABSTOP, true},
    {"CHECKBOX", L"Button", BS_CHECKBOX | WS_TABSTOP, true},
    {"AUTOCHECKBOX", L"Button", BS_AUTOCHECKBOX | WS_TABSTOP, true},
    {"STATE3", L"Button", BS_3STATE | WS_TABSTOP, true},
    {"AUTO3STATE", L"Button", BS_AUTO3STATE | WS_TABSTOP, true},
    {"RADIOBUTTON", L"Button", BS_RADIOBUTTON, true},
    {"AUTORADIOBUTTON", L"Button", BS_AUTORADIOBUTTON, true},
    {"GROUPBOX", L"Button", BS_GROUPBOX, true},
    {"EDITTEXT", L"Edit", ES_LEFT | WS_BORDER | WS_TABSTOP, false},
    {"COMBOBOX", L"ComboBox", CBS_SIMPLE | WS_TABSTOP, false},
    {"LISTBOX", L"ListBox", LBS_NOTIFY | WS_BORDER, false},
};

// A class given by its Windows keyword or in quotes.
bool ClassName(Reader& r, std::wstring* out) {
  static const struct {
    const char* keyword;
    const wchar_t* name;
  } kClasses[] = {{"BUTTON", L"Button"}, {"STATIC", L"Static"},   {"EDIT", L"Edit"},
                  {"COMBOBOX", L"ComboBox"}, {"LISTBOX", L"ListBox"}};
  if (r.peek().kind == Tok::String) return r.Text(out);
  for (const auto& c : kClasses)
    if (r.IsKeyword(c.keyword)) {
      *out = c.name;
      return r.Advance();
    }
  return r.Fail("expected a window class");
}

// A text in quotes, or a resource number (which becomes "#n").
bool TextOrNumber(Reader& r, std::wstring* out) {
  if (r.peek().kind == Tok::Number) {
    *out = L"#" + std::to_wstring(r.peek().number);
    return r.Advance();
  }
  return r.Text(out);
}

bool Rect(Reader& r, DialogItemTemplate* item) {
  return r.Int(&item->x) && r.Punct(',') && r.Int(&item->y) && r.Punct(',') && r.Int(&item->cx) && r.Punct(',') &&
         r.Int(&item->cy);
}

// Style terms applied in turn onto `style`: a name or number adds its bits,
// NOT takes them away ("NOT WS_TABSTOP | WS_BORDER").
bool StyleOnto(Reader& r, DWORD* style) {
  do {
    const bool negate = r.TakeKeyword("NOT");
    long long bits;
    if (!r.Operand(&bits)) return false;
    if (negate)
      *style &= ~static_cast<DWORD>(bits);
    else
      *style |= static_cast<DWORD>(bits);
  } while (r.TakePunct('|'));
  return true;
}

// The optional ", style [, exstyle]" after a keyword control, applied to
// the keyword's default style.
bool OptionalStyles(Reader& r, DialogItemTemplate* item) {
  if (!r.TakePunct(',')) return r.ok();
  if (!StyleOnto(r, &item->style)) return false;
  if (r.TakePunct(',')) {
    long long ex;
    if (!r.Value(&ex)) return false;
    item->exStyle = static_cast<DWORD>(ex);
  }
  return r.ok();
}

bool DialogItem(Reader& r, DialogItemTemplate* item) {
  item->style = WS_CHILD | WS_VISIBLE;
  for (const ControlKind& k : kControlKinds) {
    if (!r.IsKeyword(k.keyword)) continue;
    r.Advance();
    item->className = k.className;
    item->style |= k.style;
    if (k.hasText && !(TextOrNumber(r, &item->text) && r.Punct(','))) return false;
    return r.Int(&item->id) && r.Punct(',') && Rect(r, item) && OptionalStyles(r, item);
  }
  if (r.TakeKeyword("ICON")) {
    item->className = L"Static";
    item->style |= SS_ICON;
    if (!(TextOrNumber(r, &item->text) && r.Punct(',') && r.Int(&item->id) && r.Punct(',') && r.Int(&item->x) &&
          r.Punct(',') && r.Int(&item->y)))
      return false;
    if (r.TakePunct(',')) {
      if (!(r.Int(&item->cx) && r.Punct(',') && r.Int(&item->cy))) return false;
      return OptionalStyles(r, item);
    }
    return r.ok();
  }
  if (r.TakeKeyword("CONTROL")) {
    if (!(TextOrNumber(r, &item->text) && r.Punct(',') && r.Int(&item->id) && r.Punct(',') &&
          ClassName(r, &item->className) && r.Punct(',') && StyleOnto(r, &item->style) && r.Punct(',') &&
          Rect(r, item)))
      return false;
    if (r.TakePunct(',')) {
      long long ex;
      if (!r.Value(&ex)) return false;
      item->exStyle = static_cast<DWORD>(ex);
    }
    return r.ok();
  }
  return r.Fail("expected a control statement");
}

bool DialogOption(Reader& r, DialogTemplate* out, bool* styleSeen) {
  long long v;
  if (r.TakeKeyword("STYLE")) {
    out->style = 0;
    *styleSeen = true;
    return StyleOnto(r, &out->style);
  }
  if (r.TakeKeyword("EXSTYLE")) {
    if (!r.Value(&v)) return false;
    out->exStyle = static_cast<DWORD>(v);
    return true;
  }
  if (r.TakeKeyword("CAPTION")) return r.Text(&out->caption);
  if (r.TakeKeyword("CLASS")) return r.Text(&out->className);
  if (r.TakeKeyword("FONT")) {
    if (!(r.Int(&out->fontSize) && r.Punct(',') && r.Text(&out->fontFace))) return false;
    if (out->fontSize <= 0 || out->fontSize > 72) return r.Fail("font size out of range");
    int italic = 0, charset = 0;
    if (r.TakePunct(',') && !(r.Int(&out->fontWeight) && r.Punct(',') && r.Int(&italic))) return false;
    if (r.TakePunct(',') && !r.Int(&charset)) return false;
    out->fontItalic = italic != 0;
    return true;
  }
  if (r.TakeKeyword("LANGUAGE")) {
    int a, b;
    return r.Int(&a) && r.Punct(',') && r.Int(&b);
  }
  if (r.TakeKeyword("CHARACTERISTICS") || r.TakeKeyword("VERSION")) {
    int ignored;
    return r.Int(&ignored);
  }
  return r.Fail("expected a dialog option or BEGIN");
}

// ---- menus ----

bool MenuOptions(Reader& r, UINT* flags) {
  while (r.TakePunct(',')) {
    if (r.TakeKeyword("CHECKED"))
      *flags |= MF_CHECKED;
    else if (r.TakeKeyword("GRAYED"))
      *flags |= MF_GRAYED;
    else if (r.TakeKeyword("INACTIVE"))
      *flags |= MF_DISABLED;
    else if (r.TakeKeyword("MENUBARBREAK"))
      *flags |= MF_MENUBARBREAK;
    else if (r.TakeKeyword("MENUBREAK"))
      *flags |= MF_MENUBREAK;
    else if (r.TakeKeyword("HELP"))
      *flags |= MF_RIGHTJUSTIFY;
    else
      return r.Fail("expected a menu item option");
  }
  return r.ok();
}

bool MenuItems(Reader& r, std::vector<MenuTemplateItem>* out, int depth) {
  if (depth > 16) return r.Fail("menus nested too deep");
  if (!r.Begin()) return false;
  while (r.ok() && !r.IsEnd()) {
    MenuTemplateItem item;
    if (r.TakeKeyword("POPUP")) {
      item.flags = MF_POPUP;
      if (!(r.Text(&item.text) && MenuOptions(r, &item.flags) && MenuItems(r, &item.children, depth + 1)))
        return false;
    } else if (r.TakeKeyword("MENUITEM")) {
      if (r.TakeKeyword("SEPARATOR")) {
        item.flags = MF_SEPARATOR;
      } else {
        int id;
        if (!(r.Text(&item.text) && r.Punct(',') && r.Int(&id) && MenuOptions(r, &item.flags))) return false;
        if (id < 0 || id > 0xFFFF) return r.Fail("menu id out of range");
        item.id = static_cast<UINT>(id);
      }
    } else {
      return r.Fail("expected POPUP, MENUITEM or END");
    }
    out->push_back(std::move(item));
  }
  return r.End();
}

// ---- accelerators ----

bool Accelerator(Reader& r, ACCEL* out) {
  *out = ACCEL{};
  int key = 0;
  bool fromText = false;
  if (r.peek().kind == Tok::String) {
    std::wstring text;
    if (!r.Text(&text)) return false;
    if (text.size() == 2 && text[0] == L'^' && std::iswalpha(text[1]))
      key = static_cast<int>(std::towupper(text[1]) - L'A' + 1);  // a control character
    else if (text.size() == 1)
      key = static_cast<int>(text[0]);
    else
      return r.Fail("an accelerator text is one character or ^ and a letter");
    fromText = true;
  } else if (!r.Int(&key)) {
    return false;
  }
  int id;
  if (!(r.Punct(',') && r.Int(&id))) return false;
  if (id < 0 || id > 0xFFFF || key < 0 || key > 0xFFFF) return r.Fail("accelerator key or id out of range");
  BYTE flags = 0;
  while (r.TakePunct(',')) {
    if (r.TakeKeyword("VIRTKEY"))
      flags |= FVIRTKEY;
    else if (r.TakeKeyword("ASCII"))
      flags &= ~FVIRTKEY;
    else if (r.TakeKeyword("NOINVERT"))
      flags |= FNOINVERT;
    else if (r.TakeKeyword("SHIFT"))
      flags |= FSHIFT;
    else if (r.TakeKeyword("CONTROL"))
      flags |= FCONTROL;
    else if (r.TakeKeyword("ALT"))
      flags |= FALT;
    else
      return r.Fail("expected an accelerator option");
  }
  if (!fromText) flags |= FVIRTKEY;  // a key code is a virtual key
  if (fromText && (flags & FVIRTKEY)) key = static_cast<int>(std::towupper(static_cast<wint_t>(key)));
  out->fVirt = flags;
  out->key = static_cast<WORD>(key);
  out->cmd = static_cast<WORD>(id);
  return r.ok();
}

}  // namespace

bool LookUpSymbol(std::string_view name, long long* value) {
  for (const Symbol& s : kSymbols)
    if (Reader::EqualsNoCase(name, s.name)) {
      *value = s.value;
      return true;
    }
  return false;
}

bool ParseDialogTemplate(std::string_view utf8, DialogTemplate* out, std::string* error) {
  *out = DialogTemplate{};
  Reader r(utf8, error);
  if (!r.ok()) return false;
  if (!r.TakeKeyword("DIALOGEX") && !r.Keyword("DIALOG")) return false;
  if (!(r.Int(&out->x) && r.Punct(',') && r.Int(&out->y) && r.Punct(',') && r.Int(&out->cx) && r.Punct(',') &&
        r.Int(&out->cy)))
    return false;
  if (out->cx < 0 || out->cy < 0 || out->cx > 0x7FFF || out->cy > 0x7FFF) return r.Fail("dialog size out of range");
  int help;
  if (r.TakePunct(',') && !r.Int(&help)) return false;
  bool styleSeen = false;
  while (r.ok() && !r.IsKeyword("BEGIN") && !r.IsPunct('{'))
    if (!DialogOption(r, out, &styleSeen)) return false;
  if (!styleSeen) out->style = WS_POPUP | WS_BORDER | WS_SYSMENU;
  if (!out->caption.empty() && !styleSeen) out->style |= WS_CAPTION;
  if (out->fontSize) out->style |= DS_SETFONT;
  if (!r.Begin()) return false;
  while (r.ok() && !r.IsEnd()) {
    DialogItemTemplate item;
    if (!DialogItem(r, &item)) return false;
    if (out->items.size() >= 1024) return r.Fail("too many controls");
    out->items.push_back(std::move(item));
  }
  if (!r.End()) return false;
  if (!r.AtEnd()) return r.Fail("text after the dialog's END");
  return true;
}

bool ParseMenuTemplate(std::string_view utf8, std::vector<MenuTemplateItem>* out, std::string* error) {
  out->clear();
  Reader r(utf8, error);
  if (!r.ok()) return false;
  r.TakeKeyword("MENU");
  if (!MenuItems(r, out, 0)) return false;
  if (!r.AtEnd()) return r.Fail("text after the menu's END");
  return true;
}

bool ParseAcceleratorTable(std::string_view utf8, std::vector<ACCEL>* out, std::string* error) {
  out->clear();
  Reader r(utf8, error);
  if (!r.ok()) return false;
  r.TakeKeyword("ACCELERATORS");
  if (!r.Begin()) return false;
  while (r.ok() && !r.IsEnd()) {
    ACCEL a;
    if (!Accelerator(r, &a)) return false;
    if (out->size() >= 4096) return r.Fail("too many accelerators");
    out->push_back(a);
  }
  if (!r.End()) return false;
  if (!r.AtEnd()) return r.Fail("text after the table's END");
  return true;
}

bool ParseToolBarTemplate(std::string_view utf8, ToolBarTemplate* out, std::string* error) {
  *out = ToolBarTemplate{};
  Reader r(utf8, error);
  if (!r.ok() || !r.Keyword("TOOLBAR")) return false;
  if (!(r.Int(&out->cx) && r.Punct(',') && r.Int(&out->cy))) return false;
  if (out->cx <= 0 || out->cy <= 0 || out->cx > 256 || out->cy > 256) return r.Fail("button image size out of range");
  if (!r.Begin()) return false;
  while (r.ok() && !r.IsEnd()) {
    if (r.TakeKeyword("SEPARATOR")) {
      out->ids.push_back(0);
      continue;
    }
    int id;
    if (!(r.Keyword("BUTTON") && r.Int(&id))) return false;
    if (id <= 0 || id > 0xFFFF) return r.Fail("button id out of range");
    if (out->ids.size() >= 1024) return r.Fail("too many buttons");
    out->ids.push_back(static_cast<UINT>(id));
  }
  if (!r.End()) return false;
  if (!r.AtEnd()) return r.Fail("text after the tool bar's END");
  return true;
}

}  // namespace qx::ui
