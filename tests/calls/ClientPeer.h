#pragma once

#include <string>

// The client-level mode of call_peer: the device (ECDevice and its call manager) over the real
// core, the core's media through the recording stand-in. Runs the parent's commands on the main
// run loop until its input ends, each answered by "done <n>;ok" or "done <n>;refused"; the
// process's exit status.
//
// Commands: offline <id> (what the delegate's onGetOfflineCallId answers); login; caller <tel>
// <nickname>; call <type> <called> (record "callid"); accept <id> <type>; reject <id> <reason>;
// release <id> <reason>; dtmf <id> <digits>; switch <id> <type>; respond <id> <type>; fire <digit>
// (the media engine heard it); advance <ms> (the core's clock); sounds (record "sounds": the
// player's journal); state (record "state <running type> <proximity>").
int RunClientPeer(int connectorPort, const std::string& account, bool manualClock);
