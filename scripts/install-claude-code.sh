#!/usr/bin/env bash
# Installs the Claude Code command for the tests only: the native program of @anthropic-ai/claude-code at a pinned
# version, from the npm registry, into build/test-tools/claude-code (never on the user's PATH). The cleanup tests'
# real-tool cases run it through TOLLVANE_CLAUDE_TOOL, which cleanup/CMakeLists.txt points there.
# The package's own postinstall only copies the program of its platform package over a stub; this does the same
# without running any script of the package, once both tarballs match the checksums below.
# With --check it installs nothing and fails when the pinned version is not in place.
set -euo pipefail
cd "$(dirname "$0")/.."

version=2.1.358
wrapper_sha256=8c491c68645552103b19e25fd00d91250093c1b658503db0d6de2b71d83004ae
# The native program comes as an optional dependency of the wrapper, one package a platform; only this one is pinned.
platform=linux-x64
platform_sha256=2da49c7c61ec87f27789f9f2e0cbd40b39a1dffa156f10df74c3e674cd83368a

prefix=build/test-tools/claude-code
stamp="$prefix/VERSION"
installed() { [ -x "$prefix/bin/claude" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$version" ]; }

if [ "${1:-}" = "--check" ]; then
    installed && exit 0
    echo "Not installed: @anthropic-ai/claude-code@$version (the tests' Claude Code command)"
    exit 1
fi
installed && exit 0
if [ "$(uname -s)-$(uname -m)" != Linux-x86_64 ]; then
    echo "The tests' Claude Code command is pinned for $platform only: its real-tool cases will skip here."
    exit 0
fi
if ! command -v npm >/dev/null; then
    # Node comes from outside Debian here (Debian's npm would replace it): without it the real-tool cases skip,
    # except in CI, which must run them.
    echo "npm is missing: the tests' Claude Code command is not installed" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "Installing the tests' Claude Code command ($version)"
(cd "$work" && npm pack --silent "@anthropic-ai/claude-code@$version" "@anthropic-ai/claude-code-$platform@$version" >/dev/null)
check() {
    local file="$work/$1" want="$2" got
    got=$(sha256sum "$file" | cut -d' ' -f1)
    [ "$got" = "$want" ] || { echo "$1: SHA-256 $got, expected $want" >&2; exit 1; }
}
check "anthropic-ai-claude-code-$version.tgz" "$wrapper_sha256"
check "anthropic-ai-claude-code-$platform-$version.tgz" "$platform_sha256"
# The wrapper names the very platform package and version taken here.
tar -xzf "$work/anthropic-ai-claude-code-$version.tgz" -C "$work" package/package.json
grep -q "\"@anthropic-ai/claude-code-$platform\": \"$version\"" "$work/package/package.json" \
    || { echo "the wrapper $version does not depend on @anthropic-ai/claude-code-$platform@$version" >&2; exit 1; }
rm -rf "$work/package"
tar -xzf "$work/anthropic-ai-claude-code-$platform-$version.tgz" -C "$work" package/claude
rm -rf "$prefix"
mkdir -p "$prefix/bin"
install -m 0755 "$work/package/claude" "$prefix/bin/claude"
echo "$version" > "$stamp"
