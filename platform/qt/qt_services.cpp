// SPDX-License-Identifier: MIT
#include "platform/qt/qt_services.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

#include <cstring>

#include "platform/core/backend.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_layer.h"

namespace layer::qt {

namespace {

// Message-box types and answers the API header leaves out.
constexpr UINT kMbAbortRetryIgnore = 0x2;
constexpr UINT kMbYesNoCancel = 0x3;
constexpr UINT kMbRetryCancel = 0x5;
constexpr UINT kMbIconMask = 0xF0;
constexpr UINT kMbDefButtonMask = 0xF00;
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;

// A filter list is a handful of short pairs; a list without its closing
// double zero must not run on through memory.
constexpr size_t kMaxFilterBytes = 64 * 1024;

QString Utf8(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

int IdFor(QMessageBox::StandardButton b) {
    switch (b) {
        case QMessageBox::Ok: return IDOK;
        case QMessageBox::Cancel: return IDCANCEL;
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        case QMessageBox::Abort: return kIdAbort;
        case QMessageBox::Retry: return kIdRetry;
        case QMessageBox::Ignore: return kIdIgnore;
        default: return 0;
    }
}

// Shows the widget application-modal and runs the layer's modal loop until
// it is finished or gone; the widget is deleted afterwards either way.
template <class W>
void RunModal(QPointer<W>& w) {
    bool done = false;
    // The loop sleeps in the backend's wait(): wake it, or it would sleep on
    // until the next timer.
    auto finish = [&done] {
        done = true;
        if (Backend* b = CurrentBackend()) b->wake();
    };
    auto finished = QObject::connect(w.data(), &W::finished, w.data(), finish);
    auto destroyed = QObject::connect(w.data(), &QObject::destroyed, finish);
    w->setWindowModality(Qt::ApplicationModal);
    w->show();
    w->raise();
    w->activateWindow();
    RunModalLoop([&done] { return done; });
    // done lives on this stack frame only.
    QObject::disconnect(finished);
    QObject::disconnect(destroyed);
}

}  // namespace

int QtMessageBoxService::show(HWND owner, const char* text, const char* caption, UINT type) {
    // Parentless and linked to the owner's window only: a Qt child would be
    // disabled together with its owner.
    QPointer<QMessageBox> box = new QMessageBox();
    SetTransientOwner(box, owner);
    box->setWindowTitle(caption ? Utf8(caption) : QStringLiteral("Error"));
    box->setTextFormat(Qt::PlainText);  // a path with '<' in it is not markup
    box->setText(Utf8(text));
    switch (type & kMbIconMask) {
        case MB_ICONHAND: box->setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box->setIcon(QMessageBox::Question); break;
        case MB_ICONEXCLAMATION: box->setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box->setIcon(QMessageBox::Information); break;
        default: break;
    }
    QList<QMessageBox::StandardButton> buttons;
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: buttons = {QMessageBox::Ok, QMessageBox::Cancel}; break;
        case kMbAbortRetryIgnore: buttons = {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}; break;
        case kMbYesNoCancel: buttons = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}; break;
        case MB_YESNO: buttons = {QMessageBox::Yes, QMessageBox::No}; break;
        case kMbRetryCancel: buttons = {QMessageBox::Retry, QMessageBox::Cancel}; break;
        default: buttons = {QMessageBox::Ok}; break;
    }
    QMessageBox::StandardButtons set;
    for (auto b : buttons) set |= b;
    box->setStandardButtons(set);
    // MB_DEFBUTTON2 / 3 pick the second or third button as the default.
    size_t def = (type & kMbDefButtonMask) >> 8;
    box->setDefaultButton(buttons[def < size_t(buttons.size()) ? qsizetype(def) : 0]);

    // What closing the box without a button means: the escape button's
    // answer, or the first button's when it has none.
    int answer = IdFor(buttons.front());
    RunModal(box);
    if (box) {
        QAbstractButton* clicked = box->clickedButton();
        if (!clicked) clicked = box->escapeButton();
        if (clicked) answer = IdFor(box->standardButton(clicked));
        if (!answer) answer = IdFor(buttons.front());
        delete box.data();
    } else if (buttons.contains(QMessageBox::Cancel)) {
        answer = IDCANCEL;  // the owner went away under the box
    }
    return answer;
}

QStringList NameFiltersFromList(const char* filter) {
    QStringList out;
    if (!filter) return out;
    const char* p = filter;
    const char* end = filter + kMaxFilterBytes;
    std::vector<QString> parts;
    while (p < end && *p) {
        size_t n = strnlen(p, size_t(end - p));
        parts.push_back(QString::fromUtf8(p, qsizetype(n)));
        p += n + 1;
    }
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pat : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            QString t = pat.trimmed();
            if (!t.isEmpty()) patterns << t;
        }
        if (patterns.isEmpty()) continue;
        QString desc = parts[i].trimmed();
        if (desc.isEmpty()) desc = patterns.join(u' ');
        out << desc + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return out;
}

bool AcceptChosenFile(const QString& file, const OPENFILENAMEA& ofn, std::string& path) {
    if (file.isEmpty()) return false;
    QFileInfo info(file);
    if ((ofn.Flags & OFN_FILEMUSTEXIST) && !info.isFile()) return false;
    if ((ofn.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !info.absoluteDir().exists()) return false;
    QByteArray utf8 = QDir::toNativeSeparators(info.absoluteFilePath()).toUtf8();
    if (ofn.nMaxFile == 0 || size_t(utf8.size()) > size_t(ofn.nMaxFile) - 1) return false;
    path.assign(utf8.constData(), size_t(utf8.size()));
    return true;
}

bool QtFileChooserService::chooseOpenFile(HWND owner, const OPENFILENAMEA& ofn, std::string& path) {
    QPointer<QFileDialog> dlg = new QFileDialog();
    SetTransientOwner(dlg, owner);
    if (ofn.lpstrTitle) dlg->setWindowTitle(Utf8(ofn.lpstrTitle));
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    dlg->setFileMode((ofn.Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QStringList filters = NameFiltersFromList(ofn.lpstrFilter);
    if (!filters.isEmpty()) {
        dlg->setNameFilters(filters);
        qsizetype index = qsizetype(ofn.nFilterIndex);  // counted from 1
        dlg->selectNameFilter(filters.value(index >= 1 && index <= filters.size() ? index - 1 : 0));
    }
    if (ofn.lpstrInitialDir && *ofn.lpstrInitialDir) dlg->setDirectory(Utf8(ofn.lpstrInitialDir));
    // The buffer's current contents name the file to start from.
    if (ofn.lpstrFile && ofn.nMaxFile > 0) {
        size_t n = strnlen(ofn.lpstrFile, ofn.nMaxFile);
        if (n > 0 && n < ofn.nMaxFile) {
            QFileInfo start(QString::fromUtf8(ofn.lpstrFile, qsizetype(n)));
            if (start.dir().exists() && start.path() != QStringLiteral(".")) dlg->setDirectory(start.absolutePath());
            dlg->selectFile(start.fileName());
        }
    }
    RunModal(dlg);
    if (!dlg) return false;
    bool accepted = dlg->result() == QDialog::Accepted;
    QString file = accepted ? dlg->selectedFiles().value(0) : QString();
    delete dlg.data();
    return accepted && AcceptChosenFile(file, ofn, path);
}

}  // namespace layer::qt
