// SPDX-License-Identifier: MIT
// Apart from the rest of the session service: the X headers' macros
// (Status, Bool) clash with Qt's, so they come after Qt's.
#include "platform/desktop/session_service.h"

#include <X11/ICE/ICElib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace layer {

bool GuardSessionManager(int waitMs) {
    const char* env = std::getenv("SESSION_MANAGER");
    if (!env || !*env) return true;
    struct Greeting {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto greeting = std::make_shared<Greeting>();
    // libICE ends the process on a broken connection unless told otherwise;
    // the greeting only wants to know whether the manager answers.
    const IceIOErrorHandler previous = IceSetIOErrorHandler([](IceConn) {});
    std::thread([greeting, address = std::string(env)] {
        char error[256] = "";
        IceConn conn = IceOpenConnection(const_cast<char*>(address.c_str()), nullptr, False, 0, sizeof error, error);
        if (conn) IceCloseConnection(conn);
        std::lock_guard<std::mutex> lock(greeting->mutex);
        greeting->done = true;
        greeting->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(greeting->mutex);
    const bool answered =
        greeting->cv.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return greeting->done; });
    if (answered) {
        IceSetIOErrorHandler(previous);
        return true;
    }
    // The greeting's thread stays with the handler that keeps the process.
    std::fprintf(stderr,
                 "quolbrix: the session manager at %s did not answer in %d ms: the program runs without it (a "
                 "logout is heard only as SIGTERM)\n",
                 env, waitMs);
    std::fflush(stderr);
    // Only the greeting's thread runs yet, stopped in a read.
    unsetenv("SESSION_MANAGER");
    return false;
}

}  // namespace layer
