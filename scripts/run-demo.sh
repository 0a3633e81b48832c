#!/usr/bin/env bash
# Runs the camera against the stand-ins: the camera-service simulator, linksvr
# and orbsvr in a temporary IPC_ROOT with a generated SD card, ipccli as the
# phone of linksvr and orbcli as the phone of orbsvr. Leaves what the phones
# received in out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."

bin=build/default/bin
out=out/demo
mkdir -p "$out"
rm -f "$out"/*.avi "$out"/*.264  # recordings downloaded by an earlier run
root=$(mktemp -d /tmp/ipcdemo.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
cam_port=$(free_port)
p2p_port=$(free_port)
uid=DEMO-000001-CAMERA
key=demo-crc-key
orb_port=$(free_port)
orb_uid=DEMO-ORB-000001

mkdir -p "$root/conf" "$root/tmpfs/sd"
cat > "$root/conf/config_user.ini" <<INI
; users of the camera
[user0]
username = "admin"
password = "admin123"
authtype = 15
[user1]
username = "user"
password = "user123"
authtype = 3
[user2]
username = "guest"
password = "guest123"
authtype = 1
INI
printf '[netsvr]\nhttpport = %s\n' "$cam_port" > "$root/conf/config_net.ini"
printf '[varocfg]\nvarouuid = %s\nvarosvraddr = 127.0.0.1:%s\nvarocrckey = %s\nvaropuship = ""\nvaromode = 1\n' \
  "$uid" "$p2p_port" "$key" > "$root/conf/config_platform.ini"
# The ORB platform's section; orbsvr writes the push keys it lacks back with their defaults.
printf '[orbcfg]\ntfullfunc = 1\nuid = %s\nsvraddr1 = 127.0.0.1:%s\nsvraddr2 = ""\nsvraddr3 = ""\nsvraddr4 = ""\n' \
  "$orb_uid" "$orb_port" >> "$root/conf/config_platform.ini"
printf '[customcfg]\nlamp_flag = 0\ninput_alarm_flag = 0\nvendor = DEMO\nproduct = QZ300\nsoftver = V1.0.0\n' \
  > "$root/conf/config_devtypese.ini"
echo "STD-8" > "$root/conf/TZ"

# The SD card as the camera service leaves it: four 4-second recordings on each
# of the last three days of this month up to today.
month=$(date +%Y-%m)
day=$(date +%Y-%m-%d)
today=$(date +%-d)
first_day=$(( today > 2 ? today - 2 : 1 ))
echo "== sdcardgen: recordings of $month, days $first_day to $today"
"$bin/sdcardgen" --root "$root" --media tests/data --month "$month" --days "$first_day..$today" \
  --per-day 4 --seconds 4 --no-midnight

echo "== camera root: $root"
echo "== starting camsvc (camera-service simulator) on 127.0.0.1:$cam_port"
IPC_ROOT="$root" "$bin/camsvc" --media tests/data > "$out/camsvc.log" 2>&1 &
cam_pid=$!
pids+=($cam_pid)
for _ in $(seq 50); do
  IPC_ROOT="$root" "$bin/camsvc" ctl state > /dev/null 2>&1 && break
  sleep 0.1
done

echo "== starting linksvr (P2P server), listening on 127.0.0.1:$p2p_port as $uid"
IPC_ROOT="$root" "$bin/linksvr" > "$out/linksvr.log" 2>&1 &
link_pid=$!
pids+=($link_pid)
for _ in $(seq 100); do
  grep -q "uAlarmPushHandle=" "$out/linksvr.log" 2>/dev/null && break
  sleep 0.1
done

echo "== starting orbsvr (ORB platform server) beside it, master server 127.0.0.1:$orb_port as $orb_uid"
IPC_ROOT="$root" "$bin/orbsvr" > "$out/orbsvr.log" 2>&1 &
orb_pid=$!
pids+=($orb_pid)
for _ in $(seq 100); do
  grep -q "orb: ORB_Device_Login(0)" "$out/orbsvr.log" 2>/dev/null && break
  sleep 0.1
done
sleep 0.5

echo "== orbcli: search the camera's UDP ports for $orb_uid, then log in as admin on AV channel 0"
{
  "$bin/orbcli" -s 127.0.0.1 -u "$orb_uid"
  "$bin/orbcli" -a "127.0.0.1:$orb_port" -u "$orb_uid" login admin admin123 wait 1 logout
} | tee "$out/orbcli.txt"
grep "orb: thread_AVSessionServe: SID=" "$out/orbsvr.log" | tail -1 | sed 's/^/   orbsvr: /' | tee -a "$out/orbcli.txt"

cli=("$bin/ipccli" -a "127.0.0.1:$p2p_port" -u "$uid" -k "$key")
echo "== ipccli: log in as admin, watch stream 0 (video and audio) for 10 s"
"${cli[@]}" login admin admin123 live 0 3 10 "$out/live0.h264" "$out/live0.g711"

echo "== ipccli: talk 4 s of a 440 Hz tone into the camera's speaker"
"${cli[@]}" login admin admin123 talk 0 tests/data/tone_8k.g711a
cp "$root/tmpfs/camsvc/speaker.raw" "$out/speaker.raw" 2>/dev/null || true

echo "== ipccli: the recording days of $month and the recordings of today ($day)"
"${cli[@]}" login admin admin123 month "$month" list "${day}T00:00:00" "${day}T23:59:59" asc 0 \
  | tee "$out/list.log"
grep '^rec ' "$out/list.log" > "$out/recordings.txt"
rm -f "$out/list.log"
play_at=$(sed -n 1p "$out/recordings.txt" | cut -d' ' -f2)
fetch_at=$(sed -n 2p "$out/recordings.txt" | cut -d' ' -f2)

echo "== ipccli: play the recording at $play_at for 3 s"
"${cli[@]}" login admin admin123 play "$play_at" 3 "$out/playback.h264" "$out/playback.g711"

# The card names a recording after its start (HHMMSS_<event type>.avi or .264):
# the copy keeps that name.
named=("$root/tmpfs/sd/${day//-/}/${fetch_at:11:2}${fetch_at:14:2}${fetch_at:17:2}_"*)
card_file=${named[0]}
fetched=$(basename "$card_file")
echo "== ipccli: download the recording at $fetch_at into $out/$fetched"
"${cli[@]}" login admin admin123 download "$fetch_at" "$out/$fetched"
same="identical to the file on the card"
cmp -s "$card_file" "$out/$fetched" || same="DIFFERS from the file on the card"

echo "== stopping orbsvr, linksvr and camsvc"
kill -TERM "$orb_pid"; wait "$orb_pid" || true
kill -TERM "$link_pid"; wait "$link_pid" || true
kill -TERM "$cam_pid"; wait "$cam_pid" || true
pids=()

echo
echo "Results in $out/:"
echo "  live0.h264   video of stream 0 as an Annex-B stream ($(stat -c %s "$out/live0.h264") bytes)"
if command -v ffprobe > /dev/null; then
  echo "               $(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 "$out/live0.h264")"
  echo "               play it with: ffplay $out/live0.h264"
fi
echo "  live0.g711   audio of stream 0, G.711 A-law 8 kHz mono ($(stat -c %s "$out/live0.g711") bytes)"
echo "               play it with: ffplay -f alaw -ar 8000 -ac 1 $out/live0.g711"
echo "  speaker.raw  what reached the camera's speaker: 4-byte packet headers + G.711 ($(stat -c %s "$out/speaker.raw" 2>/dev/null || echo 0) bytes)"
echo "  recordings.txt  today's recordings on the generated SD card as ipccli listed them"
echo "               (start, end, event type, size; $(wc -l < "$out/recordings.txt") recordings)"
echo "  playback.h264  3 s of the recording at $play_at, played back, as an Annex-B stream ($(stat -c %s "$out/playback.h264") bytes)"
if command -v ffprobe > /dev/null; then
  echo "               $(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 "$out/playback.h264")"
  echo "               play it with: ffplay $out/playback.h264"
fi
echo "  playback.g711  its audio, G.711 A-law 8 kHz mono ($(stat -c %s "$out/playback.g711") bytes)"
echo "               play it with: ffplay -f alaw -ar 8000 -ac 1 $out/playback.g711"
echo "  $fetched  the recording at $fetch_at, downloaded ($(stat -c %s "$out/$fetched") bytes, $same)"
case "$fetched" in
  *.avi) echo "               play it with: ffplay $out/$fetched" ;;
  *) echo "               the camera's frame-header format: 16-byte frame headers before H.264 and G.711" ;;
esac
echo "  orbcli.txt   what orbcli printed: the device its search found, the session and login on AV"
echo "               channel 0, and the client slot orbsvr gave it"
echo "  linksvr.log, orbsvr.log, camsvc.log   the servers' logs"
