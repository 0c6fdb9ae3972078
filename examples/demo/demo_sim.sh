# Sourced by the approval steps of the demonstration: a demo key pair for
# this run, the settings that name its public half, and authlink-sim.
#   make_demo_key               demo-server.pem, demo-server.pub.pem, authlink.conf
#   start_sim LOG [OPTION...]   authlink-sim on a free port, its log in LOG; sets $port
#   stop_sims                   ends every sim this step started
#   wait_sims                   waits for them to end by themselves
#   prepare_reversal_demo       reversal_demo built, the key, message.bin, reply.bin
#   write_demo_approval FILE    a kind-2 "NA" approval with an 8-byte block
#   write_demo_reply FILE       the server's approval of it
sims=()
trap 'stop_sims' EXIT

make_demo_key() {
  openssl genrsa -out demo-server.pem 1024 2>/dev/null
  openssl rsa -in demo-server.pem -pubout -out demo-server.pub.pem 2>/dev/null
  printf 'server_public_key = demo-server.pub.pem\n' >authlink.conf
  export AUTHLINK_CONFIG=$PWD/authlink.conf
}

start_sim() {
  local log=$1
  shift
  "$MIDDLEWARE_BUILD/authlink-sim" --key demo-server.pem --port 0 "$@" >"$log" &
  sims+=($!)
  for _ in $(seq 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  echo "authlink-sim did not start" >&2
  return 1
}

stop_sims() {
  local pid
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  sims=()
}

wait_sims() {
  wait "${sims[@]}" || true
  sims=()
}

# pad TEXT WIDTH: TEXT cut or padded with spaces to WIDTH bytes.
pad() { printf '%-*.*s' "$2" "$2" "$1"; }

# The kind-2 message as the terminal hands it over (its positions are one
# less than on the wire): code "NA" at 5..6, an 8-byte binary block at 228.
write_demo_approval() {
  {
    printf '0250QNA'
    pad 'TERMINAL 0042 SHOP DEMO' 101
    pad 'CARD0000TEST0001' 20
    pad 'AMOUNT 0001000 KRW' 74
    printf '2512'
    pad 'STORE 0042' 20
    printf '\000\010SIGNBLK1\034\003\r'
  } >"$1"
}

# The approval the server sends: no "X" at 31, approval number at 32..37,
# date at 74..81, a reference at 185..190.
write_demo_reply() {
  {
    pad 'REPLY HEADER' 31
    printf 'OA12345'
    pad '' 36
    printf '20261222'
    pad '' 103
    printf '000123\003\r'
  } >"$1"
}


# The start of both reversal steps.
prepare_reversal_demo() {
  . "$MIDDLEWARE_TOP/examples/demo/demo_build.sh"
  build_demo reversal_demo -lauthlink
  make_demo_key
  write_demo_approval message.bin
  write_demo_reply reply.bin
}
