// SPDX-License-Identifier: MIT
#include "platform/qt/dialog_widgets.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionSlider>
#include <QWidget>

#include <unordered_map>

#include "platform/core/backend.h"
#include "platform/core/dialog_ui.h"
#include "platform/core/resource.h"
#include "platform/qt/accessibility.h"
#include "platform/qt/qt_layer.h"

namespace layer::qt {

namespace {

// quolbrix.dialog, at debug level: each dialog's base units and client size
// and every control's rectangle as laid out (the outside check compares
// them with the platform's).
Q_LOGGING_CATEGORY(lcDialog, "quolbrix.dialog", QtWarningMsg)

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Copies the pixels, so the image stays valid when the surface changes or goes. The source must
// hold width * height packed pixels, row y starting at y * width. The top byte is forced to 0xFF
// because Format_RGB32 expects it there, whatever the source carries.
QImage ToQImage(const uint32_t* pixels, int width, int height) {
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x) line[x] = 0xFF000000u | pixels[static_cast<size_t>(y) * width + x];
    }
    return img;
}

// The page that covers a dialog's client area and holds its controls.
class Page : public QWidget {
public:
    // The page paints its own background, so nothing of the window below shows between the
    // controls, and it refuses focus, which belongs to the controls.
    Page(QWidget* parent, HWND dlg) : QWidget(parent), dlg_(dlg) {
        setAutoFillBackground(true);
        setFocusPolicy(Qt::NoFocus);
    }
    HWND dlg() const { return dlg_; }

private:
    HWND dlg_;
};

// An owner-drawn button: every paint asks the dialog to draw it onto the
// control's surface (WM_DRAWITEM) and shows that surface.
class OwnerDrawButton : public QAbstractButton {
public:
    OwnerDrawButton(QWidget* parent, HWND hwnd) : QAbstractButton(parent), hwnd_(hwnd) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The widget can outlive its core window, as dialogDestroying() deletes the page later; a
        // paint in between draws nothing.
        if (!IsWindow(hwnd_)) return;
        DrawOwnerDrawn(hwnd_, isDown(), hasFocus());
        int w = 0, h = 0;
        const uint32_t* px = SurfacePixels(hwnd_, &w, &h);
        if (px && w > 0 && h > 0) p.drawImage(0, 0, ToQImage(px, w, h));
    }

private:
    HWND hwnd_;
};

// Check boxes and radio buttons take clicks on their whole rectangle, as the
// platform's do, not only on the box and the text.
template <typename Base>
class WholeRectButton : public Base {
public:
    WholeRectButton(const QString& text, QWidget* parent) : Base(text, parent) {}

protected:
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
};

