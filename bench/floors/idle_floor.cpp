// SPDX-License-Identifier: Apache-2.0
// The floor under the collector's footprint: the least a provider can be.
// Connects to the agent on CP_PORT, sends a registration line and then only
// waits until the agent closes the connection.
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main() {
  const char* port = std::getenv("CP_PORT");
  if (port == nullptr) return 1;
  int handle = socket(AF_INET, SOCK_STREAM, 0);
  if (handle < 0) return 1;
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(static_cast<uint16_t>(std::atoi(port)));
  agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(handle, reinterpret_cast<sockaddr*>(&agent), sizeof agent) != 0) return 1;
  const char registration[] = "<cpciRegister ver=\"4\"><attrGroupList></attrGroupList></cpciRegister>\n";
  if (send(handle, registration, std::strlen(registration), MSG_NOSIGNAL) < 0) return 1;
  char buffer[4096];
  while (recv(handle, buffer, sizeof buffer, 0) > 0) {
  }
  close(handle);
  return 0;
}
