// The kv_client process: everything happens in kv_client::main.
#include "collector/kv_client.h"

int main(int argc, char** argv) { return kv_client::main(argc, argv); }
