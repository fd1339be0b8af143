# SPDX-License-Identifier: Apache-2.0
# Sourced by the example scripts of this folder; not run by the collector.
#
# The collector hands a script nothing but the request id (and, for Epoch,
# the FAMUUID and REPUUID values): no path. A script finds the cache folder
# the same way the collector does: the Korvane home is the registry value
# ProductHome under SOFTWARE\BELTROX\KORVANE\2.0 of HKEY_LOCAL_MACHINE. On
# this platform the registry is a folder tree: the value is the file
#   ${KV_REGISTRY_DIR:-/etc/kv-registry}/HKEY_LOCAL_MACHINE/SOFTWARE/BELTROX/KORVANE/2.0/ProductHome
# whose text, less its final line feed, is the home. The scripts inherit the
# collector's environment, so KV_REGISTRY_DIR is the collector's own.
# The cache folder is <Korvane home>/var/cache/global_monitor/.

# Exit statuses shared by the example scripts. Anything but 0 (and, for
# get_epoch only, 1) makes the collector answer the request with result 5.
STATUS_NO_KORVANE=3   # the Korvane home or its catalogue cannot be found
STATUS_BAD_INPUT=4    # an argument or the input file makes no sense

korvane_home() {
  value_file="${KV_REGISTRY_DIR:-/etc/kv-registry}/HKEY_LOCAL_MACHINE/SOFTWARE/BELTROX/KORVANE/2.0/ProductHome"
  [ -r "$value_file" ] || return 1
  # $(...) drops every final line feed; the collector drops one.
  home=$(cat "$value_file") || return 1
  [ -n "$home" ] || return 1
  printf '%s\n' "$home"
}

# Sets KORVANE_HOME, CACHE_FOLDER (with its trailing slash) and CATALOGUE,
# or ends the script with STATUS_NO_KORVANE.
find_korvane() {
  KORVANE_HOME=$(korvane_home) || {
    echo "$0: cannot read ProductHome under ${KV_REGISTRY_DIR:-/etc/kv-registry}" >&2
    exit "$STATUS_NO_KORVANE"
  }
  CACHE_FOLDER="$KORVANE_HOME/var/cache/global_monitor/"
  CATALOGUE="$KORVANE_HOME/var/lib"
  if [ ! -d "$CACHE_FOLDER" ] || [ ! -d "$CATALOGUE" ]; then
    echo "$0: $KORVANE_HOME has no cache folder or catalogue" >&2
    exit "$STATUS_NO_KORVANE"
  fi
}

# Reads the rows from standard input and puts them in place as the cache file
# $1. The rows go to a new file of a name no one can foresee, which is then
# renamed over $1: the cache folder may be writable by others, and writing
# straight to $1 would follow a link planted there. False, with nothing left
# behind, when any step fails.
publish_cache() {
  rows=$(mktemp "$1.XXXXXX") || return 1
  if cat > "$rows" && mv -fT "$rows" "$1"; then
    return 0
  fi
  rm -f "$rows"
  return 1
}
