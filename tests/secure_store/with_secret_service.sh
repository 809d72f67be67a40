#!/bin/sh
# Runs a command against a Secret Service of its own: a private D-Bus session bus and a
# gnome-keyring daemon whose keyrings live in a temporary home, removed afterwards.
# Usage: with_secret_service.sh <program> [args...]
# With KESTRO_KEYRING_LOCKED=1 the daemon starts without a login keyring, and the display its
# prompter would show on accepts connections but never answers: every write then waits for a
# prompt that cannot be shown.
set -eu

# Listing the test cases needs no service.
for arg in "$@"; do
  case "$arg" in --gtest_list_tests) exec "$@" ;; esac
done

for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "with_secret_service.sh: $tool is not installed" >&2
    exit 1
  fi
done

home=$(mktemp -d "${TMPDIR:-/tmp}/kestro-keyring-XXXXXX")
display_pid=
trap 'rm -rf "$home"; [ -z "$display_pid" ] || kill "$display_pid" 2>/dev/null || true' EXIT INT TERM
if [ "${KESTRO_KEYRING_LOCKED:-}" = 1 ]; then
  # An X display (on TCP) that takes connections and never says a word.
  node -e '
    const net = require("net");
    const held = [];
    const listen = (n) => {
      const server = net.createServer((c) => held.push(c));
      server.on("error", () => listen(n + 1));
      server.listen(6000 + n, "127.0.0.1", () => console.log(n));
    };
    listen(900);' >"$home/display" &
  display_pid=$!
  tries=0
  until [ -s "$home/display" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 200 ] || { echo "with_secret_service.sh: no silent display" >&2; exit 1; }
    sleep 0.05
  done
  DISPLAY="127.0.0.1:$(cat "$home/display")"
  export DISPLAY
  unset WAYLAND_DISPLAY
fi
mkdir -p "$home/data" "$home/config" "$home/cache" "$home/run"
chmod 700 "$home/run"

HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
XDG_RUNTIME_DIR="$home/run" KESTRO_PRIVATE_SECRET_SERVICE=1 \
  dbus-run-session -- sh -c '
    if [ "${KESTRO_KEYRING_LOCKED:-}" = 1 ]; then
      gnome-keyring-daemon --foreground --components=secrets >"$HOME/keyring.log" 2>&1 &
    else
      # An empty line is the login keyring password: the keyring is created and left unlocked.
      printf "\n" | gnome-keyring-daemon --foreground --unlock --components=secrets >"$HOME/keyring.log" 2>&1 &
    fi
    daemon=$!
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" \
          && { [ "${KESTRO_KEYRING_LOCKED:-}" = 1 ] || [ -e "$XDG_DATA_HOME/keyrings/login.keyring" ]; }; do
      tries=$((tries + 1))
      if [ "$tries" -gt 200 ] || ! kill -0 "$daemon" 2>/dev/null; then
        echo "with_secret_service.sh: the Secret Service did not start" >&2
        cat "$HOME/keyring.log" >&2
        kill "$daemon" 2>/dev/null || true
        exit 1
      fi
      sleep 0.05
    done
    # Keep the test secrets in the in-memory session collection: nothing reaches a keyring file,
    # and writes do not wait for the keyring to be encrypted and saved.
    if [ "${KESTRO_KEYRING_LOCKED:-}" != 1 ] && ! dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
           org.freedesktop.Secret.Service.SetAlias string:default \
           objpath:/org/freedesktop/secrets/collection/session >/dev/null; then
      echo "with_secret_service.sh: could not select the session collection" >&2
      kill "$daemon" 2>/dev/null || true
      exit 1
    fi
    status=0
    "$@" || status=$?
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
    exit "$status"
  ' sh "$@"
