#!/usr/bin/env bash
# Makes the README's screenshots under Xvfb with the test camera: the main window in German
# and French, the log window after a few pictures, the About dialog (English), the options
# dialog's ten tabs in English and its first tab in German, the "Add network camera" dialog
# after Test has shown the first frame of an HTTP camera on 127.0.0.1, and a frame of a
# time-lapse video made from the program's own pictures.
# OPTIONS_ONLY=1 makes only the options dialog's shots, NETWORK_CAMERA_ONLY=1 only the network
# camera dialog, TIMELAPSE_ONLY=1 only the time-lapse frame; OPTIONS_SCALE=1.5 shoots the
# options tabs at that scale into /tmp (for a look) and nothing else.
# Needs xvfb-run, xdotool, imagemagick, gst-launch-1.0 and ffmpeg; the program must be built
# (build/bin/lumivo and build/bin/lumivo-timelapse).
set -euo pipefail
cd "$(dirname "$0")/.."
out=docs/screenshots
program=$PWD/build/bin/lumivo
timelapse=$PWD/build/bin/lumivo-timelapse

# shot LANGUAGE OUTPUT [log|about]
shot() {
  local language=$1 output=$2 extra=${3:-}
  local home
  home=$(mktemp -d)
  printf '[ProgramSettings]\nLanguage=%s\nMainWindowTop=0\nMainWindowLeft=0\n[ImageSettings]\nAutoCaptureInterval=2\nAutoCaptureTimeUnit=seconds\n[DeviceSettings]\nDeviceName=Test Camera\n' \
    "$language" > "$home/lumivo.ini"
  ln -s "$home/none" "$home/com1"
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c "
    LUMIVO_HOME='$home' LUMIVO_TEST_DEVICES='Test Camera' LUMIVO_AUTOMATION=1 '$program' log &
    pid=\$!
    sleep 7
    case '$extra' in
      log) xdotool mousemove 111 8 click 1; sleep 1; xdotool mousemove 170 73 click 1; sleep 2 ;;
      about) xdotool mousemove 147 8 click 1; sleep 1; xdotool mousemove 190 51 click 1; sleep 2 ;;
    esac
    import -window root '$home/shot.png'
    kill \$pid; wait \$pid || true
  " 2>/dev/null
  cp "$home/shot.png" "$output"
  rm -rf "$home"
}

