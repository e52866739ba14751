// The list and tree views hold what was inserted, in order, and report
// their changes to the parent with Win32's notifications.
#include <string>

#include "support/named_pipe.h"
#include "support/temp_folder.h"
#include "ui_support.h"

using uitest::Log;
using uitest::Messages;

namespace {

// Gives each test a visible top-level window of the recording class to act as the parent. The
// controls under test are its children, so what they report with WM_NOTIFY lands in the shared
// log.
class Views : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is one static vector for the whole process. Without this, messages from an earlier
    // test would be counted in the next one.
    Log().clear();
    top_ = CreateWindowExW(0, uitest::TestClass(), L"Views", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 300,
                           nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, top_);
  }
  void TearDown() override {
    DestroyWindow(top_);
    uitest::Pump();
  }
  // For a WS_CHILD window Win32 takes the menu argument as the control's id, hence the cast of a
  // plain number to HMENU. The child needs no cleanup of its own, since destroying top_ destroys
  // it too.
  HWND Child(LPCWSTR cls, DWORD style, int id) {
    return CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 380, 260, top_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  // Works from the code that was copied while WM_NOTIFY was being handled. The logged lParam must
  // not be followed here: it points to a structure of the sender that need not outlive the send.
  std::vector<UINT> NotifyCodes() const {
    std::vector<UINT> codes;
    for (const uitest::Received& r : Messages(WM_NOTIFY)) codes.push_back(r.code);
    return codes;
  }
  HWND top_ = nullptr;
};

// Column 0 is the item itself, higher columns are its sub-items. The buffer starts zeroed, so a
// cell without text reads as an empty string, and longer texts are cut at 63 characters.
std::wstring ListText(HWND list, int row, int column) {
  wchar_t text[64] = {};
  ListView_GetItemText(list, row, column, text, 64);
  return text;
}

// Returns the index the row really got, which may differ from the one asked for: 99 in a list of
// two rows gives 2. A failed insert gives -1.
int InsertRow(HWND list, int at, const wchar_t* text, LPARAM param) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  // iSubItem stays 0 from the initializer, as it must for an insert: sub-items are set afterwards
  // on a row that exists.
  item.iItem = at;
  item.pszText = const_cast<LPWSTR>(text);
  item.lParam = param;
  return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

