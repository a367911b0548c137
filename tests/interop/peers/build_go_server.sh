#!/bin/sh
# Builds go_server.go once into DIR/go_server (safe to run in parallel), with
# a build cache in a temporary directory that is removed afterwards.
set -eu
DIR=$1
SRC=$(dirname "$0")/go_server.go
mkdir -p "$DIR"
exec 9>"$DIR/.go-lock"
flock 9
[ -x "$DIR/go_server" ] && [ "$DIR/go_server" -nt "$SRC" ] && exit 0
TMP=$(mktemp -d)
trap 'chmod -R u+w "$TMP" 2>/dev/null; rm -rf "$TMP"' EXIT
HOME="$TMP" GOCACHE="$TMP/cache" GOPATH="$TMP/path" GOFLAGS= GO111MODULE=off CGO_ENABLED=0 \
    go build -o "$DIR/go_server.tmp" "$SRC"
mv "$DIR/go_server.tmp" "$DIR/go_server"
