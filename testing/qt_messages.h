// SPDX-License-Identifier: MIT
// The messages of the program's own logging categories (quolbrix.*) for a
// scope: the given rules are set, a handler keeps those messages and hands
// every other one to the handler before it, and both are put back at the
// end. Header only: for the tests that link Qt.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace layer::testing {

class CaughtMessages {
public:
    struct Message {
        std::string category;
        QtMsgType type;
        std::string text;
    };

    // The rules as QT_LOGGING_RULES takes them; "" leaves every category
    // at its default.
    explicit CaughtMessages(const char* rules = "quolbrix.*=true") {
        Current() = this;
        QLoggingCategory::setFilterRules(QString::fromUtf8(rules));
        previous_ = qInstallMessageHandler(&Handle);
    }
    ~CaughtMessages() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
        Current() = nullptr;
    }
    CaughtMessages(const CaughtMessages&) = delete;
    CaughtMessages& operator=(const CaughtMessages&) = delete;

    // Those of the category (every one for null) whose text holds part.
    std::vector<Message> of(const char* category, const std::string& part = "") const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Message> out;
        for (const Message& m : messages_)
            if ((!category || m.category == category) && m.text.find(part) != std::string::npos) out.push_back(m);
        return out;
    }
    // Every message, one a line, for a failure's report.
    std::string text() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string out;
        for (const Message& m : messages_) out += m.category + ": " + m.text + "\n";
        return out;
    }

    // Whether the environment sets rules of its own, which would change
    // what the defaults are.
    static bool RulesFromEnvironment() {
        return qEnvironmentVariableIsSet("QT_LOGGING_RULES") || qEnvironmentVariableIsSet("QT_LOGGING_CONF");
    }

private:
    static CaughtMessages*& Current() {
        static CaughtMessages* current = nullptr;
        return current;
    }
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        CaughtMessages* self = Current();
        if (self && context.category && std::strncmp(context.category, "quolbrix.", 9) == 0) {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->messages_.push_back({context.category, type, text.toStdString()});
            return;
        }
        if (self && self->previous_) self->previous_(type, context, text);
    }

    QtMessageHandler previous_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

}  // namespace layer::testing
