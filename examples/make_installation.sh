#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# make_installation.sh DEST: makes a writable copy of the example
# installation in the folder DEST (created when missing) and points its
# registry's ProductHome at the copy's Korvane home. Then, for a collector:
#   TOLVAR_HOME=DEST/tolvar KV_REGISTRY_DIR=DEST/registry
set -eu
[ $# -eq 1 ] || { echo "usage: $0 DEST" >&2; exit 2; }
source_folder=$(cd "$(dirname "$0")/installation" && pwd)
mkdir -p "$1"
dest=$(cd "$1" && pwd)
cp -R "$source_folder/." "$dest/"
chmod -R u+w "$dest"
printf '%s\n' "$dest/korvane" > "$dest/registry/HKEY_LOCAL_MACHINE/SOFTWARE/BELTROX/KORVANE/2.0/ProductHome"
