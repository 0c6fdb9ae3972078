#!/usr/bin/env bash
# The reversal journal: the same approval, but the reversal's own connection
# is reset at accept. With reversal_journal in the settings the reversal is
# kept instead of lost; the next request call delivers it first, and then
# runs its own transaction. The server's log shows the order.
set -eu
here=$(dirname "$0")
. "$here/demo_sim.sh"
prepare_reversal_demo
printf 'reversal_journal = demo.journal\nreversal_journal_key = %s\n' "$(openssl rand -hex 16)" \
  >>authlink.conf
echo "settings: authlink.conf with reversal_journal = demo.journal (a key drawn for this run)"

# Connection 0: the approval, without EOT. 1: its reversal, reset at accept.
# 2 and 3: the next call, the journal's delivery and then the transaction.
start_sim sim.log --reply-file reply.bin --eot-at 0:close --fault-at 1:reset --count 4
echo
echo "authlink-sim on 127.0.0.1:$port: no EOT for the first approval, its reversal's connection reset"
./reversal_demo "$port" 2 message.bin
echo
echo "the next call, with the server answering again:"
./reversal_demo "$port" 2 message.bin
wait_sims

echo
echo "server log (the kept reversal comes before the next approval):"
cat sim.log