// A horizontal scroll bar whose thumb stays where the dialog puts it: every
// action becomes WM_HSCROLL, and the position comes back from the core.
class ScrollBar : public QScrollBar {
public:
    ScrollBar(QWidget* parent, HWND hwnd) : QScrollBar(Qt::Horizontal, parent), hwnd_(hwnd) {
        // Qt emits actionTriggered after moving the slider position but before the value follows
        // it, so onAction() can still replace the position with the one the dialog chose.
        connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) { onAction(action); });
    }
    void setColour(bool has, QColor c) {
        hasColour_ = has;
        colour_ = c;
        update();
    }
    // Takes range and position from the core with signals blocked, so that they do not go out
    // again as changes. The limits may come in either order: 100 and 0 become the range 0 to 100.
    // While the thumb is held the mouse decides its place, and mouseReleaseEvent() catches up
    // afterwards.
    void syncFromCore() {
        ControlView v;
        if (!GetControlView(hwnd_, v)) return;
        QSignalBlocker block(this);
        setRange(std::min(v.minPos, v.maxPos), std::max(v.minPos, v.maxPos));
        if (!isSliderDown()) setValue(v.pos);
    }

    // Qt's own context menu moves the thumb without a word to the dialog
    // ("Scroll here" sets the value directly): this one sends what the
    // platform's sends for each choice, and the thumb then shows what the
    // dialog made of it. Not modal: the layer's loop keeps running.
    QMenu* contextMenuAt(const QPoint& pos) {
        auto* menu = new QMenu(this);
        // popup() returns at once, so the menu has to delete itself when it closes; the bar is its
        // parent and takes it along if it goes first.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        const QRect groove = style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarGroove, this);
        const QRect handle = style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this);
        // The thumb's left edge travels the groove less its own width, and the click is shifted by
        // half the thumb so that its middle lands there. With a groove of 200 at x 20, a thumb of
        // 40 and a range of 0 to 100, a click at 120 is 80 of 160, so position 50.
        const int span = std::max(0, groove.width() - handle.width());
        const int here = QStyle::sliderValueFromPosition(
            minimum(), maximum(), pos.x() - groove.x() - handle.width() / 2, span, opt.upsideDown);
        struct Item {
            const char* text;
            int code;
        };
        const Item items[] = {{"ここにスクロール", SB_THUMBPOSITION},
                              {nullptr, 0},
                              {"左端", SB_LEFT},
                              {"右端", SB_RIGHT},
                              {nullptr, 0},
                              {"1 ページ左へ", SB_PAGELEFT},
                              {"1 ページ右へ", SB_PAGERIGHT},
                              {nullptr, 0},
                              {"左へスクロール", SB_LINELEFT},
                              {"右へスクロール", SB_LINERIGHT}};
        for (const Item& item : items) {
            if (!item.text) {
                menu->addSeparator();
                continue;
            }
            const int code = item.code;
            QAction* a = menu->addAction(QString::fromUtf8(item.text));
            a->setData(code);
            // The code and the position are copied, as this runs after contextMenuAt() has
            // returned; the position is that of the click which opened the menu, not of the
            // choice.
            connect(a, &QAction::triggered, this, [this, code, here] {
                if (!IsWindow(hwnd_)) return;
                UserScrolled(hwnd_, code, code == SB_THUMBPOSITION ? here : 0);
                // Asked again after each call, because the dialog's handler may have destroyed the
                // window.
                if (IsWindow(hwnd_)) UserScrolled(hwnd_, SB_ENDSCROLL, 0);
                if (IsWindow(hwnd_)) syncFromCore();
            });
        }
        return menu;
    }

protected:
    void contextMenuEvent(QContextMenuEvent* e) override {
        if (!IsWindow(hwnd_)) return;
        contextMenuAt(e->pos())->popup(e->globalPos());
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Both are read before the base class handles the release, which ends the drag and clears
        // the slider-down state.
        const bool dragging = isSliderDown();
        const int pos = sliderPosition();
        QScrollBar::mouseReleaseEvent(e);
        if (!IsWindow(hwnd_)) return;
        // A drag ends with its final position and then SB_ENDSCROLL; a release without a drag
        // sends SB_ENDSCROLL alone. The sync afterwards shows the position the dialog settled on.
        if (dragging) UserScrolled(hwnd_, SB_THUMBPOSITION, pos);
        UserScrolled(hwnd_, SB_ENDSCROLL, 0);
        syncFromCore();
    }
    void paintEvent(QPaintEvent* e) override {
        QScrollBar::paintEvent(e);
        if (!hasColour_) return;
        // The dialog's brush colours the track on both sides of the thumb.
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        QPainter p(this);
        for (auto part : {QStyle::SC_ScrollBarSubPage, QStyle::SC_ScrollBarAddPage}) {
            QRect r = style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, this);
            if (r.isValid()) p.fillRect(r, colour_);
        }
    }

private:
    // Translates Qt's action into a scroll code. The -1 is not sent, since each case either sets a
    // code or returns.
    void onAction(int action) {
        if (!IsWindow(hwnd_)) return;
        int code = -1;
        switch (action) {
            case SliderSingleStepAdd: code = SB_LINERIGHT; break;
            case SliderSingleStepSub: code = SB_LINELEFT; break;
            case SliderPageStepAdd: code = SB_PAGERIGHT; break;
            case SliderPageStepSub: code = SB_PAGELEFT; break;
            case SliderToMinimum: code = SB_LEFT; break;
            case SliderToMaximum: code = SB_RIGHT; break;
            case SliderMove:
                // The thumb follows the mouse while dragged, as on the platform.
                UserScrolled(hwnd_, SB_THUMBTRACK, sliderPosition());
                return;
            default: return;
        }
        UserScrolled(hwnd_, code, 0);
        // Qt has already moved the slider position for this action and makes it the value once the
        // signal returns. Putting the core's position in its place keeps the thumb still when the
        // dialog ignored the message.
        if (IsWindow(hwnd_)) setSliderPosition(GetScrollPos(hwnd_, SB_CTL));
    }

    HWND hwnd_;
    bool hasColour_ = false;
    QColor colour_;
};

