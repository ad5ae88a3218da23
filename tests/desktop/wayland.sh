# Sourced by the Wayland desktop scripts: a headless compositor of their own, on a private
# runtime folder. The sourcing script defines fail MESSAGE and sources ../e2e/xserver.sh
# (wait_for) first.

# wayland_socket FOLDER: the compositor's socket in FOLDER (its name, no path); false if none.
wayland_socket() {
  local socket
  for socket in "$1"/wayland-*; do
    [[ "$socket" == *.lock ]] && continue
    [ -S "$socket" ] && { basename "$socket"; return 0; }
  done
  return 1
}

# start_sway WORK: runs sway with the headless backend, no input devices and the software
# renderer, on a runtime folder of its own (WORK/sway), and exports WAYLAND_DISPLAY as the
# socket's full path, so clients keep their own XDG_RUNTIME_DIR. Sets compositor_pid. Exits
# 77 (skipped) when sway cannot start here. sway refuses to run as root (it cannot give up
# root once it holds it), so as root it runs as nobody, its folder given to nobody.
start_sway() {
  local work=$1 folder=$1/sway as=()
  mkdir -p "$folder"
  chmod 700 "$folder"
  chmod 711 "$work" # nobody passes through to its folder, and sees nothing else
  printf 'xwayland disable\noutput HEADLESS-1 resolution 800x600\n' >"$folder/config"
  if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody:nogroup "$folder"
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  env -u WAYLAND_DISPLAY -u DISPLAY XDG_RUNTIME_DIR="$folder" HOME="$folder" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${as[@]}" sway -c "$folder/config" >"$work/sway.log" 2>&1 &
  compositor_pid=$!
  if ! wait_for 10 wayland_socket "$folder"; then
    echo "SKIP: sway did not start here:"
    sed 's/^/  sway: /' "$work/sway.log"
    exit 77
  fi
  export WAYLAND_DISPLAY="$folder/$(wayland_socket "$folder")"
}

# start_weston WORK: runs weston with its headless backend on WORK/weston and exports
# WAYLAND_DISPLAY as the socket's full path. Sets compositor_pid. Exits 77 (skipped) when
# weston cannot start here.
start_weston() {
  local work=$1 folder=$1/weston
  mkdir -p "$folder"
  chmod 700 "$folder"
  env -u WAYLAND_DISPLAY -u DISPLAY XDG_RUNTIME_DIR="$folder" \
    weston --backend=headless-backend.so --socket=wayland-talvenor --idle-time=0 \
    >"$work/weston.log" 2>&1 &
  compositor_pid=$!
  if ! wait_for 10 wayland_socket "$folder"; then
    echo "SKIP: weston did not start here:"
    sed 's/^/  weston: /' "$work/weston.log"
    exit 77
  fi
  export WAYLAND_DISPLAY="$folder/wayland-talvenor"
}
