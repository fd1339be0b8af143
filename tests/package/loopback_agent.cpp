// A tiny agent on loopback for the package test: it listens on 127.0.0.1
// (a free port), starts the provider given as its argument with CP_PORT set,
// and plays one short session with it: registration, two data requests, a
// task request and shutdown. Every read and wait is bounded; the exit code
// is 0 when the provider said exactly what it should and ended with 0.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const int kWaitMilliseconds = 20000;

struct Session {
  int socket = -1;
  std::string pending;  // bytes received after the last full line
};

bool fail(const std::string& what) {
  std::fprintf(stderr, "loopback_agent: %s\n", what.c_str());
  return false;
}

int listenOnLoopback(int* port) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return listener;
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, kWaitMilliseconds) == 1;
}

// One line without its line feed; false on time-out or a closed connection.
bool readLine(Session& session, std::string* line) {
  for (;;) {
    size_t end = session.pending.find('\n');
    if (end != std::string::npos) {
      *line = session.pending.substr(0, end);
      session.pending.erase(0, end + 1);
      return true;
    }
    char chunk[4096];
    if (!readable(session.socket)) return fail("no line from the provider in time");
    ssize_t n = recv(session.socket, chunk, sizeof chunk, 0);
    if (n <= 0) return fail("the provider closed the connection");
    session.pending.append(chunk, static_cast<size_t>(n));
  }
}

bool expectLine(Session& session, const std::string& expected) {
  std::string line;
  if (!readLine(session, &line)) return false;
  if (line != expected) return fail("expected\n  " + expected + "\ngot\n  " + line);
  return true;
}

bool sendLine(Session& session, const std::string& line) {
  std::string message = line + "\n";
  return send(session.socket, message.data(), message.size(), MSG_NOSIGNAL) ==
             static_cast<ssize_t>(message.size()) ||
         fail("cannot send " + line);
}

std::string dataResponse(const char* id) {
  return std::string("<dataResponse id=\"") + id +
         "\"><attrGroup name=\"Example_Status\">"
         "<in><al><a v=\"lab\"/><a v=\"disk\"/><a v=\"ok\"/></al></in>"
         "<in><al><a v=\"lab\"/><a v=\"network\"/><a v=\"degraded\"/></al></in>"
         "</attrGroup></dataResponse>";
}

bool playSession(Session& session) {
  std::string registration;
  if (!readLine(session, &registration)) return false;
  if (registration.rfind("<cpciRegister ver=\"", 0) != 0 ||
      registration.find("<attrGroup name=\"Example_Status\" ver=\"1\"/>") == std::string::npos) {
    return fail("unexpected registration: " + registration);
  }
  return sendLine(session, "<dataRequest id=\"r1\"><attrGroup name=\"Example_Status\"/></dataRequest>") &&
         expectLine(session, dataResponse("r1")) &&
         expectLine(session,
                    "<pureEvent><attrGroup name=\"Example_Status\"><in><al><a v=\"lab\"/><a v=\"provider\"/>"
                    "<a v=\"started\"/></al></in></attrGroup></pureEvent>") &&
         sendLine(session, "<taskRequest id=\"t1\"><task command=\"ping\"/></taskRequest>") &&
         expectLine(session, "<taskResponse id=\"t1\" rc=\"0\"/>") &&
         sendLine(session, "<dataRequest id=\"r2\"><attrGroup name=\"Example_Status\"/></dataRequest>") &&
         expectLine(session, dataResponse("r2")) && sendLine(session, "<shutdown/>");
}

// The provider's exit code, or -1 when it did not end in time (it is then
// killed) or did not exit normally.
int waitForExit(pid_t provider) {
  for (int tenths = 0; tenths < kWaitMilliseconds / 100; ++tenths) {
    int status = 0;
    if (waitpid(provider, &status, WNOHANG) == provider) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(100000);
  }
  kill(provider, SIGKILL);
  waitpid(provider, nullptr, 0);
  return -1;
}

pid_t startProvider(const char* path, int port) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("CP_PORT", std::to_string(port).c_str(), 1);
  setenv("EXAMPLE_SITE", "lab", 1);
  execl(path, path, static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fail("usage: loopback_agent <provider>");
    return 2;
  }
  int port = 0;
  int listener = listenOnLoopback(&port);
  if (listener < 0) {
    fail("cannot listen on loopback");
    return 1;
  }
  pid_t provider = startProvider(argv[1], port);
  if (provider < 0) {
    fail("cannot start the provider");
    close(listener);
    return 1;
  }

  Session session;
  bool played = false;
  if (readable(listener)) {
    session.socket = accept(listener, nullptr, nullptr);
    played = session.socket >= 0 && playSession(session);
  } else {
    fail("the provider did not connect in time");
  }
  if (!played) kill(provider, SIGKILL);
  int exitCode = waitForExit(provider);
  if (session.socket >= 0) close(session.socket);
  close(listener);
  if (played && exitCode != 0) fail("the provider ended with " + std::to_string(exitCode));
  return played && exitCode == 0 ? 0 : 1;
}
