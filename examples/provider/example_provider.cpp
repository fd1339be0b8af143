// SPDX-License-Identifier: Apache-2.0
// An example provider: one attribute group, "Example_Status", served through
// the cpci library. It connects to the agent on CP_PORT, answers each data
// request with two rows, sends one event row after the first data request,
// answers task requests with result 0 and stops when the agent shuts it down.
// The configuration property EXAMPLE_SITE (from the environment) fills the
// rows' site column.
//
// Built against the installed library through its cpci.pc, and run under the
// agent simulator:
//   c++ -std=c++17 example_provider.cpp $(pkg-config --cflags --libs cpci) -o example_provider
//   agent_sim -- ./example_provider
#include <cpci/cpci.h>

#include <cstdio>

namespace {

// The group's registration tag: the library hands it back in every data
// request for the group and takes it to address events.
int statusGroupTag = 0;

const int kColumns = 3;

int answerDataRequest(const CPRequest* request, const char* site) {
  const char* rows[2][kColumns] = {{site, "disk", "ok"}, {site, "network", "degraded"}};
  for (const auto& row : rows) {
    int rc = cp_SetAttributeValues(row, kColumns, request->id);
    if (rc != CP_OK) return cp_SendError(1, request->id);
  }
  return cp_SendData(request->id);
}

int sendStartupEvent(const char* site) {
  const char* row[kColumns] = {site, "provider", "started"};
  return cp_SendEventData(row, kColumns, &statusGroupTag);
}

// Serves requests until shutdown or a failed wait.
void serve(const char* site) {
  bool eventSent = false;
  for (;;) {
    CPRequest* request = nullptr;
    int rc = cp_WaitForRequest(&request);
    int type = request != nullptr ? request->type : CP_SHUTDOWN;
    if (rc == CP_OK && type == CP_COLLECTDATA) {
      answerDataRequest(request, site);
      if (!eventSent) eventSent = sendStartupEvent(site) == CP_OK;
    } else if (rc == CP_OK && type == CP_TASK) {
      cp_SendTaskRC(0, request->id);
    }
    cp_FreeRequest(request);
    if (rc != CP_OK || type == CP_SHUTDOWN) return;
  }
}

}  // namespace

int main() {
  int rc = cp_ConnectToAgent();
  if (rc != CP_OK) {
    std::fprintf(stderr, "example_provider: cannot connect to the agent (%d)\n", rc);
    return 1;
  }
  rc = cp_RegisterAttrGroup("Example_Status", 1, &statusGroupTag);
  if (rc == CP_OK) rc = cp_RegistrationComplete();
  if (rc != CP_OK) {
    std::fprintf(stderr, "example_provider: registration failed (%d)\n", rc);
    cp_CloseConnection();
    return 1;
  }
  const char* site = cp_GetConfigurationProperty("EXAMPLE_SITE");
  serve(site != nullptr ? site : "local");
  cp_CloseConnection();
  return 0;
}
