#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# run_demo.sh [BUILD_FOLDER]: the demo session on Windows, run under Wine in
# the Wine prefix that WINEPREFIX names (make windows-demo makes a new one).
# agent_sim.exe serves kv_client.exe of BUILD_FOLDER (default build-windows)
# with demo.cmds, on a writable copy of the Windows example installation
# (the batch files of tolvar/ and the Korvane home of ../installation) in a
# temporary folder that is removed afterwards; the registry value
# ProductHome is set in the prefix's registry. Ends with the simulator's
# exit code.
set -eu
build=$(cd "${1:-build-windows}" && pwd)
examples=$(cd "$(dirname "$0")/.." && pwd)
wine="$examples/../cmake/windows/wine_run"
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A path of this machine as a Windows program names it: Wine's drive Z: is /.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

cp -R "$examples/windows/tolvar" "$examples/installation/korvane" "$work/"
chmod -R u+w "$work"
"$wine" reg add 'HKLM\SOFTWARE\BELTROX\KORVANE\2.0' /v ProductHome /t REG_SZ /d "$(windows_path "$work/korvane")" /f \
  >/dev/null
printf 'demo: Windows example installation copied to %s\n' "$(windows_path "$work")"
printf 'demo: TOLVAR_HOME=%s, ProductHome=%s\n' "$(windows_path "$work/tolvar")" "$(windows_path "$work/korvane")"
echo "demo: the collector's trace (KV_TRACE=error) goes to standard error, between the lines below"
TOLVAR_HOME=$(windows_path "$work/tolvar") "$wine" "$build/tools/agent_sim/agent_sim.exe" \
  -f "$(windows_path "$examples/demo.cmds")" -- "$(windows_path "$build/kv_client.exe")"
