// SPDX-License-Identifier: MIT
#include "platform/qt/accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <unordered_map>

#include "platform/accessible_reading.h"
#include "platform/core/dialog_ui.h"
#include "platform/qt/qt_backend.h"

namespace layer::qt {

namespace {

// Gives Qt's accessibility a role, a name and a state for the layer's windows and radio buttons,
// and finds label texts for dialog controls. Once InstallAccessibility() has registered Factory,
// Qt asks it for an interface by class name. A window's interface takes its texts from a Reading,
// which is made on first need and found again through a shared map. WindowDrawn() drives the same
// Reading: drawn() looks for a change and arms a timer, and publish() then fetches the texts and
// sends the events. LabelsOf() stands apart from this and works on plain rectangles and strings.
bool g_forced = false;

// Gates WindowDrawn(); publish() asks QAccessible itself, so a forced reading refreshes the kept
// texts but sends no events while accessibility is inactive.
bool Listening() { return g_forced || QAccessible::isActive(); }

// One pass: "&Save && quit" becomes "Save & quit". The ++i consumes the second of a pair, so it
// cannot start another mnemonic, and "&&&A" gives "&A".
QString StripAmpersands(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') out += text[++i];
            continue;
        }
        out += text[i];
    }
    return out;
}

// The program's reading of one top-level window, sent on as its accessible
// name and description: a new state at once, a new value (the count's
// seconds) at most once a second (a screen reader must not hear the
// hundredths tick by), and nothing while neither changes.
class Reading : public QObject {
public:
    Reading(QWidget* widget, HWND hwnd) : QObject(widget), widget_(widget), hwnd_(hwnd) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { publish(true); });
        Map()[widget] = this;
    }
    // The widget is the parent and deletes this while it is being destroyed itself, so widget_
    // serves only as a key here. A stale entry would hand a dead Reading to a later widget at the
    // same address.
    ~Reading() override { Map().erase(widget_); }

    static Reading* Of(QWidget* widget) {
        auto it = Map().find(widget);
        return it == Map().end() ? nullptr : it->second;
    }

    // Probes without the texts, as it runs after each drawing. State is tested before value:
    // starting a running timer restarts it, so a value still waiting goes out at once together
    // with the new state.
    void drawn() {
        LayerReading r{};
        if (!read(false, r)) return;
        if (!published_ || r.state != state_) {
            state_ = r.state;
            timer_.start(0);  // after the drawing call, when the count it drew is kept
            return;
        }
        // While the timer runs a newer value needs no work here, because publish() reads afresh
        // and sends whatever is current by then.
        if (r.value == value_ || timer_.isActive()) return;
        // A new second: out now, or once a second has passed since the last.
        const qint64 since = last_.isValid() ? last_.elapsed() : kReadingIntervalMs;
        // With 300 ms gone since the last publish the timer waits 700 ms; after 1400 ms the
        // difference is -400, and the clamp to 0 sends the value on the next pass of the event
        // loop.
        timer_.start(static_cast<int>(std::max<qint64>(0, kReadingIntervalMs - since)));
    }

    // What the window's accessible says now: the last name sent, or, before
    // the first, the window's reading now.
    bool text(QAccessible::Text t, QString& out) {
        // The asker gets the text as its answer, so no event is sent. If the read fails,
        // published_ stays false and the caller falls back to Qt's own text.
        if (!published_) publish(false);
        if (!published_) return false;
        out = t == QAccessible::Name ? name_ : description_;
        return true;
    }

private:
    static std::unordered_map<QWidget*, Reading*>& Map() {
        static std::unordered_map<QWidget*, Reading*> map;
        return map;
    }
    bool read(bool withText, LayerReading& r) {
        return LayerReadWindow && IsWindow(hwnd_) && LayerReadWindow(hwnd_, withText ? 1 : 0, &r) != 0;
    }
    // State, value and texts come from one reading, so they belong together. The kept copies are
    // replaced before the events go out, because a listener may ask for the name while it handles
    // the event.
    void publish(bool announce) {
        LayerReading r{};
        if (!read(true, r)) return;
        r.name[sizeof r.name - 1] = 0;
        r.description[sizeof r.description - 1] = 0;
        state_ = r.state;
        value_ = r.value;
        last_.start();
        const QString name = QString::fromUtf8(r.name);
        QString description = QString::fromUtf8(r.description);
        // The tip says how to reach the settings: a screen reader needs it most.
        const QString tip = widget_->toolTip();
        if (!tip.isEmpty()) description = description.isEmpty() ? tip : description + QStringLiteral("。") + tip;
        // Compared before the old texts are overwritten below; the first publish counts as a
        // change of both.
        const bool nameChanged = !published_ || name != name_;
        const bool descriptionChanged = !published_ || description != description_;
        name_ = name;
        description_ = description;
        published_ = true;
        if (!announce || !QAccessible::isActive()) return;
        if (nameChanged) {
            QAccessibleEvent e(widget_, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&e);
        }
        if (descriptionChanged) {
            QAccessibleEvent e(widget_, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&e);
        }
    }

    QWidget* widget_;
    HWND hwnd_;
    QTimer timer_;
    QElapsedTimer last_;
    bool published_ = false;
    // state_ may run ahead of the texts between drawn() and the timer; value_ moves only in
    // publish().
    uint64_t state_ = 0, value_ = 0;
    QString name_, description_;
};

