#pragma once

class ECMediaLayer;

// How a call's video channel meets packet loss, set once the channel receives and sends. Whatever
// the descriptions agreed, a frame the channel cannot decode whole from whole frames is never
// shown: the last whole picture stays and a key frame is asked for. With NACK agreed, lost packets
// are asked for again, with reports in the call's RTCP mode (NACK is switched on while the
// channel still has its initial compound RTCP).
void StartCallVideoLossHandling(ECMediaLayer& media, int channel, bool nack);
