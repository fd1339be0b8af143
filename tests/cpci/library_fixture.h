// SPDX-License-Identifier: Apache-2.0
// LibraryTest: a fixture for tests of the provider library against a
// TestAgent on loopback. The library state is process-wide: each test starts
// from the start values and ends with cp_CloseConnection.
#ifndef KV_TESTS_CPCI_LIBRARY_FIXTURE_H
#define KV_TESTS_CPCI_LIBRARY_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cpci/cpci.h"
#include "cpci/cpci_state.h"
#include "support/test_environment.h"
#include "support/test_agent.h"

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(agent.listening());
    cpci::initialBufferSize = 4096;
    unsetEnvironment("CDP_CPCI_INITIAL_SIZE");
    cp_setPort(agent.port());
  }
  void TearDown() override { EXPECT_EQ(cp_CloseConnection(), 0); }

  void connect() {
    ASSERT_EQ(cp_ConnectToAgent(), 0);
    ASSERT_TRUE(agent.accept());
  }

  // Connects, registers Epoch, Epoch_All and Packet_References (version 1,
  // agData &epoch, &epochAll, &packets), completes the registration and
  // takes the registration line off the wire.
  void startServing() {
    connect();
    ASSERT_EQ(cp_RegisterAttrGroup("Epoch", 1, &epoch), 0);
    ASSERT_EQ(cp_RegisterAttrGroup("Epoch_All", 1, &epochAll), 0);
    ASSERT_EQ(cp_RegisterAttrGroup("Packet_References", 1, &packets), 0);
    ASSERT_EQ(cp_RegistrationComplete(), 0);
    std::string registration;
    ASSERT_TRUE(agent.readLine(&registration));
  }

  static cpci::AttrGroup* group(const char* name) {
    return static_cast<cpci::AttrGroup*>(cpci::groupTable->lookup(name));
  }

  // The next line the library sent, or "" when none came.
  std::string sentLine() {
    std::string line;
    return agent.readLine(&line, 2000) ? line : std::string();
  }

  TestAgent agent;
  int epoch = 0;
  int epochAll = 0;
  int packets = 0;
};

#endif  // KV_TESTS_CPCI_LIBRARY_FIXTURE_H
