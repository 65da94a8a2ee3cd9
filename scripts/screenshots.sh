#!/usr/bin/env bash
# Makes the README's screenshots under Xvfb with the test camera: the main window in German
# and French, the log window after a few pictures, the About dialog (English) and the options
# dialog's nine tabs in English and its first tab in German.
# OPTIONS_ONLY=1 makes only the options dialog's shots; OPTIONS_SCALE=1.5 shoots its tabs at that
# scale into /tmp (for a look) and nothing else.
# Needs xvfb-run, xdotool and imagemagick; the program must be built (build/bin/lumivo).
set -euo pipefail
cd "$(dirname "$0")/.."
out=docs/screenshots
program=$PWD/build/bin/lumivo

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

if [ -n "${OPTIONS_SCALE:-}" ]; then
  options EN 9 /tmp/lumivo-options-scaled
  exit 0
fi

options EN 9 /tmp/lumivo-options
for pair in 1:image 2:filter 3:local-file 4:serial-port 5:ftp 6:telnet 7:motion 8:web 9:mqtt; do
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
