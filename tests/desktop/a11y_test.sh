#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a screen reader gets of the real program, through AT-SPI: openbox on
# a private Xvfb with a private session bus and the kit's accessibility bus
# (xs_a11y). The tree of each dialog and of the panel, roles and names
# checked against the tables below, and the panel's name while counting.
#   a11y_test.sh <program> <folder with the panel files>
set -uo pipefail
for tool in Xvfb openbox xdotool xprop dbus-daemon dbus-send; do
  command -v "$tool" > /dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIP: no at-spi2-core"; exit 77; }
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2> /dev/null ||
  { echo "SKIP: no gir1.2-atspi-2.0 for python3"; exit 77; }
. "$(dirname "${BASH_SOURCE[0]}")/panel_session.sh" a11y "$1" "$2"
panel_desktop xs_a11y
# 70 s: the one-minute state 10 s in. Notifications off: nothing else on the bus.
start Timer=70 Foreground=0 Notifications=0
dump() { /usr/bin/python3 "$here/atspi_dump.py" "$pid" "$@" > "$work/dump" 2> "$work/dump.err"; }
wait_for 20 dump || { echo "FAIL: the program is not on the accessibility bus"; exit 1; }
hint="設定メニュー: F10 / Shift+F10 / メニューキー / 中ボタンのクリック"

# compare NAME WANTED-FILE: the dump's role|name columns against the table.
compare() {
  cut -d'|' -f1,2 "$work/dump" > "$work/got"
  if diff -u "$2" "$work/got" > "$work/diff"; then
    pass "$1: every role and name as in the table"
  else
    fail "$1: the tree differs from the table:"
    sed 's/^/    /' "$work/diff"
  fi
  echo "  $1:"
  sed 's/^/    /' "$work/got"
}

# ---------------------------------------------------------------- the panel
dump
read -r first < "$work/dump"
[ "$first" = "frame|停止中|外部電源、稼働中。$hint" ] && pass "panel: the stopped panel: $first" ||
  fail "panel: $first"

# ---------------------------------------------------------------- the dialogs
# A combo box is named by its choice, as Qt names it on Linux.
# open N TITLE: the system menu's Nth item, then the tree of the dialog.
open_dialog() {
  local downs=() i
  for ((i = 0; i < $1; i++)); do downs+=(Down); done
  xdotool windowactivate --sync "$panel" 2> /dev/null
  xdotool key --delay 0 F10 "${downs[@]}" Return
  has() { xdotool search --onlyvisible --name "^$1\$" > /dev/null 2>&1; }
  wait_for 10 has "$2" || { fail "the dialog $2 did not open"; return 1; }
  wait_for 10 dump "$2" || { fail "$2 is not on the accessibility bus"; return 1; }
}
close_dialog() {
  local w
  w="$(xdotool search --onlyvisible --name "^$1\$" | head -1)"
  xdotool windowactivate --sync "$w" 2> /dev/null
  xdotool key Escape
  gone() { ! xdotool search --onlyvisible --name "^$1\$" > /dev/null 2>&1; }
  wait_for 10 gone "$1" || fail "$1 did not close"
}

cat > "$work/about" << 'TABLE'
dialog|About Quolbrix
  filler|
    image|
    label|Quolbrix for Windows
    label|Ver. VERSION  Quolbrix team
    label|発光セグメント表示器風の外観
    push button|OK
TABLE
if open_dialog 1 "About Quolbrix"; then
  sed -i "s/Ver\. [0-9.]*  /Ver. VERSION  /" "$work/dump"
  compare "about" "$work/about"
  close_dialog "About Quolbrix"
fi

cat > "$work/setup" << 'TABLE'
dialog|Quolbrix 動作制御設定
  filler|
    panel|Count Mode
    radio button|手動
    radio button|電源監視
    radio button|時計
    check box|活動停止
    check box|電池残量の計測
    label|アクティブ時の作画周期
    text|アクティブ時の作画周期
    label|非アクティブ時の作画周期
    text|非アクティブ時の作画周期
    label|電池残量(秒)
    text|電池残量(秒)
    label|Windows終了時カウントダウン
    text|Windows終了時カウントダウン
    panel|サイズ
    radio button|1/1
    radio button|1/3
    radio button|1/5
    radio button|自由
    push button|設定
    push button|Save
    push button|Cancel
TABLE
if open_dialog 2 "Quolbrix 動作制御設定"; then
  compare "setup" "$work/setup"
  # The radio buttons say which one is chosen.
  /usr/bin/python3 - "$pid" << 'PY' > "$work/checked" 2>&1
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is None or app.get_process_id() != int(sys.argv[1]):
        continue
    def walk(o):
        if o.get_role() == Atspi.Role.RADIO_BUTTON and o.get_state_set().contains(Atspi.StateType.CHECKED):
            print(o.get_name())
        for k in range(o.get_child_count()):
            c = o.get_child_at_index(k)
            if c is not None:
                walk(c)
    walk(app)
