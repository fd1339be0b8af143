// SPDX-License-Identifier: Apache-2.0
// The kv_client process: the agent starts it without arguments, and then
// everything happens in kv_client::main; a person may start it with one.
#include "collector/kv_client.h"

int main(int argc, char** argv) {
  return argc > 1 ? kv_client::runCommandLine(argc, argv) : kv_client::main(argc, argv);
}
