#!/usr/bin/env bash
# Runs a command with a private home: HOME and XDG_* in a temporary folder, its own D-Bus session
# and its own unlocked GNOME keyring, so tests never touch the user's own folders or keyring.
set -euo pipefail
if [ "${KZV_SESSION:-}" != "1" ]; then
  tmp=$(mktemp -d /tmp/kzv-session.XXXXXX)
  mkdir -p "$tmp/home" "$tmp/config" "$tmp/data" "$tmp/cache" "$tmp/runtime"
  chmod 700 "$tmp/runtime"
  export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" \
    XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime" KZV_SESSION=1 KZV_SESSION_DIR="$tmp"
  # The folder goes away however the command ends (also on Ctrl-C).
  trap 'rm -rf "$tmp"' EXIT
  rc=0
  dbus-run-session -- "$0" "$@" || rc=$?
  exit $rc
fi
# Inside the private bus: start a keyring daemon, unlocked with a test password.
eval "$(printf 'kzv-test-password' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
exec "$@"
