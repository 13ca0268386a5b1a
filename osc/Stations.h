#pragma once

#include "osc/OscServer.h"

#include <cstddef>
#include <string>
#include <vector>

// A station is one Palisar among several in a venue, known by its name:
// the name addresses it over OSC (/palisar/FOH/show) and tells its answers
// and acknowledgements apart from the others'.

constexpr std::size_t StationNameLimit = 32;

// 1 to 32 of A-Z a-z 0-9 _ -: a name that is one level of an OSC address
// and fits a SysEx message as data bytes.
bool CheckStationName(const std::string& name, std::string* why);

// What palisar-send --station takes: a name, or an OSC pattern of names
// (FOH, F*, {FOH,Stage}, Stage[1-3]): the name's characters and * ? [ ] {
// } , !, at most 64 bytes, no '/'.
bool CheckStationPattern(const std::string& pattern, std::string* why);

// The methods a station answers to: /palisar/show, hide, toggle, flash
// and, when `query`, /palisar/query; with a name, the same again under
// /palisar/NAME/.
std::vector<OscMethod> StationMethods(const std::string& station, bool query);

// The word for a colour letter as palisar-send takes it ("red", "grey");
// anything else as it is.
std::string ColourWord(const std::string& colour);

// The acknowledgement on MIDI: F0 7D 50 4C id 41 colour name... F7, the
// alert message's shape with the command 'A'. Empty for an ID above 127,
// which no data byte holds.
std::vector<unsigned char> AckSysEx(unsigned identity, const std::string& colour,
                                    const std::string& station);
