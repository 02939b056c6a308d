#pragma once
// The ISO 226:2003 equal-loudness contours.

namespace orvale {

// The sound pressure level (dB) of the equal-loudness contour of loudness level phon at frequency
// hz, less phon (about 0 dB at 1 kHz). Linear between the standard's frequencies, flat below 20 Hz,
// rising 7.8 dB per 10 kHz above 12.5 kHz. Evaluated in extended precision, rounded to float.
float equalLoudnessContourISO226(float phon, float hz) noexcept;

} // namespace orvale
