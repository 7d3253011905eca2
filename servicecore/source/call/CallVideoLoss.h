#pragma once

class ECMediaLayer;

// How a channel the program receives video on meets packet loss: a call's, once the channel
// receives and sends, and a conference member's, once it receives. Whatever was agreed, a frame
// the channel cannot decode whole from whole frames is never shown: the last whole picture stays
// and a key frame is asked for. With `nack`, lost packets are asked for again, with reports in
// the call's RTCP mode (NACK is switched on while the channel still has its initial compound
// RTCP).
void StartVideoLossHandling(ECMediaLayer& media, int channel, bool nack);

// Starts receiving on a conference member's receive-only channel, with the loss handling above.
// No description is agreed with the conference server: `nack` is the video NACK switch, by which
// a call's own offer asks for resends.
void StartMemberVideoReceive(ECMediaLayer& media, int channel, bool nack);
