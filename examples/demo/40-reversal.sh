#!/usr/bin/env bash
# One automatic reversal: a kind-2 "NA" approval whose server withholds EOT
# after the reply. The client cancels the transaction by itself on a second
# connection, and the server prints the "NC" reversal it received there.
set -eu
here=$(dirname "$0")
. "$here/demo_sim.sh"
prepare_reversal_demo

start_sim sim.log --reply-file reply.bin --eot close --count 2 --show-messages
echo "authlink-sim on 127.0.0.1:$port answers the approval, then closes instead of sending EOT"
./reversal_demo "$port" 2 message.bin
wait_sims

echo
echo "server log:"
sed 's/ request "/\n    request "/; s/ reply "/\n    reply "/' sim.log
echo
echo "the reversal received on the second connection:"
sed -n 's/^connection 1: .* request "\(.*\)" reply .*/\1/p' sim.log
