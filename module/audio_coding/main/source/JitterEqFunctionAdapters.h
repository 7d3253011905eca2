#pragma once

#include <cstdint>

// The jitter buffer calls every decoder (and its voice activity detector) through functions over
// an untyped state; these templates adapt the codec layers' functions over their own instance
// types to that form.
namespace tessaromedia::jittereq_adapters {

template <typename Instance,
          int16_t (*Function)(Instance*, const uint8_t*, int16_t, int16_t*, int16_t, int16_t*)>
int16_t Decode(void* state, const uint8_t* payload, int16_t bytes, int16_t* decoded,
               int16_t decodedRoom, int16_t* speechType) {
  return Function(static_cast<Instance*>(state), payload, bytes, decoded, decodedRoom, speechType);
}

template <typename Instance, int16_t (*Function)(Instance*, int16_t*, int16_t)>
int16_t Conceal(void* state, int16_t* decoded, int16_t frames) {
  return Function(static_cast<Instance*>(state), decoded, frames);
}

template <typename Instance, int16_t (*Function)(Instance*)>
int16_t Init(void* state) {
  return Function(static_cast<Instance*>(state));
}

template <typename Instance, int16_t (*Function)(Instance*, int16_t)>
int16_t SetMode(void* state, int mode) {
  return Function(static_cast<Instance*>(state), static_cast<int16_t>(mode));
}

template <typename Instance, int16_t (*Function)(Instance*, int16_t, const int16_t*, int16_t)>
int16_t Detect(void* state, int16_t rateHz, const int16_t* samples, int16_t length) {
  return Function(static_cast<Instance*>(state), rateHz, samples, length);
}

}  // namespace tessaromedia::jittereq_adapters