// A Reading is made only when the probe succeeds, and the widget then owns it. A failed probe is
// not remembered, so the window is asked again next time.
Reading* ReadingFor(QWidget* widget, HWND hwnd) {
    if (!LayerReadWindow || !widget || !hwnd) return nullptr;
    if (Reading* r = Reading::Of(widget)) return r;
    LayerReading probe{};
    if (!LayerReadWindow(hwnd, 0, &probe)) return nullptr;
    return new Reading(widget, hwnd);
}

// A top-level window of the core: a dialog says so; the program's own
// windows are named by what they show.
class WindowAccessible : public QAccessibleWidget {
public:
    explicit WindowAccessible(LayerWindow* w) : QAccessibleWidget(w, QAccessible::Window) {}
    QAccessible::Role role() const override {
        HWND h = layerWindow()->hwnd();
        return h && IsDialogWindow(h) ? QAccessible::Dialog : QAccessible::Window;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name || t == QAccessible::Description) {
            QString out;
            if (Reading* r = ReadingFor(widget(), layerWindow()->hwnd()); r && r->text(t, out)) return out;
        }
        return QAccessibleWidget::text(t);
    }

private:
    LayerWindow* layerWindow() const { return static_cast<LayerWindow*>(widget()); }
};

class RadioAccessible : public QAccessibleWidget {
public:
    explicit RadioAccessible(QAbstractButton* b) : QAccessibleWidget(b, QAccessible::RadioButton) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString own = widget()->accessibleName();
            return own.isEmpty() ? StripAmpersands(button()->text()) : own;
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            // click() emits clicked() as a mouse click does, so whoever is connected to the button
            // hears of it in the same way.
            if (widget()->isEnabled()) button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// Qt calls this with the object's class name and then those of its base classes; null lets it go
// on looking. The strings must match the qualified class names, so renaming a class or the
// namespace needs a change here too.
QAccessibleInterface* Factory(const QString& classname, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    if (classname == QLatin1String("layer::qt::LayerWindow"))
        return new WindowAccessible(static_cast<LayerWindow*>(object));
    if (classname == QLatin1String("layer::qt::RadioButton"))
        return new RadioAccessible(static_cast<QAbstractButton*>(object));
    return nullptr;
}

}  // namespace

void InstallAccessibility() { QAccessible::installFactory(Factory); }

RadioButton::RadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
    setAutoExclusive(false);  // the core keeps the groups
}

bool RadioButton::hitButton(const QPoint& pos) const { return rect().contains(pos); }

std::string WithoutMnemonics(const std::string& text) {
    return StripAmpersands(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))).toStdString();
}

std::vector<std::string> LabelsOf(const std::vector<LabelledControl>& controls) {
    using Kind = LabelledControl::Kind;
    auto isLabel = [](const LabelledControl& c) { return c.kind == Kind::Text && c.visible && !c.text.empty(); };
    auto rows = [](const RECT& a, const RECT& b) { return a.top < b.bottom && b.top < a.bottom; };
    auto columns = [](const RECT& a, const RECT& b) { return a.left < b.right && b.left < a.right; };
    // A pixel or two of overlap is a template's rounding, not a layout.
    constexpr int kSlack = 2;
    auto leftOnRow = [&](const RECT& l, const RECT& c) { return rows(l, c) && l.right <= c.left + kSlack; };
    auto above = [&](const RECT& l, const RECT& c) { return columns(l, c) && l.bottom <= c.top + kSlack; };
    // Right above: no further away than a line of the label's own height.
    auto rightAbove = [&](const RECT& l, const RECT& c) { return above(l, c) && c.top - l.bottom <= l.bottom - l.top; };

    std::vector<std::string> out(controls.size());
    for (size_t i = 0; i < controls.size(); ++i) {
        const LabelledControl& c = controls[i];
        if (c.kind != Kind::NeedsLabel) continue;
        const LabelledControl* label = nullptr;
        // The platform's rule: what comes just before, hidden controls and
        // decorations (frames, icons) passed over.
        for (size_t j = i; j-- > 0;) {
            const LabelledControl& p = controls[j];
            if (!p.visible || p.kind == Kind::Decoration || (p.kind == Kind::Text && p.text.empty())) continue;
            if (isLabel(p) && (leftOnRow(p.rect, c.rect) || rightAbove(p.rect, c.rect))) label = &p;
            // Only the nearest control that counts is looked at: if it is an edit, or a text
            // standing in the wrong place, the tab order gives no label and the positions below
            // decide.
            break;
        }
        if (!label) {
            // The text reaching furthest right is the nearest: for a control at 120, a label
            // ending at 110 beats one ending at 60. On a tie the first in order stays.
            for (const LabelledControl& p : controls)
                if (isLabel(p) && leftOnRow(p.rect, c.rect) && (!label || p.rect.right > label->rect.right)) label = &p;
        }
        if (!label) {
            for (const LabelledControl& p : controls)
                if (isLabel(p) && above(p.rect, c.rect) && (!label || p.rect.bottom > label->rect.bottom)) label = &p;
        }
        if (label) out[i] = WithoutMnemonics(label->text);
    }
    return out;
}

void SetReadingForced(bool on) { g_forced = on; }

void WindowDrawn(QWidget* window, HWND hwnd) {
    if (!LayerReadWindow || !Listening()) return;
    if (Reading* r = ReadingFor(window, hwnd)) r->drawn();
}

}  // namespace layer::qt