// A drop-down list that reports opening and closing.
class ComboBox : public QComboBox {
public:
    ComboBox(QWidget* parent, HWND hwnd) : QComboBox(parent), hwnd_(hwnd) {}
    // The core is told first, so that a dialog which fills its list in reply can do so before the
    // list appears.
    void showPopup() override {
        if (IsWindow(hwnd_)) UserDropDown(hwnd_, true);
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        if (IsWindow(hwnd_)) UserDropDown(hwnd_, false);
    }

private:
    HWND hwnd_;
};

// An edit box. Without automatic horizontal scrolling it takes only as much
// text as its width shows.
class Edit : public QLineEdit {
public:
    Edit(QWidget* parent, HWND hwnd, bool autoScroll) : QLineEdit(parent), hwnd_(hwnd), autoScroll_(autoScroll) {
        // textEdited comes from the user's editing and not from setText(). The caret and the
        // selection have a signal each, and either can change without the other, so both lead to
        // reportSelection().
        connect(this, &QLineEdit::textEdited, this, [this](const QString& t) { onEdited(t); });
        connect(this, &QLineEdit::cursorPositionChanged, this, [this] { reportSelection(); });
        connect(this, &QLineEdit::selectionChanged, this, [this] { reportSelection(); });
    }
    // Equal text returns early because setText() would move the caret to the end and drop the
    // selection. accepted_ follows the core's text, so that a later refusal in onEdited() goes
    // back to it.
    void setCoreText(const QString& t) {
        if (t == text()) return;
        QSignalBlocker block(this);
        setText(t);
        accepted_ = t;
    }
    // The caret and selection the core holds (bytes of UTF-8 text).
    void setCoreSelection(int startBytes, int endBytes) {
        // The start may lie after the end: from 5 to 2 calls setSelection(5, -3), which selects
        // the same characters but leaves the caret at 2.
        const int start = charsOf(startBytes), end = charsOf(endBytes);
        QSignalBlocker block(this);
        if (start == end)
            setCursorPosition(end);
        else
            setSelection(start, end - start);
    }

private:
    bool fits(const QString& t) const {
        QStyleOptionFrame opt;
        initStyleOption(&opt);
        QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this);
        QMargins m = textMargins();
        const int room = r.width() - m.left() - m.right() - 4;  // the widget's own inner margins
        return fontMetrics().horizontalAdvance(t) <= room;
    }
    // The core counts bytes of UTF-8 and Qt counts UTF-16 units: in "あいう", with three bytes to a
    // letter, 6 bytes are 2 units. A negative count is taken as 0 and one past the end as the
    // whole text.
    int charsOf(int bytes) const {
        return static_cast<int>(QString::fromUtf8(text().toUtf8().left(std::max(0, bytes))).size());
    }
    // The way back: a caret after two letters of "あいう" is at byte 6.
    int bytesOf(int chars) const { return static_cast<int>(text().left(std::max(0, chars)).toUtf8().size()); }
    void reportSelection() {
        if (!IsWindow(hwnd_)) return;
        const int caret = cursorPosition();
        int anchor = caret;
        // Qt tells where the selection starts and ends but not its direction, so the end that is
        // not the caret is the anchor: 2 to 5 selected with the caret at 2 gives anchor 5.
        if (hasSelectedText()) anchor = selectionStart() == caret ? selectionEnd() : selectionStart();
        UserEditSelection(hwnd_, bytesOf(anchor), bytesOf(caret));
    }
    void onEdited(const QString& t) {
        if (!IsWindow(hwnd_)) return;
        // Only growth is refused. The core may have set a text wider than the box, and the user
        // must still be able to shorten it.
        if (!autoScroll_ && !fits(t) && t.size() > accepted_.size()) {
            // Puts the caret back where it was before the insertion: with "abcd" accepted and the
            // caret at 2, typing one letter moves it to 3, and 3 - 1 is 2 again.
            const int cursor = std::max(0, cursorPosition() - static_cast<int>(t.size() - accepted_.size()));
            // The core still holds the accepted text, so going back to it must not be reported as
            // a move of the caret.
            QSignalBlocker block(this);
            setText(accepted_);
            setCursorPosition(cursor);
            QApplication::beep();
            return;
        }
        accepted_ = t;
        UserEditedText(hwnd_, t.toStdString());
    }

    HWND hwnd_;
    bool autoScroll_;
    QString accepted_;
};

