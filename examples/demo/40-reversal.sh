#!/usr/bin/env bash
# One automatic reversal: a kind-2 "NA" approval whose server withholds EOT
# after the reply. The client cancels the transaction by itself on a second
# connection, and the server prints the "NC" reversal it received there.
set -eu
here=$(dirname "$0")
cc -std=c99 -O2 -Wall -Wextra -Werror -I"$MIDDLEWARE_TOP/include" -I"$MIDDLEWARE_BUILD/generated/include" "$here/reversal_demo.c" \
   -L"$MIDDLEWARE_BUILD" -lauthlink -Wl,-rpath,"$MIDDLEWARE_BUILD" -o reversal_demo

openssl genrsa -out demo-server.pem 1024 2>/dev/null
openssl rsa -in demo-server.pem -pubout -out demo-server.pub.pem 2>/dev/null
printf 'server_public_key = demo-server.pub.pem\n' >authlink.conf
export AUTHLINK_CONFIG=$PWD/authlink.conf

# pad TEXT WIDTH: TEXT cut or padded with spaces to WIDTH bytes.
pad() { printf '%-*.*s' "$2" "$2" "$1"; }

# The kind-2 message as the terminal hands it over (its positions are one
# less than on the wire): code "NA" at 5..6, an 8-byte binary block at 228.
{
  printf '0250QNA'
  pad 'TERMINAL 0042 SHOP DEMO' 101
  pad 'CARD0000TEST0001' 20
  pad 'AMOUNT 0001000 KRW' 74
  printf '2512'
  pad 'STORE 0042' 20
  printf '\000\010SIGNBLK1\034\003\r'
} >message.bin

# The approval the server sends: no "X" at 31, approval number at 32..37,
# date at 74..81, a reference at 185..190.
{
  pad 'REPLY HEADER' 31
  printf 'OA12345'
  pad '' 36
  printf '20261222'
  pad '' 103
  printf '000123\003\r'
} >reply.bin

"$MIDDLEWARE_BUILD/authlink-sim" --key demo-server.pem --port 0 --reply-file reply.bin \
  --eot close --count 2 --show-messages >sim.log &
sim=$!
trap 'kill "$sim" 2>/dev/null || true' EXIT
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' sim.log)
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "authlink-sim did not start" >&2; exit 1; }

echo "authlink-sim on 127.0.0.1:$port answers the approval, then closes instead of sending EOT"
./reversal_demo "$port" 2 message.bin
wait "$sim" || true
trap - EXIT

echo
echo "server log:"
sed 's/ request "/\n    request "/; s/ reply "/\n    reply "/' sim.log
echo
echo "the reversal received on the second connection:"
sed -n 's/^connection 1: .* request "\(.*\)" reply .*/\1/p' sim.log
