// SPDX-License-Identifier: Apache-2.0
// The library's side of a fuzz run, set up as the collector sets it up:
// connected to a TestAgent on loopback, with the collector's three attribute
// groups registered (their tags as agData) and the registration line taken
// off the wire, so that requests and responses can flow at once.
#ifndef KV_FUZZ_COLLECTOR_CONNECTION_H
#define KV_FUZZ_COLLECTOR_CONNECTION_H

#include "support/test_agent.h"

// Turns every trace record off, the unconditional ones included, so that a
// fuzz run prints nothing but its own findings.
void silenceTrace();

// Connects the library to `agent`, registers the collector's groups and
// completes the registration. False when any step fails; the caller then
// closes the connection.
bool connectAsCollector(TestAgent& agent);

// Stops the run with a message when `condition` does not hold: libFuzzer
// reports the abort as a finding, with the input that caused it.
void require(bool condition, const char* what);

#endif  // KV_FUZZ_COLLECTOR_CONNECTION_H
