// SPDX-License-Identifier: MIT
// A small X session manager for the tests: it takes clients over XSMP and,
// on a command read from a FIFO, asks them to save ("checkpoint": the session
// goes on, as a session manager's Checkpoint does) or to save for a shutdown
// and then to die ("shutdown"). What happens is told on standard output, a
// line each, for the test to wait for.
//   xsmp_manager <file to write the network ids to> <command FIFO>
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Client {
    SmsConn conn = nullptr;
    IceConn ice = nullptr;
    bool shutdown = false;  // the save under way is for a shutdown
};

std::vector<Client*> g_clients;

void Say(const char* what) {
    std::printf("%s\n", what);
    std::fflush(stdout);
}

Status RegisterClient(SmsConn conn, SmPointer, char* previousId) {
    char* id = SmsGenerateClientID(conn);
    SmsRegisterClientReply(conn, id);
    std::free(id);
    std::free(previousId);
    Say("registered");
    return 1;
}

void InteractRequest(SmsConn conn, SmPointer, int) {
    Say("interact-request");
    SmsInteract(conn);
}

void InteractDone(SmsConn, SmPointer, Bool cancel) { Say(cancel ? "interact-done cancel" : "interact-done"); }

void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

void Phase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }

void SaveYourselfDone(SmsConn conn, SmPointer data, Bool success) {
    auto* c = static_cast<Client*>(data);
    Say(success ? "save-done" : "save-done failed");
    if (c->shutdown) {
        SmsDie(conn);
        Say("die");
    } else {
        SmsSaveComplete(conn);
        Say("save-complete");
    }
}

// Drops a client; its ICE connection goes when it breaks.
void Forget(Client* c) {
    SmsCleanUp(c->conn);
    g_clients.erase(std::find(g_clients.begin(), g_clients.end(), c));
    delete c;
}

void CloseConnection(SmsConn, SmPointer data, int count, char** reasons) {
    SmFreeReasons(count, reasons);
    Forget(static_cast<Client*>(data));
}

void SetProperties(SmsConn, SmPointer, int count, SmProp** props) {
    for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
    std::free(props);
}

void DeleteProperties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}

void GetProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

Status NewClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* cb, char**) {
    auto* c = new Client();
    c->conn = conn;
    c->ice = SmsGetIceConnection(conn);
    g_clients.push_back(c);
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    cb->register_client = {RegisterClient, c};
    cb->interact_request = {InteractRequest, c};
    cb->interact_done = {InteractDone, c};
    cb->save_yourself_request = {SaveYourselfRequest, c};
    cb->save_yourself_phase2_request = {Phase2Request, c};
    cb->save_yourself_done = {SaveYourselfDone, c};
    cb->close_connection = {CloseConnection, c};
    cb->set_properties = {SetProperties, c};
    cb->delete_properties = {DeleteProperties, c};
    cb->get_properties = {GetProperties, c};
    return 1;
}

// Anyone on this machine who can reach the socket: the tests' own clients.
Bool AnyHost(char*) { return True; }

// Save type Both and interaction Any, as a Checkpoint with the usual choices.
void Save(bool shutdown) {
    for (Client* c : g_clients) {
        c->shutdown = shutdown;
        SmsSaveYourself(c->conn, SmSaveBoth, shutdown ? True : False, SmInteractStyleAny, False);
    }
    Say(shutdown ? "shutdown sent" : "checkpoint sent");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <ids file> <command fifo>\n", argv[0]);
        return 2;
    }
    char error[256] = "";
    if (!SmsInitialize("quolbrix-tests", "1.0", NewClient, nullptr, AnyHost, sizeof error, error)) {
        std::fprintf(stderr, "xsmp_manager: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "xsmp_manager: %s\n", error);
        return 1;
    }
    // Only the local sockets are named: no client of the tests comes over TCP.
    std::string ids;
    for (int i = 0; i < count; ++i) {
        IceSetHostBasedAuthProc(listeners[i], AnyHost);
        char* id = IceGetListenConnectionString(listeners[i]);
        if (std::strncmp(id, "local/", 6) == 0 || std::strncmp(id, "unix/", 5) == 0)
            ids += (ids.empty() ? "" : ",") + std::string(id);
        std::free(id);
    }
    const std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f || std::fprintf(f, "%s\n", ids.c_str()) < 0 || std::fclose(f) != 0 ||
        std::rename(tmp.c_str(), argv[1]) != 0) {
        std::perror("xsmp_manager: ids file");
        return 1;
    }
    // Open for reading and writing: the FIFO never sees its last writer go.
    const int fifo = ::open(argv[2], O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0) {
        std::perror("xsmp_manager: command fifo");
        return 1;
    }
    std::string pending;
    std::vector<IceConn> conns;  // every accepted connection, a client or not yet
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({fifo, POLLIN, 0});
        for (int i = 0; i < count; ++i) fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        for (IceConn ice : conns) fds.push_back({IceConnectionNumber(ice), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents & POLLIN) {
            char buf[256];
            ssize_t n = ::read(fifo, buf, sizeof buf);
            if (n > 0) pending.append(buf, static_cast<size_t>(n));
            size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                const std::string cmd = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (cmd == "checkpoint")
                    Save(false);
                else if (cmd == "shutdown")
                    Save(true);
                else if (cmd == "quit")
                    return 0;
            }
        }
        const std::vector<IceConn> polled = conns;
        for (int i = 0; i < count; ++i) {
            if (!(fds[1 + i].revents & POLLIN)) continue;
            IceAcceptStatus status;
            IceConn ice = IceAcceptConnection(listeners[i], &status);
            if (!ice) continue;
            IceConnectStatus cs;
            while ((cs = IceConnectionStatus(ice)) == IceConnectPending)
                if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError) break;
            if (cs == IceConnectAccepted)
                conns.push_back(ice);
            else
                IceCloseConnection(ice);
        }
        for (size_t k = 0; k < polled.size(); ++k) {
            if (!(fds[1 + count + k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            IceConn ice = polled[k];
            // A client's close (CloseConnection) or a broken connection.
            const bool broken = IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError;
            bool client = false;
            for (Client* c : g_clients) client = client || c->ice == ice;
            if (broken || (!client && IceConnectionStatus(ice) != IceConnectAccepted)) {
                for (Client* c : std::vector<Client*>(g_clients))
                    if (c->ice == ice) Forget(c);
                IceSetShutdownNegotiation(ice, False);
                IceCloseConnection(ice);
                conns.erase(std::find(conns.begin(), conns.end(), ice));
                if (broken) Say("closed");
            }
        }
    }
}
