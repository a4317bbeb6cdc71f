// SPDX-License-Identifier: MIT
// Menus: the system menu of each window, with the standard items.
#include <algorithm>
#include <cstring>

#include "platform/core/core_state.h"

namespace layer::core {
namespace {

struct Item {
    UINT_PTR id = 0;
    std::string text;
    UINT flags = 0;  // MF_SEPARATOR, MF_GRAYED, MF_DISABLED
};

struct Menu {
    HWND owner = nullptr;  // the window whose system menu this is
    std::vector<Item> items;
};

std::map<uintptr_t, Menu>& Menus() {
    static std::map<uintptr_t, Menu> m;
    return m;
}

Menu* Find(HMENU h) {
    auto it = Menus().find(reinterpret_cast<uintptr_t>(h));
    return it == Menus().end() ? nullptr : &it->second;
}

std::vector<Item> StandardItems() {
    return {
        {SC_RESTORE, "元のサイズに戻す", 0},
        {SC_MOVE, "移動", 0},
        {SC_SIZE, "サイズ変更", 0},
        {SC_MINIMIZE, "最小化", 0},
        {SC_MAXIMIZE, "最大化", 0},
        {0, "", MF_SEPARATOR},
        {SC_CLOSE, "閉じる", 0},
    };
}

// Index of the item that position/flags name, or -1.
long Locate(const Menu& m, UINT position, UINT flags) {
    if (flags & MF_BYPOSITION) return position < m.items.size() ? static_cast<long>(position) : -1;
    for (size_t i = 0; i < m.items.size(); ++i)
        if (!(m.items[i].flags & MF_SEPARATOR) && m.items[i].id == position) return static_cast<long>(i);
    return -1;
}

void Changed(const Menu& m) {
    if (Window* w = Lookup(m.owner)) NotifyChanged(*w, kChangeSystemMenu);
}

}  // namespace

HMENU SystemMenuOf(HWND hwnd) {
    Window* w = Lookup(hwnd);
    if (!w || !(w->style & WS_SYSMENU)) return nullptr;
    if (!w->systemMenu) {
        uintptr_t h = NewHandleValue();
        Menus()[h] = Menu{hwnd, StandardItems()};
        w->systemMenu = reinterpret_cast<HMENU>(h);
    }
    return w->systemMenu;
}

void DestroyMenuObject(HMENU menu) { Menus().erase(reinterpret_cast<uintptr_t>(menu)); }

std::vector<MenuEntry> MenuEntries(HMENU menu) {
    std::vector<MenuEntry> out;
    if (Menu* m = Find(menu))
        for (const Item& it : m->items) out.push_back({it.id, it.text, it.flags});
    return out;
}

void ResetMenus() { Menus().clear(); }

}  // namespace layer::core

using namespace layer;
using namespace layer::core;

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    HMENU h = SystemMenuOf(hwnd);
    if (!h) return nullptr;
    if (revert) {
        Menu* m = Find(h);
        m->items = StandardItems();
        Changed(*m);
        return nullptr;
    }
    return h;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    Menu* m = Find(menu);
    if (!m) return FALSE;
    long i = Locate(*m, position, flags);
    if (i < 0) return FALSE;
    m->items.erase(m->items.begin() + i);
    Changed(*m);
    return TRUE;
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCSTR text) {
    Menu* m = Find(menu);
    if (!m) return FALSE;
    long at;
    if (flags & MF_BYPOSITION) {
        // -1 or a position past the end appends.
        at = position >= m->items.size() ? static_cast<long>(m->items.size()) : static_cast<long>(position);
    } else {
        at = Locate(*m, position, flags);
        if (at < 0) return FALSE;
    }
    Item item;
    item.flags = flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED);
    if (!(flags & MF_SEPARATOR)) {
        item.id = idNewItem;
        item.text = text && !IS_INTRESOURCE(text) ? text : "";
    }
    m->items.insert(m->items.begin() + at, item);
    Changed(*m);
    return TRUE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCSTR text) {
    return InsertMenuA(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, idNewItem, text);
}

int GetMenuItemCount(HMENU menu) {
    Menu* m = Find(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    Menu* m = Find(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
    return static_cast<UINT>(m->items[static_cast<size_t>(position)].id);
}

int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags) {
    Menu* m = Find(menu);
    if (!m) return 0;
    long i = Locate(*m, item, flags);
    if (i < 0) return 0;
    const std::string& t = m->items[static_cast<size_t>(i)].text;
    if (!buffer || size <= 0) return static_cast<int>(t.size());
    size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
    while (n > 0 && n < t.size() && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, t.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    Menu* m = Find(menu);
    if (!m) return static_cast<UINT>(-1);
    long i = Locate(*m, item, flags);
    if (i < 0) return static_cast<UINT>(-1);
    return m->items[static_cast<size_t>(i)].flags;
}

BOOL DrawMenuBar(HWND hwnd) {
    Window* w = Lookup(hwnd);
    if (!w) return FALSE;
    NotifyChanged(*w, kChangeSystemMenu);
    return TRUE;
}
