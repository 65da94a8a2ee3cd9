#!/usr/bin/env bash
# Makes the README's screenshots under Xvfb with the test camera: the main window in German
# and French, the log window after a few pictures and the About dialog (English).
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

shot DE /tmp/lumivo-de.png
/usr/bin/convert /tmp/lumivo-de.png -crop 513x436+0+0 +repage "$out/main-german.png"
shot FR /tmp/lumivo-fr.png
/usr/bin/convert /tmp/lumivo-fr.png -crop 513x436+0+0 +repage "$out/main-french.png"
shot EN /tmp/lumivo-log.png log
/usr/bin/convert /tmp/lumivo-log.png -crop 616x234+0+0 +repage "$out/log-window.png"
shot EN /tmp/lumivo-about.png about
/usr/bin/convert /tmp/lumivo-about.png -crop 262x142+115+107 +repage "$out/about.png"
