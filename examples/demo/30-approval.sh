#!/usr/bin/env bash
# One approval against authlink-sim on loopback with a demo key pair made for
# this run, then one failure (no EOT) with its local error reply in UTF-8.
set -eu
here=$(dirname "$0")
. "$here/demo_build.sh"
build_demo approval_demo -lauthlink

# A demo key pair for this run only; the client reads the public half.
. "$here/demo_sim.sh"
make_demo_key
echo "settings: authlink.conf -> demo-server.pub.pem (1024-bit key made just now)"

message='0040 A1 CARD0000TEST0001 2512 AMOUNT 0001000'
start_sim sim-ok.log
echo
echo "authlink-sim on 127.0.0.1:$port (echoes the message as its approval)"
echo "request: \"$message\""
./approval_demo "$port" "$message" reply.bin
echo "reply:   \"$(tr -d '\000' <reply.bin)\""

start_sim sim-no-eot.log --eot silent
echo
echo "authlink-sim on 127.0.0.1:$port that never sends EOT"
./approval_demo "$port" "$message" failure.bin || true
echo "local error reply (CP949 bytes): $(od -An -tx1 failure.bin | tr -s ' \n' ' ')"
echo "as UTF-8: $(iconv -f CP949 -t UTF-8 failure.bin)"
stop_sims
echo
echo "server log lines:"
cat sim-ok.log sim-no-eot.log
echo "(connection 1 of the second server is the client's automatic reversal of the failed"
echo " approval: no reversal message exists for its transaction code A1, so the empty sealed"
echo " message goes out, hence \"request 0 bytes\"; authlink.h, AUTHLINK_REVERSAL_EMPTY)"
