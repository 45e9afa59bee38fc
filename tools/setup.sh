#!/usr/bin/env bash
# Installs what building, running and testing need: Debian packages (as root,
# only those missing) and the pinned npm packages (only when the lock changed).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libsecret-1-dev
  libcurl4-openssl-dev libssl-dev ca-certificates nlohmann-json3-dev libbrotli-dev libx11-dev
  libgtest-dev libgmock-dev
  xvfb xauth dbus dbus-x11 webkit2gtk-driver gnome-keyring libsecret-tools
  libxml2-utils poppler-utils unzip epubcheck libreoffice-writer-nogui
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
# Node.js: Debian's, unless the machine already has a newer one with npm.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Run this command as root to install them." >&2
    exit 1
  fi
  echo "Installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.installed-lock-sha256
wanted=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
  npm ci --no-audit --no-fund
  echo "$wanted" > "$stamp"
fi
