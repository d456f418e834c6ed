# Installs the Debian packages a command needs when they are missing.
# Sourced by scripts/run and scripts/test.

# Packages that building the programs needs; the pictures' font, DejaVu Sans, is taken from
# fonts-dejavu-core into the programs themselves. The NetCDF and TIFF maps of --format
# are written with libnetcdf (and HDF5 beneath it) and libtiff, found through pkg-config.
BUILD_PACKAGES=(g++ cmake ninja-build qt6-base-dev qt6-qpa-plugins fonts-dejavu-core fonts-dejavu-extra
  pkg-config libnetcdf-dev libhdf5-dev libtiff-dev)

# Packages that building both programs for Windows and running their tests under Wine need:
# the -posix mingw-w64 compiler (the win32 one has no std::thread), GoogleTest's source, and
# Wine with its own fonts.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix cmake ninja-build googletest wine wine64 fonts-wine)

ensure_packages() {
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing ${missing[*]}"
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  else
    echo "These Debian packages are missing. Install them with this command, then run this again:" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
}
