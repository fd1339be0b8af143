/* SPDX-License-Identifier: Apache-2.0 */
/*
 * An example provider in C99: one attribute group, "Example_Status", served
 * through the cpci library, as the C++ example does. It connects to the
 * agent on CP_PORT, answers each data request with two rows, sends one
 * event row after the first data request, answers task requests with result
 * 0 and stops when the agent shuts it down. The configuration property
 * EXAMPLE_SITE (from the environment) fills the rows' site column. Every
 * failure is told with cp_ResultText.
 *
 * Built against the installed library through its cpci.pc, and run under the
 * agent simulator:
 *   cc -std=c99 example_provider.c $(pkg-config --cflags --libs cpci) -o example_provider_c
 *   agent_sim -- ./example_provider_c
 */
#include <cpci/cpci.h>

#include <stdio.h>

/* The group's registration tag: the library hands it back in every data
 * request for the group and takes it to address events. */
static int statusGroupTag;

#define COLUMNS 3

static void report(const char* what, int rc) {
  fprintf(stderr, "example_provider_c: %s: %s (%d)\n", what, cp_ResultText(rc), rc);
}

static int answerDataRequest(const CPRequest* request, const char* site) {
  const char* rows[2][COLUMNS] = {{NULL, "disk", "ok"}, {NULL, "network", "degraded"}};
  int i;
  for (i = 0; i < 2; ++i) {
    int rc;
    rows[i][0] = site;
    rc = cp_SetAttributeValues(rows[i], COLUMNS, request->id);
    if (rc != CP_OK) {
      report("a row was refused", rc);
      return cp_SendError(1, request->id);
    }
  }
  return cp_SendData(request->id);
}

static int sendStartupEvent(const char* site) {
  const char* row[COLUMNS] = {NULL, "provider", "started"};
  row[0] = site;
  return cp_SendEventData(row, COLUMNS, &statusGroupTag, NULL);
}

/* Serves requests until shutdown or a failed wait. */
static void serve(const char* site) {
  bool eventSent = false;
  for (;;) {
    CPRequest* request = NULL;
    int rc = cp_WaitForRequest(&request);
    int type = request != NULL ? request->type : CP_SHUTDOWN;
    if (rc == CP_OK && type == CP_COLLECTDATA) {
      int sent = answerDataRequest(request, site);
      if (sent != CP_OK) report("a data response was not sent", sent);
      if (!eventSent) eventSent = sendStartupEvent(site) == CP_OK;
    } else if (rc == CP_OK && type == CP_TASK) {
      cp_SendTaskRC(0, request->id);
    }
    cp_FreeRequest(request);
    if (rc != CP_OK) report("waiting for a request failed", rc);
    if (rc != CP_OK || type == CP_SHUTDOWN) return;
  }
}

int main(void) {
  const char* site;
  int rc = cp_ConnectToAgent();
  if (rc != CP_OK) {
    report("cannot connect to the agent", rc);
    return 1;
  }
  rc = cp_RegisterAttrGroup("Example_Status", 1, &statusGroupTag);
  if (rc == CP_OK) rc = cp_RegistrationComplete();
  if (rc != CP_OK) {
    report("registration failed", rc);
    cp_CloseConnection();
    return 1;
  }
  site = cp_GetConfigurationProperty("EXAMPLE_SITE");
  serve(site != NULL ? site : "local");
  cp_CloseConnection();
  return 0;
}