PY
  [ "$(tr '\n' ' ' < "$work/checked")" = "手動 1/1 " ] && pass "setup: the chosen radio buttons are checked (手動, 1/1)" ||
    fail "setup: checked radio buttons: $(cat "$work/checked")"
  close_dialog "Quolbrix 動作制御設定"
fi

cat > "$work/sound" << 'TABLE'
dialog|効果音・ＢＧＭ
  filler|
    combo box|内部電源切替
      list|
        list item|内部電源切替
        list item|外部電源切替
        list item|残り１分
        list item|活動停止
    push button|設定
    push button|Cancel
    label|設定するサウンド
    check box|この効果音を使用
    text|サウンドファイル
    label|サウンドファイル
    check box|全効果音の禁止
    push button|参照
    push button|<()
    label|Test:
    push button|X
TABLE
if open_dialog 3 "効果音・ＢＧＭ"; then
  compare "sound" "$work/sound"
  close_dialog "効果音・ＢＧＭ"
fi

cat > "$work/colour" << 'TABLE'
dialog|色調整
  filler|
    combo box|数字オレンジ
      list|
        list item|数字オレンジ
        list item|数字オレンジ消灯時
        list item|電源赤
        list item|電源赤消灯時
        list item|残り１分
        list item|外周色１
        list item|外周色２
        list item|外周色３
        list item|外周色４
        list item|白枠
        list item|背景１
        list item|背景２
        list item|背景３
    text|R
    text|G
    text|B
    push button|設定
    push button|Default
    push button|Cancel
    scroll bar|R
    push button|選択色
    label|選択色
    scroll bar|G
    scroll bar|B
    frame|
    label|R
    label|G
    label|B
TABLE
if open_dialog 4 "色調整"; then
  compare "colour" "$work/colour"
  close_dialog "色調整"
fi

# ---------------------------------------------------------------- the panel, counting
/usr/bin/python3 "$here/atspi_dump.py" --watch "$pid" 14 > "$work/watch" 2> "$work/watch.err" &
watcher=$!
xs_track "$watcher"
ready() { grep -q '^ready' "$work/watch"; }
wait_for 10 ready || fail "the panel's frame was not found"
sleep 0.5
xdotool windowactivate --sync "$panel" 2> /dev/null
t0=$(now_ms)
click_lamp 1
wait "$watcher"
echo "  the panel's name and description from the click on lamp 1:"
awk -F'|' -v t0="$t0" '$1 != "ready" && $1 >= t0 - 100 { printf "    %+6.2f s  %s | %s\n", ($1 - t0) / 1000, $2, $3 }' \
  "$work/watch" | tee "$work/story"
# Timing on a loaded machine varies, so what is checked is what a slow
# machine keeps too: the start is told at once, the count goes down, it is
# never sent more than once a second (the panel draws a hundred times a
# second), and the last minute comes with its own description.
awk -F'|' -v t0="$t0" '
  function secs(name,   m, s) { if (!match(name, /[0-9]+分[0-9]+秒/)) return -1
    split(substr(name, RSTART, RLENGTH), p, "分"); return p[1] * 60 + p[2] + 0 }
  $1 == "ready" || $1 < t0 - 100 { next }
  # Before the click has reached the program: the stopped panel.
  n == 0 && $2 == "停止中" && $3 ~ /^外部電源/ { next }
  { t = $1 - t0; n++ }
  n == 1 { if ($2 !~ /^残り 1分(10|09|08)秒$/) { print "the start said " $2 " | " $3; bad++ } }
  n > 1 && $2 != prevName {
    if (secs($2) < 0 || secs($2) >= secs(prevName)) { print "after " prevName " came " $2; bad++ }
    names++
  }
  n > 1 && $3 != prevDesc {
    if ($3 !~ /、残り1分。/ || secs($2) > 60) { print "a new description at " t " ms with " $2 ": " $3; bad++ }
    descs++
  }
  { prevName = $2; prevDesc = $3 }
  END {
    if (names > 15) { print names " new names in 14 s: more than one a second"; bad++ }
    if (names < 6) { print "only " names " new names in 14 s"; bad++ }
    if (descs != 1) { print descs " new descriptions (one wanted: the one-minute lamp)"; bad++ }
    exit bad > 0
  }' "$work/watch" > "$work/verdict" &&
  pass "panel: named on the start, counting down at most once a second, the last minute in its description" ||
  fail "panel: $(cat "$work/verdict")"

finish accessibility
