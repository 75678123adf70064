# Packages the build, the tests and the demo need on Debian 12. Installs only
# what is missing; every later need is added to this list.
ORVISK_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config mold
  libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev nlohmann-json3-dev libicu-dev
  python3
  # HTTPS client of the online lookups; openssl makes the stand-in's test CA
  libcurl4-openssl-dev openssl
  # ISO 9660 / UDF oracles of the bridge file-system tests
  genisoimage udftools p7zip-full xorriso python3-pycdlib
  # system-call order of the image assembler
  strace
  # DSF / DSDIFF / ID3 oracles of the audio container tests
  ffmpeg python3-mutagen
  # an unprivileged run of verify-extracted (setpriv)
  util-linux
  # the freedesktop trash that deleted backups move to (GIO)
  libglib2.0-dev
  # the desktop window (GTK 3 + WebKitGTK) and its test server
  libgtk-3-dev libwebkit2gtk-4.1-dev libcpp-httplib-dev
  # the window tests: a display, its tools, screenshots, and the browser
  # that drives the page (node and npm come with the machine)
  xvfb xauth xdotool imagemagick chromium
  # WebKit's own WebDriver, through which the soak drives the window
  webkit2gtk-driver
  # the desktop entry's check, and the window's icon read off the display
  desktop-file-utils x11-utils
)

ensure_packages() {
  local missing=()
  for p in "${ORVISK_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

# The page's test and check packages, pinned in package-lock.json:
# playwright-core (it drives the chromium installed above), eslint with its
# import plugin, and typescript for the JSDoc type check.
ensure_node_packages() {
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null
}
