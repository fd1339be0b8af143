#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# run_demo.sh [BUILD_FOLDER]: the README's first command. Runs the collector
# of BUILD_FOLDER (default build-demo) under the agent simulator with
# demo.cmds, on a writable copy of the example installation in a temporary
# folder that is removed afterwards. Ends with the simulator's exit code.
set -eu
build=${1:-build-demo}
examples=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$examples/make_installation.sh" "$work"
echo "demo: example installation copied to $work"
echo "demo: TOLVAR_HOME=$work/tolvar KV_REGISTRY_DIR=$work/registry"
echo "demo: the collector's trace (KV_TRACE=error) goes to standard error, between the lines below"
TOLVAR_HOME="$work/tolvar" KV_REGISTRY_DIR="$work/registry" \
  "$build/tools/agent_sim/agent_sim" -f "$examples/demo.cmds" -- "$build/kv_client"
