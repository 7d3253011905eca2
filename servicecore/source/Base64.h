#pragma once

// Base64 with the RFC 4648 alphabet, padded with '=', no line breaks. Pure functions.

// The buffer size the encoding of `n` bytes needs, terminating zero included.
int EncodeBase64Size(int n);

// Writes the encoding of `n` input bytes and a terminating zero into `output` (at least
// EncodeBase64Size(n) bytes); returns the characters written plus 1.
int EncodeBase64(char* output, const unsigned char* input, int n);
