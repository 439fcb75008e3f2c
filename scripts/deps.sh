# Installs the Debian packages the build and the tests need, when any is missing.
kor_packages=(cmake ninja-build g++ pkg-config libicu-dev googletest libgtest-dev
              qt6-base-dev binutils-mingw-w64-x86-64 libacl1-dev
              bindfs exfat-fuse exfatprogs)

kor_install_deps() {
    local missing=()
    for p in "${kor_packages[@]}"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo=sudo
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    fi
}
