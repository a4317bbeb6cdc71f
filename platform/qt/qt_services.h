// SPDX-License-Identifier: MIT
// The layer's services that live in Qt: modal message boxes and the file
// chooser. Both wait in the layer's own modal loop, so the application's
// timers keep ticking while they are open.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "platform/services.h"

namespace layer::qt {

class QtMessageBoxService : public MessageBoxService {
public:
    int show(HWND owner, const char* text, const char* caption, UINT type) override;
};

class QtFileChooserService : public FileChooserService {
public:
    bool chooseOpenFile(HWND owner, const OPENFILENAMEA& ofn, std::string& path) override;
};

// The description / pattern pairs of a double-zero-terminated filter list,
// as Qt name filters: "サウンドファイル (*.wav)". Patterns separated by ';'
// become blank-separated. A description without a pattern is dropped.
QStringList NameFiltersFromList(const char* filter);

// Checks a chosen file against the record: OFN_FILEMUSTEXIST,
// OFN_PATHMUSTEXIST and the buffer of nMaxFile bytes (the path and its
// terminating zero must fit). On success path holds the UTF-8 path.
bool AcceptChosenFile(const QString& file, const OPENFILENAMEA& ofn, std::string& path);

}  // namespace layer::qt
