#!/usr/bin/env bash
# One automatic reversal: a kind-2 "NA" approval whose server withholds EOT
# after the reply. The client cancels the transaction by itself on a second
# connection, and the server prints the "NC" reversal it received there.
set -eu
here=$(dirname "$0")
cc -std=c99 -O2 -Wall -Wextra -Werror -I"$MIDDLEWARE_TOP/include" -I"$MIDDLEWARE_BUILD/generated/include" "$here/reversal_demo.c" \
   -L"$MIDDLEWARE_BUILD" -lauthlink -Wl,-rpath,"$MIDDLEWARE_BUILD" -o reversal_demo

. "$here/demo_sim.sh"
make_demo_key
write_demo_approval message.bin
write_demo_reply reply.bin

start_sim sim.log --reply-file reply.bin --eot close --count 2 --show-messages
echo "authlink-sim on 127.0.0.1:$port answers the approval, then closes instead of sending EOT"
./reversal_demo "$port" 2 message.bin
wait "${sims[@]}" || true
sims=()

echo
echo "server log:"
sed 's/ request "/\n    request "/; s/ reply "/\n    reply "/' sim.log
echo
echo "the reversal received on the second connection:"
sed -n 's/^connection 1: .* request "\(.*\)" reply .*/\1/p' sim.log