class Widgets;
// The one instance, made by InstallDialogWidgets() and deleted by RemoveDialogWidgets(); null
// outside that span, which ControlWidget() and DialogPage() allow for.
Widgets* g_widgets = nullptr;

// A template without a font uses the system font: the classic one is a bold
// sans-serif face 16 pixels high from the top of its tallest letter to the
// bottom of its lowest. DejaVu Sans Bold at that height (every Debian
// desktop has it: fontconfig depends on it) measures 10 x 16 in base units,
// as Wine's system font does; Japanese text comes from IPAPGothic. Without
// DejaVu Sans the desktop's face stands in, measured all the same.
constexpr int kSystemFontHeight = 16;
QFont SystemFont() {
    QFont f = DialogFont(nullptr, 0);
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("IPAPGothic"), f.family()});
    f.setBold(true);
    int px = kSystemFontHeight;
    // A font's pixel size is not its line height, which is often larger, so the size goes down one
    // pixel at a time until the measured height fits.
    for (; px > 6; --px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).height() <= kSystemFontHeight) break;
    }
    // Matters when no size fitted: the loop then ends with px at 6 while the font still has 7.
    f.setPixelSize(px);
    return f;
}

// The platform's base units of a font: the average width of the 52 Latin
// letters, rounded, and the font's height. Measured on the font the text
// is drawn in, so that a control sized for its text holds it.
bool FontBaseUnits(const QFont& font, int& cx, int& cy) {
    QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // width / 26 is twice the average of the 52 letters, so adding one and halving rounds it: a
    // width of 494 gives 19, then 20 / 2 = 10, for an average of 9.5.
    cx = (width / 26 + 1) / 2;
    cy = fm.height();
    return cx > 0 && cy > 0;
}

// Mirrors the core's dialogs in Qt widgets. The core calls the DialogUi methods; they read its
// views and bring the widgets in line through sync(). What the user does goes the other way,
// through the User functions. The core's state rules: widgets are set from it, with signals
// blocked where an echo could pass for user input. pages_ and controls_ lead from handle to
// widget, hwndOf_ from widget back to handle.
class Widgets : public QObject, public DialogUi {
public:
    bool baseUnits(const std::string& fontName, int pointSize, int& cx, int& cy) override {
        // Qt cannot measure fonts before the application object exists; false says that there are
        // no units to use.
        if (!QCoreApplication::instance()) return false;
        return FontBaseUnits(fontName.empty() ? SystemFont() : DialogFont(fontName.c_str(), pointSize), cx, cy);
    }

    void dialogCreated(HWND dlg) override {
        QWidget* top = WidgetFor(dlg);
        DialogView dv;
        if (!top || !GetDialogView(dlg, dv)) return;
        auto* page = new Page(top, dlg);
        page->setFont(dv.fontName.empty() ? SystemFont() : DialogFont(dv.fontName.c_str(), dv.pointSize));
        page->setGeometry(0, 0, std::max(top->width(), dv.clientWidth), std::max(top->height(), dv.clientHeight));
        // The filter on the top window lets eventFilter() resize the page along with it;
        // dialogDestroying() takes it off again.
        top->installEventFilter(this);
        page->installEventFilter(this);
        pages_[dlg] = page;
        for (HWND ctl : dv.controls) makeWidget(page, ctl);
        // Needed although sync() names controls for each static text: while the widgets were being
        // made, those further down the list did not exist yet and could take no name.
        nameControls(dlg);
        page->show();
        if (lcDialog().isDebugEnabled()) {
            char title[256] = {};
            GetWindowTextA(dlg, title, sizeof title);
            qCDebug(lcDialog).noquote() << "dialog" << QString::fromUtf8(title) << "client" << dv.clientWidth
                                        << dv.clientHeight << "units" << dv.baseX << dv.baseY;
            for (HWND ctl : dv.controls)
                if (QWidget* w = ControlWidgetOf(ctl); w && !w->isHidden())
                    qCDebug(lcDialog).noquote()
                        << "control" << (GetDlgCtrlID(ctl) & 0xFFFF) << w->x() << w->y() << w->width() << w->height();
        }
    }

