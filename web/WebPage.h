#pragma once

#include <string>

// The station page (web/station.html, its script and style inside it), as
// the build put it into the program: nothing is read from beside it.
const std::string& StationPage();
