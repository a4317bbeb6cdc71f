// SPDX-License-Identifier: MIT
#include "platform/qt/qt_layer.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

#include <memory>

#include "platform/core/backend.h"
#include "platform/qt/accessibility.h"
#include "platform/qt/dialog_widgets.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_services.h"
#include "platform/services.h"

namespace layer::qt {

namespace {

QApplication* g_ownedApp = nullptr;
QtBackend* g_qtBackend = nullptr;
bool g_started = false;

// The instance handle points at this byte; nothing reads through it.
char g_instance;

}  // namespace

void InstallFontSubstitutions() {
    // The Japanese UI faces of the dialog templates, as the IPA fonts that
    // share their metrics.
    QFont::insertSubstitution(QString::fromUtf8("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(QString::fromUtf8("ＭＳ ゴシック"), QStringLiteral("IPAGothic"));
    QFont::insertSubstitution(QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(QStringLiteral("MS Gothic"), QStringLiteral("IPAGothic"));
    // Japanese text in the desktop's default face falls back to IPA glyphs.
    if (QCoreApplication::instance()) {
        QString family = QApplication::font().family();
        if (!family.isEmpty() && !QFont::substitutes(family).contains(QStringLiteral("IPAPGothic")))
            QFont::insertSubstitution(family, QStringLiteral("IPAPGothic"));
    }
}

QFont DialogFont(const char* face, int pointSize) {
    QFont f = QApplication::font();  // the desktop's default
    QString name = face ? QString::fromUtf8(face).trimmed() : QString();
    if (!name.isEmpty() && name.compare(QStringLiteral("System"), Qt::CaseInsensitive) != 0) f.setFamilies({name});
    if (pointSize > 0) f.setPointSize(pointSize);
    return f;
}

void Start(int& argc, char** argv) {
    if (g_started) return;
    if (!QCoreApplication::instance()) {
        // The instance part of WM_CLASS; a name the user set is kept.
        if (!qEnvironmentVariableIsSet("RESOURCE_NAME")) qputenv("RESOURCE_NAME", kDesktopId);
        // Whole scale factors keep every surface pixel the same size.
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
        g_ownedApp = new QApplication(argc, argv);
    }
    // The window's class and the desktop file name are the installed desktop
    // entry's id, so that the desktop matches windows to their launcher
    // (WM_CLASS takes its class from the application name).
    QCoreApplication::setApplicationName(QString::fromLatin1(kDesktopId));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
    // Windows end through the core, never because Qt thinks the last one closed.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    InstallFontSubstitutions();
    g_qtBackend = new QtBackend();
    SetBackend(g_qtBackend);
    SetMessageBoxService(std::make_shared<QtMessageBoxService>());
    SetFileChooserService(std::make_shared<QtFileChooserService>());
    InstallDialogWidgets();
    InstallAccessibility();
    g_started = true;
}

void Stop() {
    if (!g_started) return;
    SetBackend(nullptr);
    SetMessageBoxService(nullptr);
    SetFileChooserService(nullptr);
    RemoveDialogWidgets();
    delete g_qtBackend;
    g_qtBackend = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete g_ownedApp;
    g_ownedApp = nullptr;
    g_started = false;
}

bool Started() { return g_started; }

HINSTANCE InstanceHandle() { return reinterpret_cast<HINSTANCE>(&g_instance); }

std::string JoinCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc && argv[i]; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

QWidget* WidgetFor(HWND hwnd) {
    if (!hwnd || !g_qtBackend) return nullptr;
    return g_qtBackend->widgetFor(hwnd);
}

}  // namespace layer::qt