    void dialogShown(HWND dlg) override {
        // The owner is disabled now; the dialog's own window follows only
        // its own state, whatever the toolkit made of the owner's.
        if (QWidget* top = WidgetFor(dlg)) top->setEnabled(IsWindowEnabled(dlg) != FALSE);
        // The dialog procedure answers colour requests only once initialised.
        DialogView dv;
        if (GetDialogView(dlg, dv))
            for (HWND ctl : dv.controls) sync(ctl, kControlRedraw);
    }

    void dialogDestroying(HWND dlg) override {
        auto it = pages_.find(dlg);
        if (it == pages_.end()) return;
        // Copied before the entry is erased. The pointer is a guarded one and reads null if the
        // page has already gone with its window.
        QPointer<Page> page = it->second;
        pages_.erase(it);
        for (auto c = controls_.begin(); c != controls_.end();) {
            // Entries whose widget no longer exists are cleared out along with those of this page.
            // erase() returns the next entry, so only the other branch steps on.
            if (!c->second || c->second->parentWidget() == page)
                c = controls_.erase(c);
            else
                ++c;
        }
        if (QWidget* top = WidgetFor(dlg)) top->removeEventFilter(this);
        if (page) {
            page->hide();
            // Not deleted at once: a dialog may be destroyed from inside a click or key of one of
            // these widgets, whose code is then still running.
            page->deleteLater();
        }
    }

    void controlChanged(HWND ctl, unsigned changes) override {
        sync(ctl, changes);
        // A control drawn by the dialog may show what changed elsewhere.
        if (HWND dlg = DialogOfControl(ctl)) repaintOwnerDrawn(dlg, ctl);
    }

    void focusChanged(HWND, HWND ctl) override {
        QWidget* w = ControlWidgetOf(ctl);
        if (!w || w->hasFocus()) return;
        // Raised around setFocus() so that eventFilter() does not report the FocusIn it causes to
        // the core as the user's move.
        settingFocus_ = true;
        // An edit keeps the selection the core gave it, where Qt's Tab
        // focus would select all.
        w->setFocus(qobject_cast<QLineEdit*>(w) ? Qt::OtherFocusReason : Qt::TabFocusReason);
        settingFocus_ = false;
    }