# options LANGUAGE TABS PREFIX: the options dialog opened with Ctrl+O, each of the first TABS tabs
# shot on its own into PREFIX-<n>.png.
options() {
  local language=$1 tabs=$2 prefix=$3
  local home
  home=$(mktemp -d)
  mkdir -p "$home/Images"
  printf '[ProgramSettings]\nLanguage=%s\nMainWindowTop=0\nMainWindowLeft=0\n[ImageSettings]\nAutoCaptureInterval=0\n[FTPSettings]\nFTPUsername=camera\n[Telnet]\nTelnetUser=operator\n[DeviceSettings]\nDeviceName=Test Camera\n' \
    "$language" > "$home/lumivo.ini"
  ln -s "$home/none" "$home/com1"
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "
    QT_SCALE_FACTOR='${OPTIONS_SCALE:-1}' LUMIVO_HOME='$home' LUMIVO_TEST_DEVICES='Test Camera=ball' \
      LUMIVO_AUTOMATION=1 '$program' &
    pid=\$!
    sleep 10
    xdotool key ctrl+o
    for _ in \$(seq 1 40); do
      id=\$(xdotool search --name ' Options\$' | head -1)
      [ -n \"\$id\" ] && break
      sleep 0.5
    done
    sleep 2
    for n in \$(seq 1 $tabs); do
      import -window \$id '$home/tab'\$n.png
      xdotool key ctrl+Tab
      sleep 1
    done
    kill \$pid; wait \$pid || true
  " 2>/dev/null
  for n in $(seq 1 "$tabs"); do cp "$home/tab$n.png" "$prefix-$n.png"; done
  rm -rf "$home"
}

# network_camera OUTPUT: the device dialog (Ctrl+S), its "Add network camera…" filled in for the
# test HTTP camera on 127.0.0.1 (an MJPEG stream of colour bars behind a login), and Test pressed,
# so that the dialog shows the camera's first frame. Without LUMIVO_AUTOMATION, which would answer
# the device dialog itself.
network_camera() {
  local output=$1
  local home server port
  home=$(mktemp -d)
  printf '[ProgramSettings]\nLanguage=EN\nMainWindowTop=0\nMainWindowLeft=0\n[ImageSettings]\nAutoCaptureInterval=0\n[DeviceSettings]\nDeviceName=Test Camera\n' \
    > "$home/lumivo.ini"
  ln -s "$home/none" "$home/com1"
  gst-launch-1.0 -q videotestsrc pattern=smpte num-buffers=1 \
    ! video/x-raw,width=640,height=360 ! jpegenc ! filesink location="$home/camera.jpg"
  /usr/bin/python3 tests/video/http_camera.py --jpeg "$home/camera.jpg" --user viewer \
    --password secret > "$home/server.out" 2>/dev/null &
  server=$!
  for _ in $(seq 1 40); do
    grep -q '^port ' "$home/server.out" && break
    sleep 0.5
  done
  port=$(awk '/^port /{print $2}' "$home/server.out")
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c "
    window() {
      for _ in \$(seq 1 40); do
        id=\$(xdotool search --name \"\$1\" | head -1)
        [ -n \"\$id\" ] && break
        sleep 0.5
      done
      sleep 1
    }
    LUMIVO_HOME='$home' LUMIVO_TEST_DEVICES='Test Camera=ball' '$program' &
    pid=\$!
    sleep 10
    xdotool key ctrl+s
    window '^Select Device\$'
    # The button Add network camera… at the dialog's bottom left.
    xdotool mousemove --window \$id 100 310 click 1
    window '^Add network camera\$'
    xdotool type --delay 30 'Garden'
    xdotool key Tab
    xdotool type --delay 30 'http://127.0.0.1:$port/stream.mjpg'
    xdotool key Tab
    xdotool type --delay 30 'viewer'
    xdotool key Tab
    xdotool type --delay 30 'secret'
    xdotool key Tab space
    sleep 8
    import -window \$id '$home/shot.png'
    kill \$pid; wait \$pid || true
  " 2>/dev/null
  kill "$server"
  wait "$server" || true
  /usr/bin/convert "$home/shot.png" -strip "$output"
  rm -rf "$home"
}

# timelapse_frame OUTPUT: the program takes a picture a second of the test camera (640x480, its
# colour bars) with the date and time in its banner, lumivo-timelapse makes the day's video of
# them as the station does, and ffmpeg takes the video's middle frame, at most 640 pixels wide.
timelapse_frame() {
  local output=$1 pictures=40
  local home
  home=$(mktemp -d)
  mkdir -p "$home/Images"
  printf '[ProgramSettings]\nLanguage=EN\n[ImageSettings]\nAutoCaptureInterval=1\nAutoCaptureTimeUnit=seconds\nBannerText=%s\nBannerTransparent=0\n[DeviceSettings]\nDeviceName=Test Camera\n' \
    'Garden %DD.%MM.%YYYY %hh:%nn:%ss' > "$home/lumivo.ini"
  printf 'video/x-raw,format=YUY2,width=640,height=480,framerate=30/1\n' \
    > "$home/device_Test Camera.cfg"
  ln -s "$home/none" "$home/com1"
  QT_QPA_PLATFORM=offscreen LUMIVO_HOME="$home" LUMIVO_TEST_DEVICES='Test Camera=smpte' \
    LUMIVO_AUTOMATION=1 "$program" > /dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 1 240); do
    [ "$(find "$home/Images" -maxdepth 1 -name '*.jpg' | wc -l)" -ge "$pictures" ] && break
    sleep 0.5
  done
  kill "$pid"
  wait "$pid" || true
  # The file names hold the time the pictures were taken: sorted, they are in time order.
  find "$home/Images" -maxdepth 1 -name 'lumivo_*.jpg' | sort > "$home/list"
  "$timelapse" --output "$home/day.mp4" --list "$home/list" --fps 25 > /dev/null
  local middle
  middle=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$home/day.mp4" |
    awk '{print $1 / 2}')
  ffmpeg -v error -ss "$middle" -i "$home/day.mp4" -frames:v 1 -vf "scale='min(640,iw)':-2" \
    -y "$home/frame.png"
  # 128 colours hold the bars and the banner; the test pattern's noise would make it 70 kB.
  /usr/bin/convert "$home/frame.png" +dither -colors 128 -strip "$output"
  rm -rf "$home"
}

if [ -n "${OPTIONS_SCALE:-}" ]; then
  options EN 10 /tmp/lumivo-options-scaled
  exit 0
fi

if [ -n "${NETWORK_CAMERA_ONLY:-}" ]; then
  network_camera "$out/network-camera.png"
  exit 0
fi
if [ -n "${TIMELAPSE_ONLY:-}" ]; then
  timelapse_frame "$out/timelapse-frame.png"
  exit 0
fi

options EN 10 /tmp/lumivo-options
for pair in 1:image 2:filter 3:local-file 4:serial-port 5:ftp 6:telnet 7:motion 8:web 9:mqtt \
            10:timelapse; do
  cp "/tmp/lumivo-options-${pair%%:*}.png" "$out/options-${pair#*:}.png"
done
options DE 1 /tmp/lumivo-options-de
cp /tmp/lumivo-options-de-1.png "$out/options-image-german.png"
[ -n "${OPTIONS_ONLY:-}" ] && exit 0

shot DE /tmp/lumivo-de.png
/usr/bin/convert /tmp/lumivo-de.png -crop 513x436+0+0 +repage "$out/main-german.png"
shot FR /tmp/lumivo-fr.png
/usr/bin/convert /tmp/lumivo-fr.png -crop 513x436+0+0 +repage "$out/main-french.png"
shot EN /tmp/lumivo-log.png log
/usr/bin/convert /tmp/lumivo-log.png -crop 616x234+0+0 +repage "$out/log-window.png"
shot EN /tmp/lumivo-about.png about
/usr/bin/convert /tmp/lumivo-about.png -crop 262x142+115+107 +repage "$out/about.png"
network_camera "$out/network-camera.png"
timelapse_frame "$out/timelapse-frame.png"
