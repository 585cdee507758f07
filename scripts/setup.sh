#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, only where it is missing.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev
          libbenchmark-dev nlohmann-json3-dev nodejs
          # The X11 desktop: its libraries, the session that scripts/x11-session.sh starts, and
          # the real applications its tests drive.
          libx11-dev libxi-dev libxtst-dev libxfixes-dev libdbus-1-dev libatspi2.0-dev pkg-config
          xvfb openbox tint2 dbus dbus-x11 at-spi2-core x11-utils x11-xkb-utils xdotool xclip libglib2.0-bin
          # Keyboards beside the XTest device (xinput, a nested Xephyr server), the modifier map
          # changed as a user may (xmodmap), and the server's list of its clients (XRes).
          xinput xserver-xephyr x11-xserver-utils libxres-dev
          # Keysyms to and from the characters they type, for typed text.
          libxkbcommon-dev
          mousepad gnome-text-editor featherpad xterm python3-xlib
          # The panel plug-in talks to the display through XCB alone.
          libxcb1-dev
          # Small windows of each toolkit with a password field (tests/x11/fixtures), an
          # AT-SPI listener in Python that hears an application's focus events, and an
          # application that answers on the accessibility bus by itself (python3-dbus).
          python3-gi gir1.2-gtk-3.0 gir1.2-gtk-4.0 python3-pyqt5 gir1.2-atspi-2.0 python3-dbus
          # A clipboard manager that reads every new clipboard, and terminals as Debian ships
          # them, each with its own paste chord (Eterm needs the core fonts of xfonts-base).
          copyq rxvt-unicode stterm lxterminal xfce4-terminal kitty alacritty
          gnome-terminal konsole terminator tilix mate-terminal qterminal sakura terminology
          guake tilda yakuake eterm xfonts-base gnome-console
          # The Wayland test desktop (scripts/wayland-session.sh): headless sway, and Qt's Wayland
          # platform for the Qt applications in it.
          sway qtwayland5
          # GNUstep's Foundation and AppKit, the second compile of the Objective-C++ sources
          # (tests/apple-check/gnustep.sh); they bring GCC's Objective-C runtime headers.
          libgnustep-base-dev libgnustep-gui-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian's own nodejs ships without the Node-API headers; they come with libnode-dev there.
if [ ! -f /usr/include/node/node_api.h ] && ! dpkg-query -W -f='${Status}' libnode-dev 2>/dev/null | grep -q "install ok installed"; then
  missing+=(libnode-dev)
fi
# The npm package's check packs and installs it; Debian's own nodejs ships without npm.
command -v npm >/dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null ||
  { $sudo apt-get update >/dev/null && $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; }