TEST_F(Views, AListViewHoldsItsRowsColumnsAndSubitemsInOrder) {
  HWND list = Child(L"SysListView32", LVS_REPORT, 7);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = 120;
  column.pszText = const_cast<LPWSTR>(L"Name");
  EXPECT_EQ(0, SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)));
  column.pszText = const_cast<LPWSTR>(L"Address");
  EXPECT_EQ(1, SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column)));
  // Inserting at 0 twice puts "first" at row 0 and moves "second" to row 1. Data travels with its
  // row, so the row with data 3 is looked for at index 2 below.
  EXPECT_EQ(0, InsertRow(list, 0, L"second", 2));
  EXPECT_EQ(0, InsertRow(list, 0, L"first", 1));  // before the other
  EXPECT_EQ(2, InsertRow(list, 99, L"third", 3));  // past the end: appended
  // Row 1 is "second" by now. Row 2 gets no sub-item text, which is why its column 1 is expected
  // to be empty.
  ListView_SetItemText(list, 1, 1, const_cast<LPWSTR>(L"0x14"));
  EXPECT_EQ(3, SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  EXPECT_EQ(L"first", ListText(list, 0, 0));
  EXPECT_EQ(L"second", ListText(list, 1, 0));
  EXPECT_EQ(L"0x14", ListText(list, 1, 1));
  EXPECT_EQ(L"", ListText(list, 2, 1));
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = 2;
  ASSERT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  EXPECT_EQ(3, item.lParam);
  EXPECT_EQ(120, ListView_GetColumnWidth(list, 1));
  // Drops what the inserts and text changes may have logged, so that only the state change is
  // judged.
  Log().clear();
  ListView_SetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(1, SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  EXPECT_EQ(1u, ListView_GetSelectedCount(list));
  // Selection and focus may be told in one notification or in several. The test therefore asks for
  // at least one, and that each carries the same code.
  EXPECT_FALSE(Messages(WM_NOTIFY).empty());
  for (UINT code : NotifyCodes()) EXPECT_EQ(static_cast<UINT>(LVN_ITEMCHANGED), code);
  Log().clear();
  EXPECT_TRUE(SendMessageW(list, LVM_DELETEITEM, 0, 0));
  EXPECT_EQ(L"second", ListText(list, 0, 0));
  // Comparing the whole vector also proves that nothing else was told: deleting row 0 only moves
  // the selected row 1 up, without a selection change.
  EXPECT_EQ(std::vector<UINT>{static_cast<UINT>(LVN_DELETEITEM)}, NotifyCodes());
  EXPECT_FALSE(SendMessageW(list, LVM_DELETEITEM, 5, 0));  // no such row
  EXPECT_TRUE(SendMessageW(list, LVM_DELETEALLITEMS, 0, 0));
  EXPECT_EQ(0, SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

TEST_F(Views, AListViewFindsItemsByTheirDataOrTextAndKeepsSubitemImages) {
  HWND list = Child(L"SysListView32", LVS_REPORT, 7);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = 80;
  for (int i = 0; i < 3; ++i) SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  // Rows 0 and 2 share the data 10 and the prefix "alph", so the cases can tell which of two
  // matches a search finds from a given start.
  InsertRow(list, 0, L"alpha", 10);
  InsertRow(list, 1, L"beta", 20);
  InsertRow(list, 2, L"alphabet", 10);
  struct {
    UINT flags;
    const wchar_t* text;
    LPARAM param;
    int start;
    int found;
  } cases[] = {
      {LVFI_PARAM, nullptr, 20, -1, 1},  {LVFI_PARAM, nullptr, 10, -1, 0},
      {LVFI_PARAM, nullptr, 10, 0, 2},   {LVFI_PARAM, nullptr, 10, 2, -1},
      {LVFI_PARAM | LVFI_WRAP, nullptr, 10, 2, 0},
      {LVFI_PARAM, nullptr, 30, -1, -1}, {LVFI_STRING, L"BETA", 0, -1, 1},
      {LVFI_STRING, L"alph", 0, -1, -1}, {LVFI_PARTIAL, L"alph", 0, 0, 2},
      {0, nullptr, 10, -1, -1},
  };
  // The search begins after the start row, and -1 begins at row 0. Data 10 from 0 thus finds row
  // 2, and from 2 finds nothing unless LVFI_WRAP leads back to row 0. LVFI_STRING wants the whole
  // text but ignores case, so "BETA" finds row 1 while "alph" needs LVFI_PARTIAL. With no flags,
  // nothing matches even though the data exists.
  for (const auto& c : cases) {
    LVFINDINFOW find{};
    find.flags = c.flags;
    find.psz = c.text;
    find.lParam = c.param;
    EXPECT_EQ(c.found, ListView_FindItem(list, c.start, &find)) << c.flags << " " << c.param << " from " << c.start;
  }
  EXPECT_EQ(-1, SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), 0));
  // A sub-item keeps its own image; the item's stays.
  HIMAGELIST images = ImageList_LoadImageW(nullptr, MAKEINTRESOURCEW(400), 4, 3, CLR_DEFAULT, IMAGE_BITMAP, 0);
  ASSERT_NE(nullptr, images);
  // The count is the bitmap's width divided by the image width. Three images of 4 pixels, together
  // with the refusal of a width of 13 below, make the bitmap 12 pixels wide.
  EXPECT_EQ(3, ImageList_GetImageCount(images));
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(images, &cx, &cy));
  EXPECT_EQ(4, cx);
  EXPECT_EQ(4, cy);
  (void)ListView_SetImageList(list, images, LVSIL_SMALL);
  (void)ListView_SetExtendedListViewStyle(list, LVS_EX_SUBITEMIMAGES | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = 1;
  item.iSubItem = 2;
  item.iImage = 2;
  ASSERT_TRUE(ListView_SetItem(list, &item));
  // Starting from an empty structure makes sure that the 2 read back comes from the list and is
  // not left over from the call that set it.
  item = LVITEMW{};
  item.mask = LVIF_IMAGE;
  item.iItem = 1;
  item.iSubItem = 2;
  ASSERT_TRUE(ListView_GetItem(list, &item));
  EXPECT_EQ(2, item.iImage);
  // The structure is reused from here on, but each expected image differs from the one read before
  // it: 2, then I_IMAGENONE for a sub-item that was given none, then 0 for the item itself. A call
  // that left the field alone would be noticed.
  item.iSubItem = 1;
  ASSERT_TRUE(ListView_GetItem(list, &item));
  EXPECT_EQ(I_IMAGENONE, item.iImage);
  item.iSubItem = 0;
  ASSERT_TRUE(ListView_GetItem(list, &item));
  EXPECT_EQ(0, item.iImage);
  EXPECT_EQ(L"beta", ListText(list, 1, 0));
  // Only bitmaps, and a bitmap at least one image wide.
  EXPECT_EQ(nullptr, ImageList_LoadImageW(nullptr, MAKEINTRESOURCEW(400), 4, 3, CLR_NONE, IMAGE_ICON, 0));
  EXPECT_EQ(nullptr, ImageList_LoadImageW(nullptr, MAKEINTRESOURCEW(400), 13, 3, CLR_NONE, IMAGE_BITMAP, 0));
  EXPECT_EQ(nullptr, ImageList_LoadImageW(nullptr, MAKEINTRESOURCEW(401), 4, 3, CLR_NONE, IMAGE_BITMAP, 0));
  DestroyWindow(list);
  ImageList_Destroy(images);
}

// A bitmap file loads; what is no file gives none, at once: a named pipe
// is not waited on for a writer.
TEST(ImageFiles, ABitmapFileLoadsAndWhatIsNoFileGivesNoneAtOnce) {
  qxtest::TempFolder folder("qxtest-images");
  // One pixel, 24 bits, its row padded to four bytes.
  const unsigned char bmp[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0x10, 0x20, 0x30, 0};
  // The length is passed explicitly because the bytes contain zeros, at which a string built from
  // the pointer alone would end.
  qxtest::WriteBytes(folder.Path("one.bmp"), std::string(reinterpret_cast<const char*>(bmp), sizeof bmp));
  const std::string pipe = folder.Path("pipe.bmp");
  ASSERT_TRUE(qxtest::MakeNamedPipe(pipe));
  const struct {
    const char* name;
    bool loads;
  } cases[] = {{"one.bmp", true}, {"missing.bmp", false}, {"", false}, {"pipe.bmp", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE image = nullptr;
    const std::wstring path = folder.WidePath(c.name);
    ASSERT_TRUE(qxtest::EndsWithoutWaiting(
        pipe, [&] { image = LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE); }));
    EXPECT_EQ(c.loads, image != nullptr);
    if (!image) continue;
    BITMAP info{};
    // GetObjectW returns the number of bytes it filled in, so anything but the full size means the
    // handle is no bitmap.
    ASSERT_EQ(static_cast<int>(sizeof info), GetObjectW(image, sizeof info, &info));
    EXPECT_EQ(1, info.bmWidth);
    EXPECT_EQ(1, info.bmHeight);
    // A bitmap loaded without LR_SHARED belongs to the caller.
    DeleteObject(image);
  }
}

// LVNI_SELECTED searches after the given row, so feeding each hit back in moves the walk on until
// -1 ends it. The rows come out in ascending order, such as {0, 2}.
std::vector<int> SelectedRows(HWND list) {
  std::vector<int> rows;
  for (int i = ListView_GetNextItem(list, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(list, i, LVNI_SELECTED))
    rows.push_back(i);
  return rows;
}

// Selecting a row by message: a single-selection list keeps one selected row
// (the previous one is deselected and told so), a multiple-selection list
// adds it; LVM_SETITEM with a state selects as LVM_SETITEMSTATE does.
TEST_F(Views, SelectingARowOfASingleSelectionListDeselectsThePreviousOne) {
  struct {
    DWORD style;
    bool bySetItem;
    std::vector<int> selected;
  } cases[] = {
      {LVS_REPORT | LVS_SINGLESEL, false, {2}},
      {LVS_REPORT | LVS_SINGLESEL, true, {2}},
      {LVS_ICON | LVS_SINGLESEL, false, {2}},
      {LVS_REPORT, false, {0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.style << (c.bySetItem ? " LVM_SETITEM" : " LVM_SETITEMSTATE"));
    HWND list = Child(L"SysListView32", c.style, 7);
    for (int i = 0; i < 3; ++i) InsertRow(list, i, L"row", i);
    // Row 0 is selected before the log is cleared, so the notifications counted below belong to
    // the selection of row 2 alone.
    ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
    Log().clear();
    if (c.bySetItem) {
      LVITEMW item{};
      item.mask = LVIF_STATE;
      item.iItem = 2;
      // stateMask names the bits to change and state their new values. With an empty mask the call
      // would change nothing.
      item.state = item.stateMask = LVIS_SELECTED;
      ASSERT_TRUE(ListView_SetItem(list, &item));
    } else {
      ListView_SetItemState(list, 2, LVIS_SELECTED, LVIS_SELECTED);
    }
    EXPECT_EQ(c.selected, SelectedRows(list));
    EXPECT_EQ(c.selected.size(), ListView_GetSelectedCount(list));
    // Each row whose selection changed was told: the new one, and the one deselected.
    std::vector<std::pair<int, bool>> changes;
    for (const uitest::Received& r : Messages(WM_NOTIFY))
      if (r.code == static_cast<UINT>(LVN_ITEMCHANGED)) changes.push_back({r.item, (r.newState & LVIS_SELECTED) != 0});
    // The order counts: a single-selection list tells of row 0 losing its selection before row 2
    // gains it, giving {0, false}, {2, true}. A multiple-selection list tells only {2, true}.
    std::vector<std::pair<int, bool>> expected{{2, true}};
    if (c.selected.size() == 1) expected.insert(expected.begin(), {0, false});
    EXPECT_EQ(expected, changes);
    // Every row at once is refused in a single-selection list.
    const BOOL all = static_cast<BOOL>(SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), [] {
      // Static because the lambda returns the structure's address, which is used by SendMessageW
      // after the lambda has ended.
      static LVITEMW item{};
      item.state = item.stateMask = LVIS_SELECTED;
      return reinterpret_cast<LPARAM>(&item);
    }()));
    EXPECT_EQ((c.style & LVS_SINGLESEL) ? FALSE : TRUE, all);
    DestroyWindow(list);
  }
}

// "after" is TVI_FIRST, TVI_LAST or the handle of a sibling under the same parent. The returned
// handle can serve as parent or sibling for later inserts.
HTREEITEM InsertItem(HWND tree, HTREEITEM parent, HTREEITEM after, const wchar_t* text, LPARAM param) {
  TVINSERTSTRUCTW ins{};
  ins.hParent = parent;
  ins.hInsertAfter = after;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM;
  ins.item.pszText = const_cast<LPWSTR>(text);
  ins.item.lParam = param;
  return TreeView_InsertItem(tree, &ins);
}

std::wstring TreeText(HWND tree, HTREEITEM item) {
  wchar_t text[64] = {};
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = 64;
  (void)TreeView_GetItem(tree, &tv);
  return text;
}

TEST_F(Views, ATreeViewHoldsItsItemsWhereTheyWereInsertedAndReportsSelectionAndDeletion) {
  HWND tree = Child(L"SysTreeView32", TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 8);
  HTREEITEM root = InsertItem(tree, TVI_ROOT, TVI_LAST, L"root", 10);
  // The children go in as b, a, c but must stand as a, b, c: a is put first, and c directly after
  // b. The sibling checks below walk this chain in both directions.
  HTREEITEM b = InsertItem(tree, root, TVI_LAST, L"b", 12);
  HTREEITEM a = InsertItem(tree, root, TVI_FIRST, L"a", 11);
  HTREEITEM c = InsertItem(tree, root, b, L"c", 13);  // after b
  HTREEITEM deep = InsertItem(tree, a, TVI_LAST, L"deep", 14);
  EXPECT_EQ(5u, TreeView_GetCount(tree));
  EXPECT_EQ(root, TreeView_GetRoot(tree));
  EXPECT_EQ(a, TreeView_GetChild(tree, root));
  EXPECT_EQ(b, TreeView_GetNextSibling(tree, a));
  EXPECT_EQ(c, TreeView_GetNextSibling(tree, b));
  EXPECT_EQ(nullptr, TreeView_GetNextSibling(tree, c));
  EXPECT_EQ(b, TreeView_GetPrevSibling(tree, c));
  EXPECT_EQ(a, TreeView_GetParent(tree, deep));
  EXPECT_EQ(L"deep", TreeText(tree, deep));
  TVITEMW tv{};
  tv.mask = TVIF_PARAM;
  tv.hItem = c;
  ASSERT_TRUE(TreeView_GetItem(tree, &tv));
  EXPECT_EQ(13, tv.lParam);

  // Expanding by message tells nobody, as on Windows; selecting does.
  Log().clear();
  (void)TreeView_Expand(tree, root, TVE_EXPAND);
  EXPECT_TRUE(TreeView_GetItemState(tree, root, TVIS_EXPANDED) & TVIS_EXPANDED);
  EXPECT_TRUE(Messages(WM_NOTIFY).empty());
  (void)TreeView_SelectItem(tree, b);
  EXPECT_EQ(b, TreeView_GetSelection(tree));
  // Exactly one notification is expected, so an additional one would fail here as well.
  ASSERT_EQ(std::vector<UINT>{static_cast<UINT>(TVN_SELCHANGED)}, NotifyCodes());

  // Deleting an item takes its children, each reported.
  Log().clear();
  EXPECT_TRUE(TreeView_DeleteItem(tree, a));
  std::vector<UINT> codes = NotifyCodes();
  // Item a has the child "deep", so two deletions are told and the count falls from 5 to 3. The
  // selection is on b and stays there, so no TVN_SELCHANGED is mixed in. The size is asserted
  // first because the next lines index the vector.
  ASSERT_EQ(2u, codes.size());
  EXPECT_EQ(static_cast<UINT>(TVN_DELETEITEM), codes[0]);
  EXPECT_EQ(static_cast<UINT>(TVN_DELETEITEM), codes[1]);
  EXPECT_EQ(3u, TreeView_GetCount(tree));
  EXPECT_EQ(b, TreeView_GetChild(tree, root));
  EXPECT_FALSE(TreeView_DeleteItem(tree, a));  // gone
  EXPECT_TRUE(TreeView_DeleteAllItems(tree));
  EXPECT_EQ(0u, TreeView_GetCount(tree));
}

}  // namespace