    QWidget* ControlWidgetOf(HWND ctl) const {
        auto it = controls_.find(ctl);
        return it == controls_.end() ? nullptr : it->second.data();
    }
    QWidget* PageOf(HWND dlg) const {
        auto it = pages_.find(dlg);
        return it == pages_.end() ? nullptr : it->second.data();
    }

protected:
    // Watches top windows, pages and controls. It returns true only when the core used a dialog
    // key, which keeps that key from the widget; anything else goes on to Qt.
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (e->type() == QEvent::Resize) {
            // The page follows a resizable dialog's client area.
            for (auto& [dlg, page] : pages_)
                if (page && page->parentWidget() == obj) page->resize(static_cast<QWidget*>(obj)->size());
            return false;
        }
        // Top windows and pages are not in this table, so past this point the object is a control.
        auto hwndIt = hwndOf_.find(obj);
        if (hwndIt == hwndOf_.end()) return false;
        HWND hwnd = hwndIt->second;
        if (e->type() == QEvent::FocusIn) {
            auto* fe = static_cast<QFocusEvent*>(e);
            // PopupFocusReason comes when a menu or list opens or closes; the user has not gone to
            // another control, so the core is not told.
            if (!settingFocus_ && fe->reason() != Qt::PopupFocusReason && IsWindow(hwnd)) UserFocused(hwnd);
            return false;
        }
        if (e->type() != QEvent::KeyPress) return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        // Combinations with Ctrl or Alt stay with Qt, such as Ctrl+Left, which moves by a word in
        // an edit.
        if (ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        // Qt usually delivers Shift+Tab as Key_Backtab, so that key counts as Tab with Shift held.
        const bool shift = (ke->modifiers() & Qt::ShiftModifier) || ke->key() == Qt::Key_Backtab;
        UINT vk = 0;
        switch (ke->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab: vk = VK_TAB; break;
            case Qt::Key_Return:
            case Qt::Key_Enter: vk = VK_RETURN; break;
            case Qt::Key_Escape: vk = VK_ESCAPE; break;
            case Qt::Key_Left: vk = VK_LEFT; break;
            case Qt::Key_Right: vk = VK_RIGHT; break;
            case Qt::Key_Up: vk = VK_UP; break;
            case Qt::Key_Down: vk = VK_DOWN; break;
            default: return false;
        }
        if (auto* combo = qobject_cast<QComboBox*>(obj); combo && combo->view() && combo->view()->isVisible())
            return false;  // the open list takes its keys
        ControlView v;
        if ((vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN) &&
            (!GetControlView(hwnd, v) || !IsButtonKind(v.kind)))
            return false;  // edits, lists and scroll bars use the arrows themselves
        return UserDialogKey(hwnd, vk, shift);
    }

private:
    // Makes the widget that fits the control's kind, places and connects it, enters it in both
    // tables and then syncs it. sync() casts by kind without a check, so a kind given another
    // class here needs the same change there.
    void makeWidget(Page* page, HWND ctl) {
        ControlView v;
        if (!GetControlView(ctl, v)) return;
        QWidget* w = nullptr;
        const QString text = Utf8(v.text);
        switch (v.kind) {
            case ControlKind::PushButton:
            case ControlKind::DefPushButton: {
                auto* b = new QPushButton(text, page);
                // Keeps Qt from making the focused button the default one; the control's kind
                // alone decides.
                b->setAutoDefault(false);
                b->setDefault(v.kind == ControlKind::DefPushButton);
                w = b;
                break;
            }
            case ControlKind::CheckBox:
            case ControlKind::AutoCheckBox: w = new WholeRectButton<QCheckBox>(text, page); break;
            case ControlKind::RadioButton:
            case ControlKind::AutoRadioButton: w = new RadioButton(text, page); break;
            case ControlKind::OwnerDrawButton: w = new OwnerDrawButton(page, ctl); break;
            case ControlKind::GroupBox: {
                auto* g = new QGroupBox(text, page);
                // A group box can lie over the controls it frames, and the mouse has to reach them
                // through it.
                g->setAttribute(Qt::WA_TransparentForMouseEvents);
                w = g;
                break;
            }
            case ControlKind::Text: {
                auto* l = new QLabel(text, page);
                l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                // Left to itself a label guesses the format, and a caption that looks like markup
                // would be shown as rich text.
                l->setTextFormat(Qt::PlainText);
                w = l;
                break;
            }
            case ControlKind::Icon: {
                auto* l = new QLabel(page);
                // ToQImage() reads width * height pixels without a bound, so the count is checked
                // first. If it does not match, the label stays empty.
                if (const Image* icon = FindIcon(v.text.c_str());
                    icon && icon->width > 0 && icon->height > 0 &&
                    icon->pixels.size() == size_t(icon->width) * size_t(icon->height))
                    l->setPixmap(QPixmap::fromImage(ToQImage(icon->pixels.data(), icon->width, icon->height)));
                w = l;
                break;
            }
            case ControlKind::BlackFrame: {
                auto* f = new QFrame(page);
                f->setFrameStyle(QFrame::Box | QFrame::Plain);
                f->setLineWidth(1);
                QPalette pal = f->palette();
                pal.setColor(QPalette::WindowText, Qt::black);
                f->setPalette(pal);
                f->setAttribute(Qt::WA_TransparentForMouseEvents);
                w = f;
                break;
            }
            case ControlKind::Edit: {
                auto* e = new Edit(page, ctl, (v.style & ES_AUTOHSCROLL) != 0);
                e->setFrame((v.style & WS_BORDER) != 0);
                w = e;
                break;
            }
            case ControlKind::ComboBox: {
                auto* c = new ComboBox(page, ctl);
                c->setEditable(false);
                w = c;
                break;
            }
            case ControlKind::ScrollBar: w = new ScrollBar(page, ctl); break;
            case ControlKind::Unknown: w = new QWidget(page); break;
        }
        const QRect r(v.rect.left, v.rect.top, v.rect.right - v.rect.left, v.rect.bottom - v.rect.top);
        w->setGeometry(r);
        if (v.kind == ControlKind::ComboBox) {
            // The template's height includes the dropped-down list.
            w->resize(r.width(), std::min(r.height(), w->sizeHint().height()));
        }
        // A scroll bar takes focus only with WS_TABSTOP; texts, icons and frames do not take it.
        const bool focusable = IsButtonKind(v.kind) || v.kind == ControlKind::Edit || v.kind == ControlKind::ComboBox ||
                               (v.kind == ControlKind::ScrollBar && (v.style & WS_TABSTOP));
        w->setFocusPolicy(focusable ? Qt::StrongFocus : Qt::NoFocus);
        w->setVisible(v.visible || (v.style & WS_VISIBLE));
        w->setProperty("layerHwnd", QVariant::fromValue(reinterpret_cast<quintptr>(ctl)));
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // Qt has already toggled a checkable button when this runs, so sync() sets it back to
            // the state the core holds after the click. If the click destroyed the dialog, sync()
            // finds no widget and returns.
            connect(b, &QAbstractButton::clicked, this, [this, ctl]() {
                if (!IsWindow(ctl)) return;
                UserClicked(ctl);
                sync(ctl, kControlCheck);
            });
        }
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            // activated() comes from a choice by the user, even of the item already chosen, and
            // not from setCurrentIndex(), so the core's own selections are not sent back.
            connect(c, &QComboBox::activated, this, [ctl](int index) {
                if (IsWindow(ctl)) UserSelected(ctl, index);
            });
        }
        w->installEventFilter(this);
        controls_[ctl] = w;
        hwndOf_[w] = ctl;
        // By the time destroyed() is emitted the object is no longer a widget, so the pointer
        // serves only as a key. controls_ needs no such care, since its guarded pointers turn
        // null.
        connect(w, &QObject::destroyed, this, [this](QObject* o) { hwndOf_.erase(o); });
        // All bits set: the first sync brings over everything the constructors were not given,
        // such as items, selection and check state.
        sync(ctl, ~0u);
    }

    // The values come from the core as it stands now; changes only says which parts to compare. It
    // does nothing for a control that has no widget or no longer gives a view.
    void sync(HWND ctl, unsigned changes) {
        QWidget* w = ControlWidgetOf(ctl);
        ControlView v;
        if (!w || !GetControlView(ctl, v)) return;
        const QString text = Utf8(v.text);
        if (changes & kControlEnabled) w->setEnabled(v.enabled);
        switch (v.kind) {
            case ControlKind::Edit:
                if (changes & kControlText) static_cast<Edit*>(w)->setCoreText(text);
                // New text brings the selection along even when that is not flagged, because
                // setText() leaves the caret at the end.
                if (changes & (kControlText | kControlEditSelection))
                    static_cast<Edit*>(w)->setCoreSelection(v.selStart, v.selEnd);
                break;
            case ControlKind::ComboBox: {
                auto* c = static_cast<ComboBox*>(w);
                QSignalBlocker block(c);
                if (changes & kControlItems) {
                    QStringList items;
                    for (const auto& i : v.items) items << Utf8(i);
                    QStringList now;
                    for (int i = 0; i < c->count(); ++i) now << c->itemText(i);
                    // Refilled only when the items differ, as clear() would also disturb a list
                    // that is open and unchanged.
                    if (items != now) {
                        c->clear();
                        c->addItems(items);
                    }
                }
                // Not tied to a flag, since refilling the list above loses the selection; -1 shows
                // no choice.
                if (c->currentIndex() != v.selection) c->setCurrentIndex(v.selection);
                // The core has closed the list itself, so the base class's hidePopup() is called:
                // the override would report the closing back through UserDropDown().
                if ((changes & kControlDropDown) && !v.droppedDown && c->view() && c->view()->isVisible())
                    c->QComboBox::hidePopup();
                break;
            }
            case ControlKind::ScrollBar: {
                auto* s = static_cast<ScrollBar*>(w);
                s->syncFromCore();
                if (changes & (kControlRedraw | kControlItems)) {
                    uint32_t rgb = 0;
                    bool has = ScrollBarColor(ctl, rgb);
                    // Red is in bits 16 to 23, so 0xFF6600 becomes 255, 102, 0. Without a colour
                    // the value is not painted.
                    s->setColour(has, QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
                }
                break;
            }
            case ControlKind::OwnerDrawButton: w->update(); break;
            case ControlKind::Icon:
            case ControlKind::BlackFrame: break;
            case ControlKind::Text:
                if (changes & kControlText) {
                    static_cast<QLabel*>(w)->setText(text);
                    // This text may be the label of another control, whose accessible name has to
                    // follow it.
                    if (HWND dlg = DialogOfControl(ctl)) nameControls(dlg);
                }
                break;
            case ControlKind::GroupBox:
                if (changes & kControlText) static_cast<QGroupBox*>(w)->setTitle(text);
                break;
            default:
                if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                    QSignalBlocker block(b);
                    if (changes & kControlText) b->setText(text);
                    // A push button stays uncheckable as long as the core reports it unchecked.
                    // Checkable is set first because Qt ignores setChecked() on a button that is
                    // not.
                    if (b->isCheckable() || v.check != BST_UNCHECKED) {
                        b->setCheckable(true);
                        b->setChecked(v.check == BST_CHECKED);
                    }
                }
                break;
        }
    }

    // Controls without a caption of their own take their label's text as
    // their accessible name, as the platform's accessibility names them.
    void nameControls(HWND dlg) {
        DialogView dv;
        if (!GetDialogView(dlg, dv)) return;
        std::vector<LabelledControl> controls;
        for (HWND h : dv.controls) {
            ControlView v;
            LabelledControl c;
            if (GetControlView(h, v)) {
                c.rect = v.rect;
                c.visible = v.visible || (v.style & WS_VISIBLE);
                switch (v.kind) {
                    case ControlKind::Text:
                        c.kind = LabelledControl::Kind::Text;
                        c.text = v.text;
                        break;
                    case ControlKind::Icon:
                    case ControlKind::BlackFrame: c.kind = LabelledControl::Kind::Decoration; break;
                    // A combo box is named by its choice on Linux, where
                    // Qt's accessible takes no name for it.
                    case ControlKind::Edit:
                    case ControlKind::ScrollBar:
                    // It draws its own face: its caption is not shown.
                    case ControlKind::OwnerDrawButton: c.kind = LabelledControl::Kind::NeedsLabel; break;
                    default:
                        if (IsButtonKind(v.kind) && v.text.empty()) c.kind = LabelledControl::Kind::NeedsLabel;
                        break;
                }
            }
            // Added even when the view could not be read, as kind Other, so that one index means
            // the same control in dv.controls, controls and labels.
            controls.push_back(c);
        }
        const std::vector<std::string> labels = LabelsOf(controls);
        for (size_t i = 0; i < dv.controls.size(); ++i) {
            if (controls[i].kind != LabelledControl::Kind::NeedsLabel) continue;
            // An empty label is set as well, which clears a name that no longer applies.
            if (QWidget* w = ControlWidgetOf(dv.controls[i])) w->setAccessibleName(Utf8(labels[i]));
        }
    }

    void repaintOwnerDrawn(HWND dlg, HWND except) {
        DialogView dv;
        if (!GetDialogView(dlg, dv)) return;
        for (HWND h : dv.controls) {
            // The caller has just synced this one, which already asked for its repaint.
            if (h == except) continue;
            // OwnerDrawButton has no Q_OBJECT of its own, so qobject_cast cannot tell it apart. A
            // control without a widget gives null and is passed over.
            if (auto* w = dynamic_cast<OwnerDrawButton*>(ControlWidgetOf(h))) w->update();
        }
    }

    // Guarded pointers, since Qt deletes child widgets with their parent without a call to this
    // class.
    std::unordered_map<HWND, QPointer<Page>> pages_;
    std::unordered_map<HWND, QPointer<QWidget>> controls_;
    std::unordered_map<QObject*, HWND> hwndOf_;
    bool settingFocus_ = false;
};

}  // namespace

void InstallDialogWidgets() {
    // A second call keeps the instance with its pages and only registers it again.
    if (!g_widgets) g_widgets = new Widgets();
    SetDialogUi(g_widgets);
}

void RemoveDialogWidgets() {
    // Unregistered before it is deleted, so that the core keeps no pointer to it; if another
    // DialogUi has taken its place, that one stays.
    if (CurrentDialogUi() == g_widgets) SetDialogUi(nullptr);
    delete g_widgets;
    g_widgets = nullptr;
}

QWidget* ControlWidget(HWND ctl) { return g_widgets ? g_widgets->ControlWidgetOf(ctl) : nullptr; }
QWidget* DialogPage(HWND dlg) { return g_widgets ? g_widgets->PageOf(dlg) : nullptr; }

}  // namespace layer::qt
