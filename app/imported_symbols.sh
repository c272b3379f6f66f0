#!/usr/bin/env bash
# Checks that the program imports exactly the 42 engine functions it uses: the
# 40 of the binding layer and the two probe switches.
set -euo pipefail
expected=$(cat <<'LIST'
dll_cancel_probe
dll_cancel_subscription_to_begining_a_probe
dll_cancel_subscription_to_begining_trace_route
dll_cancel_subscription_to_connecting
dll_cancel_subscription_to_data_updates
dll_cancel_subscription_to_probe_finished
dll_cancel_subscription_to_recieving_responses
dll_cancel_subscription_to_resolving_name
dll_cancel_subscription_to_response_recieved
dll_count
dll_domain_name_of
dll_fake_probes
dll_finalize
dll_get_current_URL
dll_halt_auto_probes
dll_hop_description_of
dll_initialize
dll_initialize_metric_iterator
dll_initialize_route_iterator
dll_initialize_url_iterator
dll_ip_address_of
dll_is_empty
dll_load_file
dll_metric_of
dll_next
dll_ping_host
dll_real_probes
dll_save_file
dll_save_tab_delimited_file
dll_schedule_probe
dll_start_auto_probes
dll_subscribe_to_auto_probes_finished
dll_subscribe_to_begining_a_probe
dll_subscribe_to_begining_auto_probes
dll_subscribe_to_begining_trace_route
dll_subscribe_to_connecting
dll_subscribe_to_data_updates
dll_subscribe_to_probe_finished
dll_subscribe_to_recieving_responses
dll_subscribe_to_resolving_name
dll_subscribe_to_response_recieved
dll_url_of
LIST
)
actual=$(nm -D --undefined-only "$1" | awk '{print $NF}' | grep '^dll_' | sort)
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") || true
  echo "quorvel imports other engine functions than the 42 expected"
  exit 1
fi
echo "quorvel imports the 42 expected engine functions"
