#pragma once

#include <string>

// The client-level mode of call_peer: the device (ECDevice and its call manager) over the real
// core, the core's media through the recording stand-in. Runs the parent's commands on the main
// run loop until its input ends, each answered by "done <n>;ok" or "done <n>;refused"; the
// process's exit status.
//
// Commands: offline <id> (what the delegate's onGetOfflineCallId answers); autoaccept <0|1> (answer
// each incoming call at once, with its own type); login; caller <tel>
// <nickname>; call <type> <called> (record "callid"); accept <id> <type>; reject <id> <reason>;
// release <id> <reason>; dtmf <id> <digits>; switch <id> <type>; respond <id> <type>; fire <digit>
// (the media engine heard it); advance <ms> (the core's clock); sounds (record "sounds": the
// player's journal); state (record "state <running type> <proximity>").
//
// With `media` the core's media is the real voice and video engines on this process's virtual
// audio device and cameras (fire is then refused), and these commands serve: camera <index>
// <capability> <fps> (the camera the calls use: 0 back, 1 front, each its own colours);
// videostats <id> (record "videostats <packets sent> <packets received>" of the call's video); mic tone <hz> | speech <wav file> | silence |
// clicks <count> | reflect (the capture is the device's own playout of the cycle before); echo
// <0|1> (echo control); ns <0|1> (noise suppression); mute <0|1>; speaker <0|1>; played <file>
// (the samples played so far, raw 16-bit at 16 kHz; record "played <count> <count since the
// start>"); playedcount (record "playedcount <count>"); late (record "late <microseconds>": the
// longest a device cycle ran behind its time); cameralate (record "cameralate <microseconds>":
// the longest a camera filmed behind its time since the last cameralate); cycle (record "cycle
// <frames of one device cycle>"). The meeting commands of ClientPeerMeetings.h and the video conference commands
// of ClientPeerConference.h serve after the login; video conference notices are "notice" records
// too.
int RunClientPeer(int connectorPort, const std::string& account, bool manualClock, bool media);
